/*
 * Turns a finished Explanation into prefixed "key: text" lines, in a fixed order.
 * explanation_lines gives the verdict, severity, summary and attempt first, and goes on to the
 * windows, spans and bins only when both files were opened. The small helpers format one value or
 * phrase each, and nothing here changes the Explanation. Two further functions build a lone
 * verdict line from plain arguments, for pairs that have no Explanation to print.
 */
#include "tool/explain_lines.h"

#include <cinttypes>
#include <cstdio>

namespace {

std::string seconds_text(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// The text goes in as it is: a newline inside it would start a line without the prefix.
std::string line(const char* key, const std::string& text) { return kExplainPrefix + std::string(key) + ": " + text + "\n"; }

std::string attempt_text(const Explanation& e)
{
    std::string text = "drop " + std::to_string(e.drop) + " to its end: " + std::to_string(e.windows) +
                       (e.windows == 1 ? " window" : " windows") + ", max_diff " + std::to_string(e.max_diff) + ", ";
    switch (e.attempt_end) {
    case kOutcomeFailedLength:
        return text + "file B ran out";
    case kOutcomeReadError:
        return text + "read error on file " + std::string(1, e.error_input) + ": " + e.error_text;
    case kOutcomeOpenError:
        // Starts the text afresh, dropping the window count and max_diff built above, since no
        // window was compared.
        return "drop " + std::to_string(e.drop) + ": file " + std::string(1, e.error_input) +
               " could not be opened: " + e.error_text;
    case kOutcomeMismatched:  // a check ends a comparison before any attempt: never explained
    case kOutcomePassed:
    case kOutcomeFailed:
        break;
    }
    return text + (e.ended_with_b ? kEndedWithBText : "file A ran out");
}

// The block only labels the line; the means follow in bin order, each with one decimal.
std::string means_text(const double means[kBins], std::int64_t block)
{
    std::string text = "block " + std::to_string(block) + ":";
    for (int j = 0; j < kBins; ++j) {
        char value[32];
        std::snprintf(value, sizeof value, " %.1f", means[j]);
        text += value;
    }
    return text;
}

}  // namespace

std::string span_text(const Explanation& e, const WindowSpan& span)
{
    std::string text = span.first == span.last ? "block " + std::to_string(span.first)
                                               : "blocks " + std::to_string(span.first) + "-" + std::to_string(span.last);
    if (e.seconds_known) {
        text += " (" + seconds_text(explained_seconds(e, span.first));
        if (span.first != span.last) {
            // The end is where the block after the last one starts, so blocks 4-6 run up to the
            // start of block 7. A single block gets its start alone.
            text += "-" + seconds_text(explained_seconds(e, span.last + 1));
        }
        text += " s)";
    }
    return text;
}

// The drop here is where the search ended; it can differ from e.drop, the attempt that the later
// lines describe.
std::string explained_verdict_text(const Explanation& e)
{
    return outcome_name(e.verdict.outcome) + std::string(" at margin ") + std::to_string(e.margin) + " (drop " +
           std::to_string(e.verdict.drop) + ")";
}

// Does not test e.explained: the caller must pass an Explanation that ran to its end.
std::string explanation_lines(const Explanation& e)
{
    std::string text = line("verdict", explained_verdict_text(e));
    text += line("severity", e.severity);
    text += line("summary", e.summary);
    if (!e.cause.empty()) {
        text += line("cause", e.cause);
    }
    text += line("attempt", attempt_text(e));
    // The fields read below hold only once both files were opened.
    if (!e.compared) {
        return text;
    }
    if (e.first_over >= 0) {
        text += line("first-over", span_text(e, WindowSpan{e.first_over, e.first_over}) + ", scoreA " +
                                       std::to_string(e.first_over_a) + ", scoreB " + std::to_string(e.first_over_b));
    } else {
        text += line("first-over", "none: no window of drop " + std::to_string(e.drop) + " exceeds margin " +
                                       std::to_string(e.margin));
    }
    std::string spans = std::to_string(e.spans) + ", " + std::to_string(e.over_windows) +
                        (e.over_windows == 1 ? " window" : " windows");
    if (e.seconds_known) {
        spans += " (" + seconds_text(e.over_seconds) + " s)";
    }
    spans += " over the margin";
    // Without spans the line stops at "0, 0 windows over the margin", with no list.
    for (std::size_t i = 0; i < e.kept_spans.size() && i < static_cast<std::size_t>(kTextSpans); ++i) {
        spans += (i == 0 ? ": " : ", ") + span_text(e, e.kept_spans[i]);
    }
    // Counts from e.spans, not from kept_spans, which is capped: with 130 spans, 100 are kept, 5
    // listed and "125 more" given.
    if (e.spans > kTextSpans) {
        spans += ", and " + std::to_string(e.spans - kTextSpans) + " more";
    }
    text += line("spans", spans);
    text += line("bins", bin_basis_text(e.basis));
    for (int j = 0; j < kFoldedBins; ++j) {
        const std::string mix = bin_mix_text(e.basis, j);
        // A bin with an empty mix text shows its frequency alone, without a leading comma.
        text += kExplainPrefix + std::string("bin ") + folded_bin_name(j) + " (" + (mix.empty() ? "" : mix + ", ") +
                frequency_text(e.basis, bin_frequency(e.basis, j)) + "): A " +
                percent_text(explained_share(e, e.folded_a[j])) + ", B " +
                percent_text(explained_share(e, e.folded_b[j])) + "\n";
    }
    // The means belong to the window at first_over, so both lines carry its block number.
    if (e.has_means) {
        text += line("means-a", means_text(e.means_a, e.first_over));
        text += line("means-b", means_text(e.means_b, e.first_over));
    }
    return text;
}

std::string passed_explanation_line(int drop, int margin)
{
    return line("verdict", "passed on drop " + std::to_string(drop) + " at margin " + std::to_string(margin) +
                               ": nothing to explain");
}

std::string mismatched_explanation_line(const std::string& check, int margin)
{
    return line("verdict", "mismatched at margin " + std::to_string(margin) + ": " + check +
                               " (a check, not the scores)");
}
