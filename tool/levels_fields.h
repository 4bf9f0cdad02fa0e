#ifndef SPECTCMP_TOOL_LEVELS_FIELDS_H
#define SPECTCMP_TOOL_LEVELS_FIELDS_H

// The level comparison's facts as the C API and the Python module give
// them (spectcmp_levels_result, spectcmp.Levels), described once, in the
// rows of tool/result_fields.h: tests hold the C struct, the ctypes
// structure, the Python class and spectcmp-api(3) to this table
// (tests/result_fields_test.cpp, tests/struct_layout.cpp, tests/python).
// The member is the C struct's; the batch runner's outputs carry the facts
// through its own table (batch/result_fields.h).
#define SPECTCMP_LEVELS_FIELDS(X)                                                                                 \
    X(ran, "flag", "", "the options asked for the level comparison: the rest holds", "", "", "", "", "", "ran",  \
      "")                                                                                                         \
    X(passed, "flag", "", "the level comparison passed", "", "", "", "", "", "passed", "passed")                  \
    X(kind, "kind", "", "what went wrong, named, as an enum", "", "", "", "", "", "kind", "")                     \
    X(kind_name, "text", "", "... and its word: \"passed\", \"gain\", \"tone\"", "", "", "", "", "", "kind_name", \
      "kind")                                                                                                     \
    X(summary, "text", "", "the verdict's words, \"\" when passed", "", "", "", "", "", "summary", "summary")     \
    X(rate, "integer", "", "the inputs' sample rate", "", "", "", "", "", "rate", "rate")                         \
    X(channels, "integer", "", "their channel count", "", "", "", "", "", "channels", "channels")                 \
    X(delay_frames, "integer", "frame", "B's delay against A", "", "", "", "", "", "delay_frames",                \
      "delay_frames")                                                                                             \
    X(delay_ms, "real", "ms", "... in milliseconds", "", "", "", "", "", "delay_ms", "delay_ms")                   \
    X(gain_db, "real", "dB", "the median of B - A over the counted cells", "", "", "", "", "", "gain_db",         \
      "gain_db")                                                                                                  \
    X(difference_db, "real", "dB", "the largest difference that holds 20 ms in one band and channel", "", "",     \
      "", "", "", "difference_db", "difference_db")                                                               \
    X(difference_hz, "real", "Hz", "... its band's centre", "", "", "", "", "", "difference_hz", "difference_hz") \
    X(difference_channel, "integer", "", "... its channel, from 1", "", "", "", "", "", "difference_channel",     \
      "difference_channel")                                                                                       \
    X(difference_seconds, "real", "s", "... its time in A", "", "", "", "", "", "difference_seconds",             \
      "difference_seconds")                                                                                       \
    X(share_over, "real", "", "the share of windows with a cell beyond the tolerance, 0 to 1", "", "", "", "", "", \
      "share_over", "share_over")

#include "tool/result_fields.h"

inline constexpr ResultField kLevelsFields[] = {SPECTCMP_LEVELS_FIELDS(SPECTCMP_FIELD_ROW)};

#endif
