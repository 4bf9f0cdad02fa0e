#ifndef SPECTCMP_NUMERIC_VECTOR_PATH_H
#define SPECTCMP_NUMERIC_VECTOR_PATH_H

// The vector instructions the hot loops are written for. Every path gives
// the same results bit for bit; they differ only in speed. The widest one
// the processor has is used, unless the environment variable
// SPECTCMP_VECTOR_PATH names another one it has (for benchmarks and tests).

enum VectorPath {
    kVectorGeneric,  // plain C++ (SSE2 on x86-64), any processor
    kVectorAvx2,     // AVX2 and FMA
    kVectorAvx512,   // AVX-512F and AVX-512BW
};

constexpr int kVectorPaths = 3;

// "generic", "avx2", "avx512".
const char* vector_path_name(VectorPath path);

// Whether this build has `path`: only x86-64 builds have avx2 and avx512.
bool vector_path_built(VectorPath path);

// Whether this build has `path` and this processor (and its operating
// system) can run it.
bool vector_path_supported(VectorPath path);

// The path in use: the one SPECTCMP_VECTOR_PATH names if it is valid and
// supported, else the widest supported. Decided once per process.
VectorPath vector_path_active();

// When SPECTCMP_VECTOR_PATH is set but names no path, one this build does
// not have, or one this processor cannot run, writes why into `message`
// (one line, no newline) and returns false; the programs then stop with
// status 2. True otherwise.
bool vector_path_request_valid(char* message, int size);

// The same judgement of a request `value` (non-empty), given for each path
// whether the build has it and whether the processor runs it.
bool vector_path_request_check(const char* value, const bool built[kVectorPaths],
                               const bool supported[kVectorPaths], char* message, int size);

#endif
