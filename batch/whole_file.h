#ifndef SPECTCMP_BATCH_WHOLE_FILE_H
#define SPECTCMP_BATCH_WHOLE_FILE_H

#include <string>

// The whole file `path` ("-": standard input); false, with the system's
// text in `error`, when it cannot be read.
bool read_whole(const std::string& path, std::string* text, std::string* error);

// What is left to read from `fd`, appended to `text` (a read a signal cut
// short is made again); false, with the system's text in `error`, when a
// read fails. The descriptor stays open.
bool read_to_end(int fd, std::string* text, std::string* error);

#endif
