#ifndef SPECTCMP_TOOL_BLOCK_H
#define SPECTCMP_TOOL_BLOCK_H

#include "numeric/plain_double.h"

// Sample values per block: one read request of the plain form, one
// transform's length, one spectrum's bins.
constexpr int kBlockValues = 32;

#endif
