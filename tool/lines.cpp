/*
 * Builds output lines in the caller's buffer and returns their length, line break included. The
 * score line is put together byte by byte and gets no terminating null, so its user must go by the
 * returned length. The other lines go through snprintf, which ends them with a null that the
 * length leaves out.
 */
#include "tool/lines.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

std::size_t format_checking_line(char* line, int margin)
{
    return static_cast<std::size_t>(std::snprintf(line, kMaxLine, "%s%d\n", kCheckingPrefix, margin));
}

// Called once per window: no printf.
std::size_t format_scores_line(char* line, int score_a, int score_b)
{
    char* p = line;
    auto put_text = [&p](const char* text, std::size_t length) {
        std::memcpy(p, text, length);
        p += length;
    };
    // Takes 0 to 99 and writes no leading zero: 7 gives one byte, 32 gives '3' then '2'.
    auto put_score = [&p](int value) {
        if (value >= 10) {
            *p++ = static_cast<char>('0' + value / 10);
        }
        *p++ = static_cast<char>('0' + value % 10);
    };
    put_text(kScoresPrefix, sizeof kScoresPrefix - 1);
    put_score(score_a);
    put_text(kScoresMiddle, sizeof kScoresMiddle - 1);
    put_score(score_b);
    *p++ = '\n';
    return static_cast<std::size_t>(p - line);
}

// A max_diff of 18 reads "12" here, in hexadecimal, but "18" in the closing line.
std::size_t format_exceeded_line(char* line, int max_diff, int drop, std::int64_t count)
{
    return static_cast<std::size_t>(std::snprintf(line, kMaxLine, "%s%x%s%d%s%" PRId64 "%s\n",
                                                  kMaxDiffPrefix, static_cast<unsigned>(max_diff),
                                                  kOnDrop, drop, kCountOpen, count, kCountClose));
}

std::size_t format_closing_line(char* line, int max_diff, int drop)
{
    return static_cast<std::size_t>(
        std::snprintf(line, kMaxLine, "%s%d%s%d\n", kMaxDiffPrefix, max_diff, kOnDrop, drop));
}

std::size_t format_passed_line(char* line, int drop)
{
    return static_cast<std::size_t>(std::snprintf(line, kMaxLine, "%s%d\n", kPassedPrefix, drop));
}
