#include "plot/plot_svg.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>

namespace {

constexpr int kWidth = 800;
constexpr int kLeft = 60;          // plot area: x from kLeft to kLeft + kPlotWidth
constexpr int kPlotWidth = kPlotColumns;
constexpr int kPanelHeight = 190;  // title, plot area and axis labels of one attempt
constexpr int kPlotTop = 30;       // plot area within a panel
constexpr int kPlotHeight = 128;   // 4 pixels per score unit
constexpr int kMaxScore = 32;

const char* const kColourA = "#1f77b4";
const char* const kColourB = "#ff7f0e";
const char* const kColourDiff = "#7f7f7f";
const char* const kColourMargin = "#d62728";

int score_y(int score) { return kPlotTop + kPlotHeight - score * kPlotHeight / kMaxScore; }

// The x of a block of an attempt with `scores` score lines.
double block_x(std::int64_t block, std::int64_t scores)
{
    const std::int64_t last = std::max<std::int64_t>(1, scores - 1);
    return kLeft + static_cast<double>(block - kFirstBlock) * kPlotWidth / static_cast<double>(last);
}

std::string title_of(const AttemptLog& at)
{
    const std::string drop = "drop " + std::to_string(at.drop) + ": ";
    switch (at.end) {
    case kEndPassed:
        return drop + "passed, max_diff " + std::to_string(at.max_diff) + " within margin " +
               std::to_string(at.margin);
    case kEndFailedAtEnd:
        return drop + "failed, max_diff " + std::to_string(at.max_diff) + " above margin " +
               std::to_string(at.margin) + " when file A ran out";
    case kEndExceeded:
        return drop + "failed, max_diff " + std::to_string(at.max_diff) + " above margin " +
               std::to_string(at.margin) + " at block " + std::to_string(at.exceeded_at);
    case kEndLength:
        return drop + "failed (length): file B ran out" +
               (at.scores > 0 ? " after block " + std::to_string(kFirstBlock + at.scores - 1) : "");
    case kEndError:
        return drop + at.error;
    case kEndUnknown:
        break;
    }
    return drop + "no result: the log breaks off here";
}

const char* outcome_of(AttemptEnd end)
{
    switch (end) {
    case kEndPassed:
        return "passed";
    case kEndFailedAtEnd:
    case kEndExceeded:
        return "failed";
    case kEndLength:
        return "length";
    case kEndError:
        return "error";
    case kEndUnknown:
        break;
    }
    return "unknown";
}

// One series as a path through the low and high end of every column.
void write_series(std::FILE* out, const AttemptLog& at, ScoreRange Column::*series,
                  const char* colour, const char* name, double width)
{
    std::fprintf(out, "<path class=\"%s\" fill=\"none\" stroke=\"%s\" stroke-width=\"%.1f\" d=\"",
                 name, colour, width);
    for (std::size_t c = 0; c < at.columns.size(); ++c) {
        const std::int64_t first = kFirstBlock + static_cast<std::int64_t>(c) * at.block_width;
        const std::int64_t last =
            std::min(first + at.block_width - 1, kFirstBlock + at.scores - 1);
        const int x = static_cast<int>(block_x((first + last) / 2, at.scores) + 0.5);
        const ScoreRange r = at.columns[c].*series;
        std::fprintf(out, "%c%d %d", c == 0 ? 'M' : 'L', x, score_y(r.low));
        if (r.high != r.low) {
            std::fprintf(out, "L%d %d", x, score_y(r.high));
        }
    }
    std::fputs("\"/>\n", out);
}

void write_x_axis(std::FILE* out, const AttemptLog& at)
{
    const std::int64_t first = kFirstBlock;
    const std::int64_t last = kFirstBlock + std::max<std::int64_t>(1, at.scores) - 1;
    // At most six ticks, at steps of 1, 2, 5, 10, 20, 50, ...
    std::int64_t step = 1;
    while ((last - first) / step > 5) {
        step = std::to_string(step)[0] == '2' ? step * 5 / 2 : step * 2;
    }
    const int bottom = kPlotTop + kPlotHeight;
    for (std::int64_t block = (first + step - 1) / step * step; block <= last; block += step) {
        const double x = at.scores > 1 ? block_x(block, at.scores) : kLeft;
        std::fprintf(out,
                     "<line x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\" stroke=\"#000\"/>"
                     "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">%" PRId64 "</text>\n",
                     x, bottom, x, bottom + 4, x, bottom + 16, block);
    }
    std::fprintf(out, "<text x=\"%d\" y=\"%d\" text-anchor=\"end\">block</text>\n", kLeft + kPlotWidth,
                 bottom + 30);
}

void write_panel(std::FILE* out, const AttemptLog& at, int top)
{
    std::fprintf(out, "<g class=\"attempt\" data-drop=\"%d\" data-outcome=\"%s\" data-scores=\"%" PRId64 "\"",
                 at.drop, outcome_of(at.end), at.scores);
    if (at.end == kEndExceeded) {
        std::fprintf(out, " data-exceeded=\"%" PRId64 "\"", at.exceeded_at);
    }
    std::fprintf(out, " transform=\"translate(0 %d)\">\n", top);
    std::fprintf(out, "<text class=\"title\" x=\"%d\" y=\"18\" font-weight=\"bold\">%s</text>\n", kLeft,
                 xml_text(title_of(at)).c_str());

    // Frame and score axis.
    std::fprintf(out,
                 "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"#fafafa\" stroke=\"#999\"/>\n",
                 kLeft, kPlotTop, kPlotWidth, kPlotHeight);
    for (int score = 0; score <= kMaxScore; score += 8) {
        std::fprintf(out, "<text x=\"%d\" y=\"%d\" text-anchor=\"end\">%d</text>\n", kLeft - 6,
                     score_y(score) + 4, score);
    }
    if (at.scores == 0) {
        std::fprintf(out, "<text x=\"%d\" y=\"%d\" fill=\"#666\">no window was evaluated</text>\n",
                     kLeft + 10, kPlotTop + kPlotHeight / 2);
    } else {
        write_x_axis(out, at);
        // scoreA is drawn wider, so that it shows beside scoreB where they agree.
        write_series(out, at, &Column::diff, kColourDiff, "diff", 1.2);
        write_series(out, at, &Column::a, kColourA, "scoreA", 2.6);
        write_series(out, at, &Column::b, kColourB, "scoreB", 1.2);
    }

    const int margin_y = score_y(std::clamp(at.margin, 0, kMaxScore));
    std::fprintf(out,
                 "<line class=\"margin\" x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"%s\" "
                 "stroke-dasharray=\"6 4\"/>"
                 "<text x=\"%d\" y=\"%d\" fill=\"%s\">margin %d</text>\n",
                 kLeft, margin_y, kLeft + kPlotWidth, margin_y, kColourMargin, kLeft + kPlotWidth + 4,
                 margin_y + 4, kColourMargin, at.margin);

    if (at.end == kEndExceeded && at.scores > 0) {
        const double x = at.scores > 1 ? block_x(at.exceeded_at, at.scores) : kLeft;
        std::fprintf(out,
                     "<line class=\"exceeded\" data-block=\"%" PRId64 "\" x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" "
                     "y2=\"%d\" stroke=\"%s\" stroke-width=\"2\"/>"
                     "<text x=\"%.1f\" y=\"%d\" fill=\"%s\" text-anchor=\"middle\">block %" PRId64 "</text>\n",
                     at.exceeded_at, x, kPlotTop, x, kPlotTop + kPlotHeight, kColourMargin, x,
                     kPlotTop - 3, kColourMargin, at.exceeded_at);
    }
    std::fputs("</g>\n", out);
}

std::string verdict_of(const RunLog& log)
{
    switch (log.verdict) {
    case kVerdictPassed:
        return "spectcmp: passed on drop " + std::to_string(log.passed_drop);
    case kVerdictFailed:
        return "spectcmp: failed";
    case kVerdictNone:
        break;
    }
    if (!log.attempts.empty() && log.attempts.back().end == kEndLength) {
        return "spectcmp: failed (length)";
    }
    if (!log.attempts.empty() && log.attempts.back().end == kEndError) {
        return "spectcmp: error";
    }
    return "spectcmp: no verdict";
}

}  // namespace

