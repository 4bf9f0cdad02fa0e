#ifndef SPECTCMP_TESTS_VECTOR_PATHS_H
#define SPECTCMP_TESTS_VECTOR_PATHS_H

// Tests that run once per vector path: every path has its own instance,
// skipped, with the reason shown, where this processor cannot run it.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "numeric/vector_path.h"

inline const VectorPath kAllVectorPaths[] = {kVectorGeneric, kVectorAvx2, kVectorAvx512};

// What a processor needs for each path.
inline const char* vector_path_needs(VectorPath path)
{
    switch (path) {
    case kVectorGeneric:
        return "nothing";
    case kVectorAvx2:
        return "AVX2, FMA and POPCNT";
    case kVectorAvx512:
        return "AVX-512F, AVX-512BW, AVX2, FMA and POPCNT";
    }
    return "";
}

// In a test body: skips the test where this processor cannot run `path`.
#define SKIP_UNLESS_SUPPORTED(path)                                                                          \
    do {                                                                                                     \
        if (!vector_path_supported(path)) {                                                                  \
            GTEST_SKIP() << "the " << vector_path_name(path) << " path needs " << vector_path_needs(path)    \
                         << ", which this processor (or this build) lacks";                                 \
        }                                                                                                    \
    } while (0)

// How gtest shows the parameter.
inline void PrintTo(VectorPath path, std::ostream* os) { *os << vector_path_name(path); }

// The instance's name: generic, avx2, avx512.
inline std::string vector_path_test_name(const ::testing::TestParamInfo<VectorPath>& info)
{
    return vector_path_name(info.param);
}

#endif
