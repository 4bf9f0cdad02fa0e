/*
 * Turns the results of a run into its plain text: one line for each pair, then the closing lines
 * with time and counts. A caller measures the name column with name_width and passes it to
 * pair_line, which joins the verdict, the name, the figures and the reasons with two spaces
 * between them. count_totals reduces the results to a Totals, from which summary_lines and
 * interrupted_line take their numbers. Nothing is printed or kept here; the functions only return
 * values.
 */
#include "batch/pair_line.h"

#include <algorithm>
#include <cinttypes>
#include <csignal>
#include <cstdio>

#include "batch/stop_signals.h"
#include "batch/text_escape.h"

namespace {

// Caps the padding, not the name: a name of 50 characters is printed whole and pushes the rest of
// its line to the right.
constexpr std::size_t kMaxNameWidth = 40;

void pad(std::string* line, std::size_t characters, std::size_t width)
{
    if (characters < width) {
        line->append(width - characters, ' ');
    }
}

}  // namespace

// Measures the names as visible_text gives them, since pair_line prints that form. Each entry of
// `selected` must be a valid index into `cases`; with none selected the width is 0.
std::size_t name_width(const std::vector<BatchCase>& cases, const std::vector<std::size_t>& selected)
{
    std::size_t width = 0;
    for (const std::size_t position : selected) {
        width = std::max(width, character_count(visible_text(cases[position].name)));
    }
    return std::min(width, kMaxNameWidth);
}

// Empty when neither differs, which pair_line relies on to leave the part out. With both: "rate
// 44100 vs 48000 Hz, channels 1 vs 2".
std::string mismatch_text(const CaseResult& r)
{
    std::string text;
    if (rate_differs(r)) {
        text = "rate " + std::to_string(r.facts_a.rate) + " vs " + std::to_string(r.facts_b.rate) + " Hz";
    }
    if (channels_differ(r)) {
        text += (text.empty() ? "" : ", ") + std::string("channels ") + std::to_string(r.facts_a.channels) +
                " vs " + std::to_string(r.facts_b.channels);
    }
    return text;
}

std::string figures_text(const CaseResult& r)
{
    if (r.attempts == 0 || r.end == kPairTimedOut) {
        return "";  // no attempt decided the pair
    }
    std::string text = "drop " + std::to_string(r.drop);
    if (r.compared) {
        text += "  max_diff " + std::to_string(r.max_diff);
    }
    // A negative block means that none exceeded; block 0 is a real one.
    if (r.exceeded_block >= 0) {
        char where[96];
        std::snprintf(where, sizeof where, "  exceeded at block %" PRId64 " (%.3f s) of drop %d", r.exceeded_block,
                      exceeded_seconds(r), r.exceeded_drop);
        text += where;
    }
    return text;
}

bool suite_expects_failures(const std::vector<BatchCase>& cases)
{
    return std::any_of(cases.begin(), cases.end(), [](const BatchCase& c) { return c.expect_fail; });
}

std::string pair_line(const BatchCase& pair, const CaseResult& r, std::size_t width, std::size_t verdict_width)
{
    std::string line = verdict_word(r);
    pad(&line, line.size(), verdict_width);
    const std::string name = visible_text(pair.name);
    line += "  " + name;
    pad(&line, character_count(name), width);
    line += "  ";
    // The first case that holds decides the body: a message or a failed check stands alone,
    // without figures.
    if (r.end == kPairMissingOutput || r.end == kPairTimedOut) {
        line += visible_text(r.message);
    } else if (!r.check.empty()) {
        line += visible_text(r.check);
    } else {
        const std::string figures = figures_text(r);
        line += figures;
        // error_file is a single character, 0 when no file failed, so it is made a string of
        // length one.
        if (r.error_file != 0) {
            line += std::string(figures.empty() ? "" : "  ") + "file " + visible_text(std::string(1, r.error_file)) +
                    ": " + visible_text(r.reason);
        }
        if (r.expect_fail && r.end == kPairDecided && r.outcome == kOutcomePassed) {
            line += "  " + visible_text(r.message);
        } else if (is_explained(r)) {
            const Explanation& e = r.explanation;
            line += "  " + visible_text(e.severity) + "  " + visible_text(e.summary) +
                    (e.cause.empty() ? "" : "  " + visible_text(e.cause));
        }
    }
    // Levels are mentioned when they failed, or when no attempt ran and they are all there is to
    // tell. In that last case the figures are empty and the line still ends in the separator after
    // the name, so no second one is added.
    if (r.end == kPairDecided && levels_ran(r) && r.error_file == 0 && (!r.levels_passed || r.attempts == 0)) {
        line += std::string(line.back() == ' ' ? "" : "  ") + "levels: " +
                (r.levels_passed ? std::string("passed") : visible_text(r.levels_summary));
    }
    const std::string mismatch = mismatch_text(r);
    if (!mismatch.empty()) {
        line += "  mismatch: " + mismatch;
    }
    return line + "\n";
}

