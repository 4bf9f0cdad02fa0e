#ifndef SPECTCMP_NUMERIC_VECTOR_TARGETS_H
#define SPECTCMP_NUMERIC_VECTOR_TARGETS_H

// The function attributes that compile one function of a hot loop for one
// vector path (see vector_path.h); only where the compiler and processor
// family have them.

#if defined(__x86_64__) && defined(__GNUC__)
#define SPECTCMP_X86_VECTOR_PATHS 1
#define SPECTCMP_TARGET_AVX2 __attribute__((target("avx2,fma,popcnt")))
#define SPECTCMP_TARGET_AVX512 __attribute__((target("avx512f,avx512bw,avx2,fma,popcnt")))
#else
#define SPECTCMP_X86_VECTOR_PATHS 0
#endif

#endif
