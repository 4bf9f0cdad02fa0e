/*
 * Writes the results of a run as JSON lines: one object and a newline for each selected pair, in
 * the order of `selected`. write_json_lines has pair_object build a pair's whole object in memory,
 * nesting the files, the explanation and the level comparison, and then hands it to the stream in
 * one write. A value that a pair does not have is written as null under its usual key, so a reader
 * finds the same top-level keys in each line. Nothing is kept between pairs, and each begin call
 * on the writer has to be matched by its end call before the enclosing object goes on.
 */
#include "batch/json_report.h"

#include <cinttypes>

#include <sndfile.h>

#include "batch/json_writer.h"
#include "batch/text_escape.h"

namespace {

// `ended_with_b` counts only for the outcomes that leave the switch: kOutcomeFailed with it false
// gives "file A ran out", while a read error gives its own words whatever the flag says.
const char* attempt_end_word(Outcome end, bool ended_with_b)
{
    switch (end) {
    case kOutcomeFailedLength:
        return "file B ran out";
    case kOutcomeReadError:
        return "read error";
    case kOutcomeOpenError:
        return "open error";
    case kOutcomeMismatched:  // a check ends a comparison before any attempt: never explained
    case kOutcomePassed:
    case kOutcomeFailed:
        break;
    }
    return ended_with_b ? kEndedWithBText : "file A ran out";
}

// Adds a named array to the object that is open; `values` must hold at least `n` numbers, and an
// `n` of 0 gives an empty array.
void number_list(JsonWriter& w, const char* name, const double* values, int n)
{
    w.key(name).begin_array();
    for (int i = 0; i < n; ++i) {
        w.fixed(values[i]);
    }
    w.end_array();
}

// A bin's facts: its frequency (Hz, or a fraction of the rate), the mix of
// the channels, and how often it counted in each file.
void bin_fields(JsonWriter& w, const Explanation& e, int bin, std::int64_t a, std::int64_t b)
{
    w.fixed_or_null("hz", e.basis.rate > 0, bin_frequency(e.basis, bin));
    w.text_or_null("mix", bin_mix_text(e.basis, bin));
    w.integer("windows_a", a);
    w.integer("windows_b", b);
    w.fixed("share_a", explained_share(e, a));
    w.fixed("share_b", explained_share(e, b));
}

// The explanation of a failing pair: every field (tool/explain.h).
void explanation_object(JsonWriter& w, const Explanation& e)
{
    w.key("explanation").begin_object();
    w.integer("margin", e.margin);
    w.text("severity", e.severity);
    w.text("summary", e.summary);
    w.text_or_null("cause", e.cause);
    // A smallest_passing above kHighestMargin means that no margin passes. Either the two numbers
    // or `why` is filled in, and the other side is null.
    const bool passes = e.smallest_passing <= kHighestMargin;
    if (passes) {
        w.integer("smallest_passing", e.smallest_passing);
        w.integer("passing_drop", e.passing_drop);
        w.null("why");
    } else {
        w.null("smallest_passing");
        w.null("passing_drop");
        w.text("why", why_no_margin(e.calibration));
    }
    w.flag("passes_above", e.passes_above);
    w.key("passing").begin_array();
    for (const PassingRange& range : passing_ranges(e.calibration)) {
        w.begin_object().integer("from", range.from).integer("to", range.to).integer("drop", range.drop).end_object();
    }
    w.end_array();
    w.flag("length_after_scores", e.length_after_scores);
    w.integer("drop", e.drop);
    w.text("attempt_end", attempt_end_word(e.attempt_end, e.ended_with_b));
    w.integer("windows", e.windows);
    w.integer("max_diff", e.max_diff);
    // Block 0 is a real block, so only a negative number stands for none.
    if (e.first_over >= 0) {
        w.key("first_over").begin_object();
        w.integer("block", e.first_over);
        w.fixed_or_null("seconds", e.seconds_known, e.first_over_seconds);
        w.integer("score_a", e.first_over_a);
        w.integer("score_b", e.first_over_b);
        w.end_object();
    } else {
        w.null("first_over");
    }
    w.key("spans").begin_object();
    w.integer("count", e.spans);
    w.integer("windows", e.over_windows);
    w.fixed_or_null("seconds", e.seconds_known, e.over_seconds);
    w.key("kept").begin_array();
    for (const WindowSpan& span : e.kept_spans) {
        w.begin_object();
        w.integer("first_block", span.first);
        w.integer("last_block", span.last);
        w.fixed_or_null("from_seconds", e.seconds_known, explained_seconds(e, span.first));
        // `last` belongs to the span, so its end is taken from the block after it: a span of
        // blocks 3 to 5 runs from the time of block 3 to that of block 6.
        w.fixed_or_null("to_seconds", e.seconds_known, explained_seconds(e, span.last + 1));
        w.end_object();
    }
    w.end_array().end_object();
    w.key("frequencies").begin_object();
    w.integer("rate", e.basis.rate);
    w.integer("channels", e.basis.channels);
    w.flag("per_channel", e.basis.per_channel);
    w.text("basis", bin_basis_text(e.basis));
    w.end_object();
    w.key("bins").begin_array();
    for (int j = 0; j < kBins; ++j) {
        w.begin_object().integer("bin", j);
        bin_fields(w, e, j, e.counted_a[j], e.counted_b[j]);
        w.end_object();
    }
    w.end_array();
    w.key("folded").begin_array();
    for (int j = 0; j < kFoldedBins; ++j) {
        w.begin_object().text("bins", folded_bin_name(j));
        // The folded index is passed on as a bin number, so the frequency and mix of folded entry
        // j are those of bin j; only the counts are the folded ones.
        bin_fields(w, e, j, e.folded_a[j], e.folded_b[j]);
        w.end_object();
    }
    w.end_array();
    if (e.has_means) {
        w.key("means").begin_object();
        w.integer("block", e.first_over);
        number_list(w, "a", e.means_a, kBins);
        number_list(w, "b", e.means_b, kBins);
        w.end_object();
    } else {
        w.null("means");
    }
    w.end_object();
}

// The path is written even when the facts are not known.
void file_object(JsonWriter& w, const char* name, const std::string& path, bool known, const InputFacts& facts)
{
    w.key(name).begin_object();
    w.text("path", path);
    if (!known) {
        // These names must stay in step with the fields written below, or the object's keys would
        // depend on whether the facts are known.
        for (const char* field : {"format", "container", "encoding", "rate", "channels", "frames", "seconds"}) {
            w.null(field);
        }
        w.end_object();
        return;
    }
    // Six digits are a minimum: a 32-bit value takes up to eight, which with "0x" and the final
    // zero is 11 bytes, within the 16.
    char format[16];
    std::snprintf(format, sizeof format, "0x%06x", static_cast<unsigned>(facts.format));
    w.text("format", format);
    // The masks split the libsndfile format into its two parts: 0x010002 gives 0x010000 (WAV) as
    // the container and 0x0002 (16-bit PCM) as the encoding.
    w.text("container", format_name(facts.format & SF_FORMAT_TYPEMASK));
    w.text("encoding", format_name(facts.format & SF_FORMAT_SUBMASK));
    w.integer("rate", facts.rate);
    w.integer("channels", facts.channels);
    w.integer("frames", facts.frames);
    // The quotient is worked out before the call even when null will be written, hence the divisor
    // of 1 for a rate of 0. At 48000 Hz, 96000 frames give 2 seconds.
    w.fixed_or_null("seconds", facts.rate > 0, static_cast<double>(facts.frames) / (facts.rate > 0 ? facts.rate : 1));
    w.end_object();
}

// `index` is the pair's place in the full list of cases, counted from 0, not its place among the
// selected ones. The writer appends to `out` through a pointer, so the string is declared first
// and outlives it.
std::string pair_object(std::size_t index, const BatchCase& pair, const CaseResult& r)
{
    std::string out;
    JsonWriter w(&out);
    w.begin_object();
    w.integer("index", static_cast<long long>(index));
    if (pair.line > 0) {
        w.integer("line", pair.line);
    } else {
        w.null("line");
    }
    w.text("name", pair.name);
    if (pair.score) {
        w.integer("margin", pair.margin);
    } else {
        w.null("margin");  // MARGIN -: the level comparison alone
    }
    w.text("verdict", verdict_word(r));
    w.text("expect", pair.expect_fail ? "fail" : "pass");
    if (r.end != kPairNotRun) {
        w.integer("status", r.status);
    } else {
        w.null("status");
    }
    w.text("message", r.message);
    const bool ran = was_run(r);
    w.integer("attempts", r.attempts);
    // A pair can have run without making an attempt; it then shows 0 attempts and a null drop.
    if (ran && r.attempts > 0) {
        w.integer("drop", r.drop);
    } else {
        w.null("drop");
    }
    if (r.compared) {
        w.integer("max_diff", r.max_diff);
    } else {
        w.null("max_diff");
    }
    if (r.exceeded_block >= 0) {
        w.integer("exceeded_block", r.exceeded_block);
        w.fixed("exceeded_seconds", exceeded_seconds(r));
        w.integer("exceeded_drop", r.exceeded_drop);
    } else {
        w.null("exceeded_block");
        w.null("exceeded_seconds");
        w.null("exceeded_drop");
    }
    w.flag("rate_differs", rate_differs(r));
    w.flag("channels_differ", channels_differ(r));
    w.flag("mismatch", is_mismatched(r));
    if (r.error_file != 0) {
        w.text("error_file", std::string(1, r.error_file));
        w.text("error", r.reason);
    } else {
        w.null("error_file");
        w.null("error");
    }
    w.integer("lines", r.lines);
    w.fixed("seconds", r.seconds);
    w.text_or_null("log", r.log_path);
    // One flag covers both files, so their facts are either both written or both null.
    file_object(w, "file_a", pair.path_a, r.opened, r.facts_a);
    file_object(w, "file_b", pair.path_b, r.opened, r.facts_b);
    if (is_explained(r)) {
        explanation_object(w, r.explanation);
    } else {
        w.null("explanation");
    }
    // Tested apart from the explanation, so a pair with a null margin can still have levels.
    if (levels_ran(r)) {
        w.key("levels").begin_object();
        w.fixed("tolerance", r.levels_tolerance, 2);
        w.flag("passed", r.levels_passed);
        w.text("kind", levels_kind_name(r.levels_kind));
        w.text("summary", r.levels_summary);
        w.integer("delay_frames", r.levels_delay_frames);
        w.fixed("gain_db", r.levels_gain_db, 2);
        w.fixed("difference_db", r.levels_difference_db, 2);
        w.fixed("difference_hz", r.levels_difference_hz, 1);
        w.integer("difference_channel", r.levels_difference_channel);
        w.fixed("difference_time_s", r.levels_difference_time_s, 3);
        w.fixed("share_over", r.levels_share_over, 4);
        w.end_object();
    } else {
        w.null("levels");
    }
    w.end_object();
    return out + "\n";
}

}  // namespace

// `results` runs parallel to `selected`, not to `cases`: with `selected` {4, 7}, the second line
// joins cases[7] with results[1]. The first short write ends the loop and may leave part of a line
// in the stream.
bool write_json_lines(std::FILE* out, const std::vector<BatchCase>& cases, const std::vector<std::size_t>& selected,
                      const std::vector<CaseResult>& results)
{
    bool ok = true;
    for (std::size_t i = 0; i < selected.size() && ok; ++i) {
        const std::string line = pair_object(selected[i], cases[selected[i]], results[i]);
        ok = std::fwrite(line.data(), 1, line.size(), out) == line.size();
    }
    // Buffered output may fail only when it is flushed, so the flush decides the result too;
    // ferror also catches an error already set on the stream. The stream is left open for the
    // caller.
    return ok && std::fflush(out) == 0 && std::ferror(out) == 0;
}
