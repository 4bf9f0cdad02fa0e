#ifndef SPECTCMP_BATCH_MANIFEST_H
#define SPECTCMP_BATCH_MANIFEST_H

// The manifest: UTF-8 text, one pair a line, fields separated by one TAB:
// MARGIN, FILE_A, FILE_B and an optional NAME; after NAME an optional
// EXPECT, "pass" (the default) or "fail" (a known-bad copy); after EXPECT,
// the pair's checks, each "strict", "length-tolerance=SECONDS"
// (tool/checks.h) or "levels=DB" (the level comparison's tolerance, as
// --levels takes it), at most once each. A MARGIN of "-" runs the level
// comparison alone, and needs levels=DB on its line or, `levels_given`,
// --levels DB. A line ending in CR LF is read as LF;
// blank lines (nothing, or only spaces and tabs) and lines starting with
// '#' are skipped; a UTF-8 byte order mark at the start is skipped too.
// NAME defaults to the line number; names are unique and hold no control
// character (is_control_character in batch/text_escape.h).

#include <string>
#include <vector>

#include "batch/batch_case.h"

struct ManifestError {
    int line;
    std::string why;
};

// Whether `text` is a margin the manifest accepts: an optional sign and
// decimal digits, within the range of int; its value then in `*margin`.
bool read_margin(const std::string& text, int* margin);

// `path` as the manifest means it: a relative path is taken from `folder`
// (the manifest's folder; empty for the current one). A path that would
// read "-" becomes "./-": in a manifest it names a file, not standard input.
std::string resolve_path(const std::string& folder, const std::string& path);

// The folder part of a path ("" when it has none, "/" for "/x").
std::string folder_of(const std::string& path);

// The manifest's identity, the same wherever it is: its bytes' 64-bit
// FNV-1a hash in 16 hexadecimal digits.
std::string manifest_digest(const std::string& text);

// Reads the manifest's text. Every bad line is listed in `errors` (in line
// order); the pairs are valid only when there are none.
void parse_manifest(const std::string& text, const std::string& folder,
                    std::vector<BatchCase>* cases, std::vector<ManifestError>* errors, bool levels_given = false);

#endif
