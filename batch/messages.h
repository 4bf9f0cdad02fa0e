#ifndef SPECTCMP_BATCH_MESSAGES_H
#define SPECTCMP_BATCH_MESSAGES_H

#include <string>

// "spectcmp-batch: MESSAGE" on the error stream, its names and paths shown
// as the lines show them.
void complain(const std::string& message);

#endif
