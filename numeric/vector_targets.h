#ifndef SPECTCMP_NUMERIC_VECTOR_TARGETS_H
#define SPECTCMP_NUMERIC_VECTOR_TARGETS_H

// The function attributes that compile one function of a hot loop for one
// vector path (see vector_path.h); only where the compiler and processor
// family have them.
//
// A kernel file is compiled for its path as a whole: its code stands
// between SPECTCMP_BEGIN_TARGET_REGION_AVX2 (or _AVX512) and
// SPECTCMP_END_TARGET_REGION, after every header it includes, so that each
// function in it (lambdas and template instances too) gets the path's
// instructions and calling convention, and nothing of the standard
// library's is compiled for them.

#if defined(__x86_64__) && defined(__GNUC__)
#define SPECTCMP_X86_VECTOR_PATHS 1
#define SPECTCMP_TARGET_AVX2 __attribute__((target("avx2,fma,popcnt")))
#define SPECTCMP_TARGET_AVX512 __attribute__((target("avx512f,avx512bw,avx2,fma,popcnt")))
#if defined(__clang__)
#define SPECTCMP_BEGIN_TARGET_REGION_AVX2 \
    _Pragma("clang attribute push(__attribute__((target(\"avx2,fma,popcnt\"))), apply_to = function)")
#define SPECTCMP_BEGIN_TARGET_REGION_AVX512 \
    _Pragma("clang attribute push(__attribute__((target(\"avx512f,avx512bw,avx2,fma,popcnt\"))), apply_to = function)")
#define SPECTCMP_END_TARGET_REGION _Pragma("clang attribute pop")
#else
#define SPECTCMP_BEGIN_TARGET_REGION_AVX2 _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,fma,popcnt\")")
#define SPECTCMP_BEGIN_TARGET_REGION_AVX512 \
    _Pragma("GCC push_options") _Pragma("GCC target(\"avx512f,avx512bw,avx2,fma,popcnt\")")
#define SPECTCMP_END_TARGET_REGION _Pragma("GCC pop_options")
#endif
#else
#define SPECTCMP_X86_VECTOR_PATHS 0
#endif

#endif
