#ifndef SPECTCMP_TOOL_VERSION_H
#define SPECTCMP_TOOL_VERSION_H

#include <cstdio>

// Prints "PROGRAM VERSION" and the version of libsndfile it runs with, each
// on a line of its own (libsndfile names itself once).
void print_version(std::FILE* out, const char* program);

#endif
