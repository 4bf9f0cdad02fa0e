#ifndef SPECTCMP_TOOL_LINES_H
#define SPECTCMP_TOOL_LINES_H

// The lines spectcmp prints, in one place: the printer writes them, the log
// reader of spectcmp-plot reads them back, the benchmark writes logs of them.
// Each format function writes the line with its line break into `line`
// (room for kMaxLine bytes) and returns its length.

#include <cstddef>
#include <cstdint>

constexpr std::size_t kMaxLine = 64;  // the longest line but the errors

// "Checking for Margin of Error %d\n"
constexpr const char kCheckingPrefix[] = "Checking for Margin of Error ";
// "scoreA %d   scoreB %d\n"
constexpr const char kScoresPrefix[] = "scoreA ";
constexpr const char kScoresMiddle[] = "   scoreB ";
// The longest score line: scores have at most two digits (0 to 32).
constexpr std::size_t kMaxScoresLine = sizeof kScoresPrefix - 1 + 2 + sizeof kScoresMiddle - 1 + 2 + 1;
// "max_diff %x on drop %d (count %d)\n": max_diff in hexadecimal
// "max_diff %d on drop %d\n": max_diff in decimal
constexpr const char kMaxDiffPrefix[] = "max_diff ";
constexpr const char kOnDrop[] = " on drop ";
constexpr const char kCountOpen[] = " (count ";
constexpr const char kCountClose[] = ")";
constexpr const char kLengthLine[] = "failed (length)\n";
constexpr const char kPassedPrefix[] = "passed on drop ";
constexpr const char kFailedLine[] = "failed\n";
// "\nERROR : failed Not able to open wav file named '%s' : %s/\n"
constexpr const char kErrorPrefix[] = "ERROR : failed Not able to ";
constexpr const char kOpenErrorFormat[] = "\nERROR : failed Not able to open wav file named '%s' : %s/\n";
constexpr const char kReadErrorFormat[] = "\nERROR : failed Not able to read wav file named '%s' : %s/\n";
// "mismatched: %s\n": a check the score cannot make failed (tool/checks.h),
// the one line of a run that ends before any attempt; what the check says:
constexpr const char kMismatchedPrefix[] = "mismatched: ";
constexpr const char kMismatchedFormat[] = "mismatched: %s\n";
constexpr const char kRatesDifferFormat[] = "sample rates differ: %d Hz and %d Hz";
constexpr const char kChannelsDifferFormat[] = "channel counts differ: %d and %d";
// "file B is 2.000 s longer than file A (tolerance 0.500 s)": the decimals,
// "longer" or "shorter", the decimals again.
constexpr const char kLengthDiffersFormat[] = "file B is %.*f s %s than file A (tolerance %.*f s)";
constexpr const char kLengthUnknownFormat[] = "the length of file %c is not known (a sample rate of %d Hz)";

std::size_t format_checking_line(char* line, int margin);
std::size_t format_scores_line(char* line, int score_a, int score_b);  // scores of 0 to 32
std::size_t format_exceeded_line(char* line, int max_diff, int drop, std::int64_t count);
std::size_t format_closing_line(char* line, int max_diff, int drop);
std::size_t format_passed_line(char* line, int drop);

#endif
