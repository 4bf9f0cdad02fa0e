#ifndef SPECTCMP_BATCH_DIRS_H
#define SPECTCMP_BATCH_DIRS_H

// --dirs REF_DIR OUT_DIR: every file under REF_DIR (at any depth, symbolic
// links to files included, links to folders not followed) paired with the
// file of the same relative path under OUT_DIR, named by that relative
// path, in byte order of the paths. A reference without an output is a case
// that fails without being compared; one where either file is not a regular
// file (a FIFO, a socket, a device, a link to nothing) is a case that errs
// without being compared, for that file; an output without a reference is
// listed in `unmatched`.
//
// With `match_stem`, a file pairs with the file of the same relative path
// without the extension (ref/x.wav with out/x.flac; the extension is what
// follows the last dot of the file name, when that dot is not its first
// character); two files of one folder with one stem are an error that names
// both. A pair whose relative path (its name) matches one of the shell
// patterns `expect_fail` (fnmatch(3) without flags: '*' crosses '/') is
// expected to fail; a pattern that matches no pair is an error.

#include <string>
#include <vector>

#include "batch/batch_case.h"

// False, with `error` saying why, when a folder cannot be listed, two files
// have one stem, or a pattern matches nothing.
bool suite_from_dirs(const std::string& ref_dir, const std::string& out_dir, int margin,
                     Suite* suite, std::string* error, bool match_stem = false,
                     const std::vector<std::string>& expect_fail = {});

#endif
