/* The header compiled as C (C99, -pedantic): two buffers compared from C,
 * with and without options, and in one call of float values. */
#include "spectcmp.h"

#if SPECTCMP_VERSION_NUMBER < 10000
#error "SPECTCMP_VERSION_NUMBER is usable in #if"
#endif

/* Runs one signal through three calls from C: a plain comparison of buffers, one with options, and
   one of 16-bit values against floats. Returns -1 as soon as a call fails its check, otherwise the
   outcome of the last call, which the caller has to judge. The arrays are static and so start as
   zeros, which leaves one pulse at the start of each block of 32. */
int spectcmp_c_header_check(void)
{
    static int16_t values[40 * 32];
    spectcmp_result result;
    int i;
    for (i = 0; i < 40; ++i) {
        values[i * 32] = 6400;
    }
    spectcmp_options options = SPECTCMP_OPTIONS_INIT;
    spectcmp_input buffer = {NULL, NULL, 40 * 32, 1};
    buffer.values = values;
    options.strict = 1;
    options.rate_a = 8000;
    options.rate_b = 8000;
    if (spectcmp_compare_buffers(0, values, 40 * 32, 1, values, 40 * 32, 1, &result) != SPECTCMP_OK ||
        result.outcome != SPECTCMP_PASSED) {
        return -1;
    }
    if (spectcmp_compare_with(0, &buffer, &buffer, &options, NULL, NULL, &result, sizeof result) != SPECTCMP_OK) {
        return -1;
    }
    {
        static float floats[40 * 32];
        spectcmp_sound a = SPECTCMP_SOUND_INIT;
        spectcmp_sound b = SPECTCMP_SOUND_INIT;
        spectcmp_explanation explanation;
        for (i = 0; i < 40; ++i) {
            /* 6400 / 32768 is 0.1953125, which a float holds exactly, so both buffers carry the
               same values. */
            floats[i * 32] = 6400.0f / 32768;
        }
        a.values = values;
        a.length = 40 * 32;
        a.channels = 1;
        b.values = floats;
        b.length = 40 * 32;
        b.channels = 1;
        b.sample_type = SPECTCMP_FLOAT32;
        if (spectcmp_run(0, &a, &b, &options, NULL, NULL, &result, sizeof result, &explanation, sizeof explanation) !=
                SPECTCMP_OK ||
            explanation.explained != 0) {
            return -1;
        }
    }
    return (int)result.outcome;
}