std::string xml_text(const std::string& text)
{
    std::string escaped;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&apos;"; break;
            default: escaped += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c); break;
            }
            ++i;
            continue;
        }
        // A well-formed UTF-8 sequence of 2 to 4 bytes goes in whole.
        const std::size_t length = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c <= 0xdf ? 2 : 0;
        bool valid = length > 0 && i + length <= n;
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
        }
        if (valid && length == 3) {  // no overlong forms, no surrogates
            const unsigned char d = static_cast<unsigned char>(text[i + 1]);
            valid = !(c == 0xe0 && d < 0xa0) && !(c == 0xed && d >= 0xa0);
        }
        if (valid && length == 4) {
            const unsigned char d = static_cast<unsigned char>(text[i + 1]);
            valid = !(c == 0xf0 && d < 0x90) && !(c == 0xf4 && d >= 0x90);
        }
        if (valid) {
            escaped.append(text, i, length);
            i += length;
        } else {
            escaped += '?';
            ++i;
        }
    }
    return escaped;
}

void write_run_svg(const RunLog& log, const std::vector<std::string>& notes, std::FILE* out)
{
    const int header = 56 + 16 * static_cast<int>(notes.size());
    const int height = header + kPanelHeight * static_cast<int>(log.attempts.size()) + 10;
    std::fprintf(out,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                 "viewBox=\"0 0 %d %d\" font-family=\"sans-serif\" font-size=\"11\">\n"
                 "<rect width=\"100%%\" height=\"100%%\" fill=\"#fff\"/>\n",
                 kWidth, height, kWidth, height);
    std::fprintf(out, "<text class=\"verdict\" x=\"%d\" y=\"22\" font-size=\"15\" font-weight=\"bold\">%s</text>\n",
                 kLeft, xml_text(verdict_of(log)).c_str());
    // Legend.
    const struct {
        const char* colour;
        const char* label;
        bool dashed;
    } legend[] = {{kColourA, "scoreA", false},
                  {kColourB, "scoreB", false},
                  {kColourDiff, "|scoreA - scoreB|", false},
                  {kColourMargin, "margin", true}};
    int x = kLeft;
    for (const auto& item : legend) {
        std::fprintf(out,
                     "<line x1=\"%d\" y1=\"40\" x2=\"%d\" y2=\"40\" stroke=\"%s\" stroke-width=\"2\"%s/>"
                     "<text x=\"%d\" y=\"44\">%s</text>\n",
                     x, x + 20, item.colour, item.dashed ? " stroke-dasharray=\"6 4\"" : "", x + 24,
                     xml_text(item.label).c_str());
        x += 140;
    }
    for (std::size_t i = 0; i < notes.size(); ++i) {
        std::fprintf(out, "<text class=\"note\" x=\"%d\" y=\"%d\" fill=\"%s\">%s</text>\n", kLeft,
                     62 + 16 * static_cast<int>(i), kColourMargin, xml_text(notes[i]).c_str());
    }
    for (std::size_t i = 0; i < log.attempts.size(); ++i) {
        write_panel(out, log.attempts[i], header + kPanelHeight * static_cast<int>(i));
    }
    std::fputs("</svg>\n", out);
}
