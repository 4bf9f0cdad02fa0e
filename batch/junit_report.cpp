#include "batch/junit_report.h"

#include <cinttypes>
#include <ctime>

#include "batch/pair_line.h"
#include "batch/text_escape.h"
#include "levels/levels_lines.h"
#include "tool/explain_lines.h"

namespace {

// A name, a path or a message, shown as every output shows it, in an
// attribute.
std::string attribute(const std::string& text)
{
    std::string out;
    append_xml_text(&out, visible_text(text), true);
    return out;
}

std::string seconds_text(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// One fact of the pair, a line "name: value" of system-out.
void fact(std::string* out, const char* name, const std::string& value)
{
    *out += name;
    *out += ": ";
    *out += visible_text(value);
    *out += '\n';
}

// Whether the pair has a log to show: it was compared, or a check failed it.
bool has_output(const CaseResult& r) { return was_run(r) || !r.check.empty(); }

// The asterisk in the format takes places as the number of decimals: 1.5 with 6 gives 1.500000.
std::string decimals(double value, int places)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", places, value);
    return text;
}

void explanation_facts(std::string* out, const Explanation& e)
{
    fact(out, "severity", e.severity);
    if (e.smallest_passing <= kHighestMargin) {
        fact(out, "smallest_passing_margin", std::to_string(e.smallest_passing));
        fact(out, "passing_drop", std::to_string(e.passing_drop));
    }
    fact(out, "summary", e.summary);
    if (!e.cause.empty()) {
        fact(out, "cause", e.cause);
    }
    fact(out, "explained_drop", std::to_string(e.drop));
    fact(out, "explained_max_diff", std::to_string(e.max_diff));
    if (e.first_over >= 0) {
        fact(out, "first_over_block", std::to_string(e.first_over));
        if (e.seconds_known) {
            fact(out, "first_over_seconds", decimals(e.first_over_seconds, 6));
        }
    }
    fact(out, "spans_over_margin", std::to_string(e.spans));
    fact(out, "windows_over_margin", std::to_string(e.over_windows));
    if (e.seconds_known) {
        fact(out, "seconds_over_margin", decimals(e.over_seconds, 6));
    }
}

// The pair's facts, one a line: its verdict and expectation always (a pair
// not run or timed out too), then those of the deciding attempt that
// apply.
std::string facts_text(const BatchCase& pair, const CaseResult& r)
{
    std::string out;
    fact(&out, "verdict", verdict_word(r));
    fact(&out, "expect", pair.expect_fail ? "fail" : "pass");
    if (!has_output(r)) {
        return out;
    }
    if (!r.check.empty()) {
        fact(&out, "check", r.check);
    } else if (r.attempts > 0) {
        fact(&out, "drop", std::to_string(r.drop));
    }
    if (r.compared) {
        fact(&out, "max_diff", std::to_string(r.max_diff));
    }
    if (r.exceeded_block >= 0) {
        fact(&out, "exceeded_block", std::to_string(r.exceeded_block));
        fact(&out, "exceeded_seconds", decimals(exceeded_seconds(r), 6));
        fact(&out, "exceeded_drop", std::to_string(r.exceeded_drop));
    }
    const std::string mismatch = mismatch_text(r);
    if (!mismatch.empty()) {
        fact(&out, "mismatch", mismatch);
    }
    if (levels_ran(r)) {
        fact(&out, "levels_tolerance", decimals(r.levels_tolerance, 2));
        fact(&out, "levels_passed", r.levels_passed ? "true" : "false");
        fact(&out, "levels_kind", levels_kind_name(r.levels_kind));
        if (!r.levels_passed) {
            fact(&out, "levels_summary", r.levels_summary);
        }
        fact(&out, "levels_delay_frames", std::to_string(r.levels_delay_frames));
        fact(&out, "levels_gain_db", decimals(r.levels_gain_db, 2));
        fact(&out, "levels_difference_db", decimals(r.levels_difference_db, 2));
        fact(&out, "levels_difference_hz", decimals(r.levels_difference_hz, 1));
        fact(&out, "levels_difference_channel", std::to_string(r.levels_difference_channel));
        fact(&out, "levels_difference_time_s", decimals(r.levels_difference_time_s, 3));
        fact(&out, "levels_share_over", decimals(r.levels_share_over, 4));
    }
    if (is_explained(r)) {
        explanation_facts(&out, r.explanation);
    }
    return out;
}

// The failure message of a failing pair: its explanation's summary and
// severity (and what ended the search, when file B's end did after the
// scores had failed).
std::string failure_message(const CaseResult& r)
{
    if (!is_explained(r)) {
        return r.message;
    }
    const Explanation& e = r.explanation;
    return e.summary + "; " + e.severity + (e.cause.empty() ? "" : "; " + e.cause) +
           (levels_ran(r) && !r.levels_passed ? "; levels: " + r.levels_summary : "");
}

// The explanation of an explained pair, its lines as spectcmp --explain
// prints them ("explain: verdict: ...", "explain: summary: ..."); "" for
// every other pair.
std::string explanation_text(const CaseResult& r)
{
    return is_explained(r) ? explanation_lines(r.explanation) : std::string();
}

// The level comparison's lines, as spectcmp --levels prints them
// ("levels: delay ...", "levels: passed"), for a pair that ran one; ""
// for every other pair.
std::string level_comparison_text(const BatchCase& pair, const CaseResult& r)
{
    if (!levels_ran(r)) {
        return std::string();
    }
    LevelsResult levels;
    levels.passed = r.levels_passed;
    levels.kind = r.levels_kind;
    levels.summary = r.levels_summary;
    levels.delay_frames = r.levels_delay_frames;
    levels.delay_ms = r.facts_a.rate > 0 ? 1000.0 * static_cast<double>(r.levels_delay_frames) / r.facts_a.rate : 0;
    levels.gain_db = r.levels_gain_db;
    levels.difference_db = r.levels_difference_db;
    levels.difference_hz = r.levels_difference_hz;
    levels.difference_channel = r.levels_difference_channel;
    levels.difference_time_s = r.levels_difference_time_s;
    levels.share_over = r.levels_share_over;
    LevelsSettings settings = pair.levels;
    settings.tolerance_db = r.levels_tolerance;
    return levels_lines(levels, settings);
}

// The log's last lines, with a note of how many came before them.
std::string tail_text(const CaseResult& r)
{
    std::string text;
    // With 120 lines and 20 events in the tail, 100 came before. With an error event the same tail
    // covers 21 lines, so 121 - 20 - 1 is again 100. The size is cast to a signed type so that the
    // subtraction cannot wrap.
    const std::int64_t before = r.lines - static_cast<std::int64_t>(r.tail.size()) -
                                (r.error_file != 0 ? 1 : 0);  // an error event is two lines
    if (before > 0) {
        text += "[" + std::to_string(before) + " earlier lines not shown]\n";
    }
    for (const TailLine& line : r.tail) {
        text += event_text(line.event);
    }
    return text;
}

void test_case(std::string* out, const std::string& suite_name, const BatchCase& pair, const CaseResult& r)
{
    *out += "  <testcase name=\"" + attribute(pair.name) + "\" classname=\"" + attribute(suite_name) +
            "\" time=\"" + seconds_text(r.seconds) + "\">\n";
    if (r.end == kPairNotRun) {
        *out += "    <skipped message=\"" + attribute(r.message) + "\"/>\n";
    } else if (!is_success(r)) {
        const char* element = is_error(r) ? "error" : "failure";
        *out += std::string("    <") + element + " message=\"" + attribute(failure_message(r)) + "\" type=\"" +
                verdict_word(r) + "\">";
        // The verdict line leads the text where the message is the explanation.
        std::string details =
            (is_explained(r) ? r.message + "\n" : std::string()) + (r.check.empty() ? figures_text(r) : r.check);
        if (r.error_file != 0) {
            details += std::string(details.empty() ? "" : "  ") + "file " + r.error_file + ": " + r.reason;
        }
        append_xml_text(out, visible_lines(details), false);
        *out += std::string("</") + element + ">\n";
    }
    // The facts, then each after a blank line: the explanation, the level
    // comparison's lines (those that the pair has), the log's last lines.
    *out += "    <system-out>";
    append_xml_text(out, facts_text(pair, r), false);
    if (has_output(r)) {
        for (const std::string& part : {explanation_text(r), level_comparison_text(pair, r), tail_text(r)}) {
            if (!part.empty()) {
                *out += '\n';
                append_xml_text(out, visible_lines(part), false);
            }
        }
    }
    *out += "</system-out>\n";
    *out += "  </testcase>\n";
}

}  // namespace

