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

#include <string>

#include "batch/batch_case.h"

// False, with `error` saying why, when a folder cannot be listed.
bool suite_from_dirs(const std::string& ref_dir, const std::string& out_dir, int margin,
                     Suite* suite, std::string* error);

#endif
