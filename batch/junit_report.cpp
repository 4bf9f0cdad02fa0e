/*
 * Writes the results as a JUnit XML document: one testsuite element with a testcase for each
 * selected pair. write_junit counts the totals first, because they are attributes of the opening
 * tag, then has test_case build each element in memory and writes them one by one. Within a
 * testcase the order is properties, then failure or error, then the tail of the log. Text from the
 * run is escaped as it is appended, so the helpers take it raw.
 */
#include "batch/junit_report.h"

#include <cinttypes>
#include <ctime>

#include "batch/pair_line.h"
#include "batch/text_escape.h"

namespace {

// Escapes text for use between quotes, which the caller writes. Body text goes to append_xml_text
// with false instead.
std::string attribute(const std::string& text)
{
    std::string out;
    append_xml_text(&out, text, true);
    return out;
}

std::string seconds_text(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// The value is escaped here but the name is not, so pass literals free of XML characters.
void property(std::string* out, const char* name, const std::string& value)
{
    *out += "      <property name=\"";
    *out += name;
    *out += "\" value=\"" + attribute(value) + "\"/>\n";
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

// Figures that do not apply are left out. Those prefixed "explained_" belong to the attempt the
// explanation describes and stand beside the pair's own "drop" and "max_diff", which may come from
// another attempt.
void explanation_properties(std::string* out, const Explanation& e)
{
    property(out, "severity", e.severity);
    if (e.smallest_passing <= kHighestMargin) {
        property(out, "smallest_passing_margin", std::to_string(e.smallest_passing));
        property(out, "passing_drop", std::to_string(e.passing_drop));
    }
    property(out, "summary", e.summary);
    if (!e.cause.empty()) {
        property(out, "cause", e.cause);
    }
    property(out, "explained_drop", std::to_string(e.drop));
    property(out, "explained_max_diff", std::to_string(e.max_diff));
    if (e.first_over >= 0) {
        property(out, "first_over_block", std::to_string(e.first_over));
        if (e.seconds_known) {
            property(out, "first_over_seconds", decimals(e.first_over_seconds, 6));
        }
    }
    property(out, "spans_over_margin", std::to_string(e.spans));
    property(out, "windows_over_margin", std::to_string(e.over_windows));
    if (e.seconds_known) {
        property(out, "seconds_over_margin", decimals(e.over_seconds, 6));
    }
}

void properties(std::string* out, const CaseResult& r)
{
    // A pair that was neither compared nor failed by a check gets no properties element at all,
    // not an empty one.
    if (!has_output(r)) {
        return;
    }
    *out += "    <properties>\n";
    property(out, "verdict", verdict_word(r));
    if (r.expect_fail) {
        property(out, "expect", "fail");
    }
    // A pair that a check failed has the check's text in place of a drop. Past the test at the
    // top, an empty check means the pair was run, so its drop has a meaning.
    if (!r.check.empty()) {
        property(out, "check", r.check);
    } else {
        property(out, "drop", std::to_string(r.drop));
    }
    if (r.compared) {
        property(out, "max_diff", std::to_string(r.max_diff));
    }
    if (r.exceeded_block >= 0) {
        property(out, "exceeded_block", std::to_string(r.exceeded_block));
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.6f", exceeded_seconds(r));
        property(out, "exceeded_seconds", seconds);
    }
    const std::string mismatch = mismatch_text(r);
    if (!mismatch.empty()) {
        property(out, "mismatch", mismatch);
    }
    if (is_explained(r)) {
        explanation_properties(out, r.explanation);
    }
    *out += "    </properties>\n";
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
    // Gives "summary; severity", with "; cause" added when there is one.
    return e.summary + "; " + e.severity + (e.cause.empty() ? "" : "; " + e.cause);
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
    // Closes the element here, since a skipped pair has no verdict or log to add.
    if (r.end == kPairNotRun) {
        *out += "    <skipped message=\"" + attribute(r.message) + "\"/>\n  </testcase>\n";
        return;
    }
    properties(out, r);
    if (!is_success(r)) {
        // JUnit readers count errors and failures apart, so the element must agree with the totals
        // in the opening tag.
        const char* element = is_error(r) ? "error" : "failure";
        *out += std::string("    <") + element + " message=\"" + attribute(failure_message(r)) + "\" type=\"" +
                verdict_word(r) + "\">";
        // The verdict line leads the text where the message is the explanation.
        std::string details =
            (is_explained(r) ? r.message + "\n" : std::string()) + (r.check.empty() ? figures_text(r) : r.check);
        if (r.error_file != 0) {
            // The two spaces part the file's reason from the text before it, and are dropped when
            // it stands alone.
            details += std::string(details.empty() ? "" : "  ") + "file " + r.error_file + ": " + r.reason;
        }
        append_xml_text(out, details, false);
        *out += std::string("</") + element + ">\n";
    }
    if (has_output(r)) {
        *out += "    <system-out>";
        append_xml_text(out, tail_text(r), false);
        *out += "</system-out>\n";
    }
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
