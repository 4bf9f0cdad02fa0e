#ifndef SPECTCMP_NUMERIC_PLAIN_DOUBLE_H
#define SPECTCMP_NUMERIC_PLAIN_DOUBLE_H

// The scores are defined in IEEE 754 double arithmetic, every operation
// rounded to double as it is written. A target that evaluates in wider
// precision (FLT_EVAL_METHOD 1 or 2: x87 arithmetic, as on 32-bit x86
// without SSE2) rounds differently and gives other scores on real
// recordings, so the build refuses it here, in every file that computes
// spectra or scales samples (the configure step makes the same check
// first). <float.h>, not <cfloat>: the compiler's own header, which this
// check needs alone.
#include <float.h>

#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "spectcmp needs plain double arithmetic (FLT_EVAL_METHOD 0); this target evaluates floating point in wider precision (x87: on 32-bit x86, add -msse2 -mfpmath=sse), which changes the scores"
#endif
#if DBL_MANT_DIG != 53 || FLT_RADIX != 2
#error "spectcmp needs IEEE 754 double arithmetic (a 53-bit binary significand)"
#endif

#endif