bool write_junit(std::FILE* out, const std::string& suite_name, const std::vector<BatchCase>& cases,
                 const std::vector<std::size_t>& selected, const std::vector<CaseResult>& results,
                 double seconds)
{
    const Totals totals = count_totals(results, 0);
    // This value stays if the time cannot be converted, so the attribute is always a well-formed
    // date. Otherwise it is the current time in UTC.
    char timestamp[32] = "1970-01-01T00:00:00";
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    if (gmtime_r(&now, &utc) != nullptr) {
        std::strftime(timestamp, sizeof timestamp, "%Y-%m-%dT%H:%M:%S", &utc);
    }
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    text += "<testsuite name=\"" + attribute(suite_name) + "\" tests=\"" + std::to_string(totals.pairs) +
            "\" failures=\"" + std::to_string(totals.failed) + "\" errors=\"" + std::to_string(totals.erred) +
            "\" skipped=\"" + std::to_string(totals.not_run) + "\" time=\"" + seconds_text(seconds) + "\" timestamp=\"" + timestamp + "\">\n";
    bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    for (std::size_t i = 0; i < selected.size() && ok; ++i) {
        text.clear();
        // results runs parallel to selected, while cases is indexed through it. The same string is
        // reused for each pair, so it is cleared first.
        test_case(&text, suite_name, cases[selected[i]], results[i]);
        ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    }
    // The closing tag is written only if all before it was. After a failed write the document
    // stays incomplete and the caller gets false.
    ok = ok && std::fputs("</testsuite>\n", out) >= 0;
    return ok && std::fflush(out) == 0 && std::ferror(out) == 0;
}
