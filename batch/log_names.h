#ifndef SPECTCMP_BATCH_LOG_NAMES_H
#define SPECTCMP_BATCH_LOG_NAMES_H

// The file names of the pairs' logs in the --logs folder: the case name
// with every character outside [A-Za-z0-9._-] replaced by '_' (so no name
// holds a '/'), and its leading dots replaced too (no hidden files, no "."
// or ".."), cut to 200 bytes, then ".log". Names that would be equal, letter
// case ignored, get "-2", "-3", ... before ".log", in suite order.

#include <string>
#include <vector>

#include "batch/batch_case.h"

// The stem of one name, before it is made unique.
std::string safe_log_stem(const std::string& name);

// One file name for each case, in order; all different, even on a file
// system that ignores letter case.
std::vector<std::string> log_file_names(const std::vector<BatchCase>& cases);

#endif
