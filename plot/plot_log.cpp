/*
 * Reads a printed spectcmp log line by line and builds a RunLog from it: the attempts with their
 * endings and score ranges, and the verdict. read_run_log offers each line to the parsers in turn;
 * these walk along it with a pointer that read_literal and read_number move past what they
 * matched. A line that is recognised changes the attempt still open or the verdict, and others are
 * counted. add_scores folds the scores into a bounded number of columns, so a long attempt takes
 * no more memory than that. run_log_complete then judges whether the last attempt and the verdict
 * belong together.
 */
#include "plot/plot_log.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tool/lines.h"

namespace {

bool starts_with(const char* line, const char* prefix)
{
    return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

// Reads a decimal (base 10) or hexadecimal (base 16) number at `p` and moves
// `p` past it; false when there is none.
bool read_number(const char*& p, int base, std::int64_t& value)
{
    char* end = nullptr;
    // strtoll would skip a leading space, so a line with one space too many would pass as a
    // printed one.
    if (*p == '\0' || *p == ' ') {
        return false;
    }
    value = std::strtoll(p, &end, base);
    if (end == p) {
        return false;
    }
    p = end;
    return true;
}

// Whether `line` (its line break removed) is the whole line `text`.
bool is_line(const char* line, const char* text)
{
    const std::size_t length = std::strlen(text) - 1;  // without its '\n'
    // When the first length characters agree, line has at least that many, so line[length] is
    // within it, and its terminator shows that nothing follows.
    return std::strncmp(line, text, length) == 0 && line[length] == '\0';
}

bool read_literal(const char*& p, const char* literal)
{
    if (!starts_with(p, literal)) {
        return false;
    }
    p += std::strlen(literal);
    return true;
}

// The casts lose nothing: parse_scores lets through only 0 to 32, and differences of such scores
// stay in that range.
void widen(ScoreRange& r, int value)
{
    if (value < r.low) {
        r.low = static_cast<std::uint8_t>(value);
    }
    if (value > r.high) {
        r.high = static_cast<std::uint8_t>(value);
    }
}

ScoreRange merged(ScoreRange x, ScoreRange y)
{
    return {x.low < y.low ? x.low : y.low, x.high > y.high ? x.high : y.high};
}

// Adds one window's scores. When the columns are full, neighbours merge in
// pairs and every column covers twice as many blocks as before.
void add_scores(AttemptLog& at, int a, int b)
{
    // at.scores counts the scores already added, so it is the index of this one: with a width of
    // 4, the tenth score has index 9 and goes to column 2.
    std::int64_t column = at.scores / at.block_width;
    if (column >= kPlotColumns) {
        // Merging in place works in rising order, because column c is written from 2c and 2c + 1,
        // which no earlier step has overwritten. With 8 columns of width 1, for example, the ninth
        // score leaves 4 columns of width 2, and 8 / 2 = 4 starts a new one.
        for (int c = 0; c < kPlotColumns / 2; ++c) {
            const Column& left = at.columns[2 * c];
            const Column& right = at.columns[2 * c + 1];
            at.columns[c] = {merged(left.a, right.a), merged(left.b, right.b),
                             merged(left.diff, right.diff)};
        }
        at.columns.resize(kPlotColumns / 2);
        at.block_width *= 2;
        column = at.scores / at.block_width;
    }
    // The difference needs its own range, as it does not follow from the other two: scores that
    // both run from 10 to 20 may agree in every block or be 10 apart.
    const int diff = a > b ? a - b : b - a;
    if (column == static_cast<std::int64_t>(at.columns.size())) {
        const auto u = [](int v) { return static_cast<std::uint8_t>(v); };
        at.columns.push_back({{u(a), u(a)}, {u(b), u(b)}, {u(diff), u(diff)}});
    } else {
        Column& c = at.columns.back();
        widen(c.a, a);
        widen(c.b, b);
        widen(c.diff, diff);
    }
    ++at.scores;
}

// "scoreA %d   scoreB %d"
bool parse_scores(const char* p, int& a, int& b)
{
    std::int64_t x = 0;
    std::int64_t y = 0;
    // The range is tested on the 64-bit values, before they are narrowed to int.
    if (!read_literal(p, kScoresPrefix) || !read_number(p, 10, x) || !read_literal(p, kScoresMiddle) ||
        !read_number(p, 10, y) || *p != '\0' || x < 0 || x > 32 || y < 0 || y > 32) {
        return false;
    }
    a = static_cast<int>(x);
    b = static_cast<int>(y);
    return true;
}

// "Checking for Margin of Error %d"
bool parse_checking(const char* p, std::int64_t& margin)
{
    return read_literal(p, kCheckingPrefix) && read_number(p, 10, margin) && *p == '\0';
}

// "max_diff %x on drop %d (count %d)"
bool parse_early(const char* p, std::int64_t& max_diff, std::int64_t& drop, std::int64_t& count)
{
    // The same prefix as in parse_closing, but here the number is hexadecimal: "10" is 16. The
    // count part tells the two lines apart, and as p is a copy, a failed attempt leaves the line
    // whole for the next parser.
    return read_literal(p, kMaxDiffPrefix) && read_number(p, 16, max_diff) && read_literal(p, kOnDrop) &&
           read_number(p, 10, drop) && read_literal(p, kCountOpen) && read_number(p, 10, count) &&
           read_literal(p, kCountClose) && *p == '\0';
}

// "max_diff %d on drop %d"
bool parse_closing(const char* p, std::int64_t& max_diff, std::int64_t& drop)
{
    return read_literal(p, kMaxDiffPrefix) && read_number(p, 10, max_diff) && read_literal(p, kOnDrop) &&
           read_number(p, 10, drop) && *p == '\0';
}

// "passed on drop %d"
bool parse_passed(const char* p, std::int64_t& drop)
{
    return read_literal(p, kPassedPrefix) && read_number(p, 10, drop) && *p == '\0';
}

}  // namespace

RunLog read_run_log(std::FILE* in)
{
    RunLog log;
    AttemptLog* current = nullptr;  // the attempt being read, while it has no end
    bool blank_before = false;
    // getline allocates this buffer, enlarges it as needed and uses it again for each line; it is
    // freed once, after the loop.
    char* line = nullptr;
    std::size_t capacity = 0;
    ssize_t length;

    while ((length = getline(&line, &capacity, in)) != -1) {
        ++log.lines;
        // The last line may come without a line break. Where there is one it is removed, since the
        // parsers take '\0' as the end of the line.
        if (length > 0 && line[length - 1] == '\n') {
            line[--length] = '\0';
        }
        int a = 0;
        int b = 0;
        std::int64_t x = 0;
        std::int64_t y = 0;
        std::int64_t z = 0;

        if (current != nullptr && parse_scores(line, a, b)) {
            add_scores(*current, a, b);
        } else if (parse_checking(line, x)) {
            // Adding an attempt may move the others in memory, so current is set anew right after
            // it. The drop is the attempt's place, from 0, until an ending line names it.
            log.attempts.emplace_back();
            current = &log.attempts.back();
            current->margin = static_cast<int>(x);
            current->drop = static_cast<int>(log.attempts.size()) - 1;
        } else if (current != nullptr && parse_early(line, x, y, z)) {
            current->end = kEndExceeded;
            current->max_diff = static_cast<int>(x);
            current->drop = static_cast<int>(y);
            current->exceeded_at = z;
            current = nullptr;
        } else if (current != nullptr && parse_closing(line, x, y)) {
            current->max_diff = static_cast<int>(x);
            current->drop = static_cast<int>(y);
            // With a margin of 2, a closing max_diff of 2 passes and 3 fails.
            current->end = x > current->margin ? kEndFailedAtEnd : kEndPassed;
            current = nullptr;
        } else if (current != nullptr && is_line(line, kLengthLine)) {
            current->end = kEndLength;
            current = nullptr;
        } else if (current != nullptr && blank_before &&
                   starts_with(line, kErrorPrefix)) {
            // An error line counts only right after a blank line and inside an attempt; elsewhere
            // it ends up among the unknown lines.
            current->end = kEndError;
            current->error = line;
            current = nullptr;
        } else if (parse_passed(line, x)) {
            log.verdict = kVerdictPassed;
            log.passed_drop = static_cast<int>(x);
        } else if (is_line(line, kFailedLine)) {
            log.verdict = kVerdictFailed;
        } else if (line[0] != '\0' && log.unknown_lines++ == 0) {
            // The increment in the condition gives the old count, so only the first unknown line
            // is kept. Blank lines are not counted.
            log.first_unknown = log.lines;
            log.first_unknown_text.assign(line, std::min<std::size_t>(std::strlen(line), 120));
        }
        blank_before = line[0] == '\0';
    }
    std::free(line);
    return log;
}

bool run_log_complete(const RunLog& log)
{
    // The test for no attempts also guards back() below, which needs at least one.
    if (log.unknown_lines > 0 || log.attempts.empty()) {
        return false;
    }
    const AttemptEnd last = log.attempts.back().end;
    if (log.verdict == kVerdictPassed) {
        return last == kEndPassed;
    }
    if (log.verdict == kVerdictFailed) {
        return last == kEndExceeded || last == kEndFailedAtEnd;
    }
    // Without a verdict, only an attempt stopped by the length line or an error ends a run. One
    // that passed or went over the margin should have a verdict after it, so the log is
    // incomplete.
    return last == kEndLength || last == kEndError;
}