// Puts each result in exactly one of five counts, the first test that holds winning, so these add
// up to `pairs`. The order of the tests matters wherever two could hold for one result. The fields
// `expectations` and `no_shard_variables` are not set here, though summary_counts reads them.
Totals count_totals(const std::vector<CaseResult>& results, std::size_t unmatched)
{
    Totals t;
    t.pairs = results.size();
    t.unmatched = unmatched;
    for (const CaseResult& r : results) {
        if (is_passed(r)) {
            ++t.passed;
        } else if (failed_as_expected(r)) {
            ++t.expected;
        } else if (r.end == kPairNotRun) {
            ++t.not_run;
        } else if (is_error(r)) {
            ++t.erred;
        } else {
            ++t.failed;
        }
        // Counted on top of the verdict, and once even when both conditions hold.
        t.mismatched += is_mismatched(r) || !r.check.empty() ? 1 : 0;
    }
    return t;
}

std::string summary_counts(const Totals& t)
{
    char line[256];
    std::snprintf(line, sizeof line, "summary: %zu pairs, %zu passed", t.pairs, t.passed);
    std::string text = line;
    if (t.expectations) {
        text += ", " + std::to_string(t.expected) + " failed as expected";
    }
    std::snprintf(line, sizeof line, ", %zu failed, %zu erred, %zu mismatched, %zu unmatched", t.failed, t.erred,
                  t.mismatched, t.unmatched);
    text += line;
    if (t.not_run > 0) {
        text += ", " + std::to_string(t.not_run) + " not run";
    }
    if (t.no_shard_variables) {
        text += "; no shard variables were found: the whole suite ran";
    }
    return text;
}

// Two signals are joined by " and "; an empty list reads "a signal".
std::string interrupted_line(const std::vector<int>& signals, const Totals& t)
{
    std::string names;
    for (std::size_t i = 0; i < signals.size(); ++i) {
        names += i == 0 ? "" : " and ";
        names += stop_signal_name(signals[i]);
    }
    return "interrupted by " + (names.empty() ? std::string("a signal") : names) + ": " +
           std::to_string(t.not_run) + " of " + std::to_string(t.pairs) + " pairs not run\n";
}

std::string summary_lines(const Totals& t, const std::vector<std::string>& unmatched, double seconds, int jobs,
                          const Shard& shard, std::size_t suite_pairs)
{
    std::string text;
    for (const std::string& path : unmatched) {
        text += "unmatched output: " + visible_text(path) + "\n";
    }
    char line[256];
    std::snprintf(line, sizeof line, "time: %.3f s with %d %s", seconds, jobs, jobs == 1 ? "job" : "jobs");
    text += line;
    // A single shard is the whole suite and goes unmentioned. Otherwise t.pairs is this shard's
    // share: ", shard 2/3 (34 of 100 pairs)".
    if (shard.count > 1) {
        std::snprintf(line, sizeof line, ", shard %d/%d (%zu of %zu pairs)", shard.index, shard.count, t.pairs,
                      suite_pairs);
        text += line;
    }
    text += "\n" + summary_counts(t);
    return text + "\n";
}
