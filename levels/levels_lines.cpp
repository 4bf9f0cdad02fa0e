/*
 * Turns a finished comparison's result and its settings into report text, one newline-ended line
 * per measure and the verdict last, doing no measuring or judging of its own.
 */
#include "levels/levels_lines.h"

#include <cstdio>

std::string levels_failed_line(const std::string& why)
{
    return std::string(kLevelsPrefix) + "failed: " + why + "\n";
}

std::string levels_lines(const LevelsResult& result, const LevelsSettings& settings)
{
    // For these kinds the measures hold no comparison to report, so the summary alone becomes the
    // verdict.
    if (result.kind == kLevelsMismatched || result.kind == kLevelsUnreadable || result.kind == kLevelsEmpty) {
        return levels_failed_line(result.summary);
    }
    char text[1024];
    std::string lines;
    std::snprintf(text, sizeof text, "%sdelay %lld frames (%.2f ms)\n", kLevelsPrefix,
                  static_cast<long long>(result.delay_frames), result.delay_ms);
    lines += text;
    // Adding 0.0 turns a negative zero into plain zero, so it prints as 0.00 and not -0.00; -0.001
    // still prints as -0.00.
    std::snprintf(text, sizeof text, "%sgain %.2f dB (tolerance %.2f dB)\n", kLevelsPrefix, result.gain_db + 0.0,
                  settings.gain_tolerance_db);
    lines += text;
    std::snprintf(text, sizeof text, "%sdifference %.2f dB at %.0f Hz, channel %d, %.2f s (tolerance %.2f dB)\n",
                  kLevelsPrefix, result.difference_db + 0.0, result.difference_hz, result.difference_channel,
                  result.difference_time_s, settings.tolerance_db);
    lines += text;
    // The share runs from 0 to 1, so 0.25 prints as 25.00%.
    std::snprintf(text, sizeof text, "%sover the tolerance %.2f%% of the time\n", kLevelsPrefix,
                  100.0 * result.share_over);
    lines += text;
    // The summary joins as a string, not through the fixed buffer, so its length is not cut.
    lines += result.passed ? std::string(kLevelsPrefix) + "passed\n" : levels_failed_line(result.summary);
    return lines;
}
