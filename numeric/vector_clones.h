#ifndef SPECTCMP_NUMERIC_VECTOR_CLONES_H
#define SPECTCMP_NUMERIC_VECTOR_CLONES_H

// Marks the definition of a hot function to be compiled for AVX-512, AVX2
// and the baseline, the widest the processor has being picked when the
// program is loaded. Only the vector width differs: contraction stays off in
// every clone. GCC only: clang 14 calls such a function from other files
// through its resolver instead of the function, so clang builds get the
// baseline alone.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__)
#define SPECTCMP_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define SPECTCMP_VECTOR_CLONES
#endif

#endif
