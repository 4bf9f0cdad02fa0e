/*
 * Decides which vector path the process runs on. A name from the environment is matched against a
 * table and tested against the processor, and the choice is kept for the life of the process. A
 * name that cannot be used does not stop the choice, which falls back to the widest supported
 * path; the request check is what turns such a name into a message. That check takes its facts
 * about build and processor as arrays, so it can judge any combination of them.
 */
#include "numeric/vector_path.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Indexed by VectorPath, so the order must follow the enum. The match against a request is exact,
// case included.
const char* const kNames[kVectorPaths] = {"generic", "avx2", "avx512"};

// The path SPECTCMP_VECTOR_PATH names, or -1 for none of them.
int requested_path(const char* value)
{
    for (int p = 0; p < kVectorPaths; ++p) {
        if (std::strcmp(value, kNames[p]) == 0) {
            return p;
        }
    }
    return -1;
}

VectorPath widest_supported()
{
    // Counts down from the widest and stops before 0: generic needs no test and is what remains.
    for (int p = kVectorPaths - 1; p > 0; --p) {
        if (vector_path_supported(static_cast<VectorPath>(p))) {
            return static_cast<VectorPath>(p);
        }
    }
    return kVectorGeneric;
}

}  // namespace

const char* vector_path_name(VectorPath path) { return kNames[path]; }

bool vector_path_built(VectorPath path)
{
#if defined(__x86_64__) && defined(__GNUC__)
    return path >= kVectorGeneric && path <= kVectorAvx512;
#else
    return path == kVectorGeneric;
#endif
}

bool vector_path_supported(VectorPath path)
{
    switch (path) {
    case kVectorGeneric:
        return true;
#if defined(__x86_64__) && defined(__GNUC__)
    // __builtin_cpu_supports also checks that the operating system saves
    // the wider registers.
    case kVectorAvx2:
        // Tests each feature the path's target attribute turns on, since a kernel may use any of
        // them.
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
               __builtin_cpu_supports("popcnt");
    case kVectorAvx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx2") &&
               __builtin_cpu_supports("fma") && __builtin_cpu_supports("popcnt");
#else
    default:
        return false;
#endif
    }
    return false;
}

VectorPath vector_path_active()
{
    // A local static is initialised once, even when threads race to it, so later changes to the
    // environment have no effect.
    static const VectorPath active = [] {
        const char* value = std::getenv("SPECTCMP_VECTOR_PATH");
        if (value != nullptr && *value != '\0') {
            const int p = requested_path(value);
            if (p >= 0 && vector_path_supported(static_cast<VectorPath>(p))) {
                return static_cast<VectorPath>(p);
            }
        }
        return widest_supported();
    }();
    return active;
}

bool vector_path_request_valid(char* message, int size)
{
    const char* value = std::getenv("SPECTCMP_VECTOR_PATH");
    if (value == nullptr || *value == '\0') {
        return true;
    }
    bool built[kVectorPaths];
    bool supported[kVectorPaths];
    for (int p = 0; p < kVectorPaths; ++p) {
        built[p] = vector_path_built(static_cast<VectorPath>(p));
        supported[p] = vector_path_supported(static_cast<VectorPath>(p));
    }
    return vector_path_request_check(value, built, supported, message, size);
}

bool vector_path_request_check(const char* value, const bool built[kVectorPaths],
                               const bool supported[kVectorPaths], char* message, int size)
{
    const int p = requested_path(value);
    // The name is judged first, because p indexes both arrays below.
    if (p < 0) {
        std::snprintf(message, static_cast<std::size_t>(size),
                      "SPECTCMP_VECTOR_PATH: no vector path is called '%.64s' (generic, avx2, avx512)", value);
        return false;
    }
    if (!built[p]) {
        char paths[64] = "";
        for (int q = 0; q < kVectorPaths; ++q) {
            if (built[q]) {
                // All three names with their separators take 21 characters, well within the 64.
                std::strcat(paths, *paths != '\0' ? ", " : "");
                std::strcat(paths, kNames[q]);
            }
        }
        std::snprintf(message, static_cast<std::size_t>(size), "SPECTCMP_VECTOR_PATH: this build has no %s path (%s %s)",
                      kNames[p], std::strchr(paths, ',') != nullptr ? "its paths are" : "its only path is", paths);
        return false;
    }
    if (!supported[p]) {
        int widest = 0;
        // Ends at the first supported path from the top; widest stays 0, generic, if there is
        // none.
        for (int q = kVectorPaths - 1; q > 0 && widest == 0; --q) {
            widest = supported[q] ? q : 0;
        }
        std::snprintf(message, static_cast<std::size_t>(size),
                      "SPECTCMP_VECTOR_PATH: this processor cannot run %s (the widest it can is %s)", kNames[p],
                      kNames[widest]);
        return false;
    }
    return true;
}
