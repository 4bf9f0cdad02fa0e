/* The header compiled as C (C99, -pedantic): two buffers compared from C,
 * with and without options. */
#include "spectcmp.h"

#if SPECTCMP_VERSION_NUMBER < 10000
#error "SPECTCMP_VERSION_NUMBER is usable in #if"
#endif

/* Returns the second comparison's outcome, so the caller expects SPECTCMP_PASSED; -1 means a call
   failed or the first comparison did not pass. */
int spectcmp_c_header_check(void)
{
    static int16_t values[40 * 32];
    spectcmp_result result;
    int i;
    for (i = 0; i < 40; ++i) {
        /* Sets the first value of each 32-value block; the array is static, so the rest are 0. */
        values[i * 32] = 6400;
    }
    spectcmp_options options = SPECTCMP_OPTIONS_INIT;
    spectcmp_input buffer = {NULL, NULL, 40 * 32, 1};
    buffer.values = values;
    options.strict = 1;
    /* A buffer carries no sample rate, and the strict check needs one for both inputs. */
    options.rate_a = 8000;
    options.rate_b = 8000;
    if (spectcmp_compare_buffers(0, values, 40 * 32, 1, values, 40 * 32, 1, &result) != SPECTCMP_OK ||
        result.outcome != SPECTCMP_PASSED) {
        return -1;
    }
    if (spectcmp_compare_with(0, &buffer, &buffer, &options, NULL, NULL, &result, sizeof result) != SPECTCMP_OK) {
        return -1;
    }
    return (int)result.outcome;
}
