#include "batch/json_report.h"

#include <cinttypes>

#include <sndfile.h>

#include "batch/text_escape.h"

namespace {

void key(std::string* out, const char* name)
{
    if (out->back() != '{') {
        out->push_back(',');
    }
    out->push_back('"');
    *out += name;
    *out += "\":";
}

// Every text as the lines show it (visible_text): two names that differ,
// even in bytes that are not UTF-8, are two strings.
void string_field(std::string* out, const char* name, const std::string& value)
{
    key(out, name);
    append_json_string(out, visible_text(value));
}

void number_field(std::string* out, const char* name, long long value)
{
    key(out, name);
    *out += std::to_string(value);
}

void real_field(std::string* out, const char* name, double value)
{
    key(out, name);
    char text[48];
    std::snprintf(text, sizeof text, "%.6f", value);
    *out += text;
}

void null_field(std::string* out, const char* name)
{
    key(out, name);
    *out += "null";
}

void bool_field(std::string* out, const char* name, bool value)
{
    key(out, name);
    *out += value ? "true" : "false";
}


void real_or_null(std::string* out, const char* name, bool known, double value)
{
    if (known) {
        real_field(out, name, value);
    } else {
        null_field(out, name);
    }
}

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

void number_list(std::string* out, const char* name, const double* values, int n, const char* format)
{
    key(out, name);
    *out += "[";
    for (int i = 0; i < n; ++i) {
        char text[48];
        std::snprintf(text, sizeof text, format, values[i]);
        *out += (i > 0 ? "," : "") + std::string(text);
    }
    *out += "]";
}

// A bin's facts: its frequency (Hz, or a fraction of the rate), the mix of
// the channels, and how often it counted in each file.
void bin_fields(std::string* out, const Explanation& e, int bin, std::int64_t a, std::int64_t b)
{
    if (e.basis.rate > 0) {
        real_field(out, "hz", bin_frequency(e.basis, bin));
    } else {
        null_field(out, "hz");
    }
    const std::string mix = bin_mix_text(e.basis, bin);
    if (mix.empty()) {
        null_field(out, "mix");
    } else {
        string_field(out, "mix", mix);
    }
    number_field(out, "windows_a", a);
    number_field(out, "windows_b", b);
    real_field(out, "share_a", explained_share(e, a));
    real_field(out, "share_b", explained_share(e, b));
}

// The explanation of a failing pair: every field (tool/explain.h).
void explanation_object(std::string* out, const Explanation& e)
{
    key(out, "explanation");
    *out += "{";
    number_field(out, "margin", e.margin);
    string_field(out, "severity", e.severity);
    string_field(out, "summary", e.summary);
    if (e.cause.empty()) {
        null_field(out, "cause");
    } else {
        string_field(out, "cause", e.cause);
    }
    const bool passes = e.smallest_passing <= kHighestMargin;
    if (passes) {
        number_field(out, "smallest_passing", e.smallest_passing);
        number_field(out, "passing_drop", e.passing_drop);
        null_field(out, "why");
    } else {
        null_field(out, "smallest_passing");
        null_field(out, "passing_drop");
        string_field(out, "why", why_no_margin(e.calibration));
    }
    bool_field(out, "passes_above", e.passes_above);
    key(out, "passing");
    *out += "[";
    const std::vector<PassingRange> ranges = passing_ranges(e.calibration);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        *out += (i > 0 ? ",{" : "{");
        number_field(out, "from", ranges[i].from);
        number_field(out, "to", ranges[i].to);
        number_field(out, "drop", ranges[i].drop);
        *out += "}";
    }
    *out += "]";
    bool_field(out, "length_after_scores", e.length_after_scores);
    number_field(out, "drop", e.drop);
    string_field(out, "attempt_end", attempt_end_word(e.attempt_end, e.ended_with_b));
    number_field(out, "windows", e.windows);
    number_field(out, "max_diff", e.max_diff);
    key(out, "first_over");
    if (e.first_over >= 0) {
        *out += "{";
        number_field(out, "block", e.first_over);
        real_or_null(out, "seconds", e.seconds_known, e.first_over_seconds);
        number_field(out, "score_a", e.first_over_a);
        number_field(out, "score_b", e.first_over_b);
        *out += "}";
    } else {
        *out += "null";
    }
    key(out, "spans");
    *out += "{";
    number_field(out, "count", e.spans);
    number_field(out, "windows", e.over_windows);
    real_or_null(out, "seconds", e.seconds_known, e.over_seconds);
    key(out, "kept");
    *out += "[";
    for (std::size_t i = 0; i < e.kept_spans.size(); ++i) {
        const WindowSpan& span = e.kept_spans[i];
        *out += (i > 0 ? ",{" : "{");
        number_field(out, "first_block", span.first);
        number_field(out, "last_block", span.last);
        real_or_null(out, "from_seconds", e.seconds_known, explained_seconds(e, span.first));
        real_or_null(out, "to_seconds", e.seconds_known, explained_seconds(e, span.last + 1));
        *out += "}";
    }
    *out += "]}";
    key(out, "frequencies");
    *out += "{";
    number_field(out, "rate", e.basis.rate);
    number_field(out, "channels", e.basis.channels);
    bool_field(out, "per_channel", e.basis.per_channel);
    string_field(out, "basis", bin_basis_text(e.basis));
    *out += "}";
    key(out, "bins");
    *out += "[";
    for (int j = 0; j < kBins; ++j) {
        *out += (j > 0 ? ",{" : "{");
        number_field(out, "bin", j);
        bin_fields(out, e, j, e.counted_a[j], e.counted_b[j]);
        *out += "}";
    }
    *out += "]";
    key(out, "folded");
    *out += "[";
    for (int j = 0; j < kFoldedBins; ++j) {
        *out += (j > 0 ? ",{" : "{");
        string_field(out, "bins", folded_bin_name(j));
        bin_fields(out, e, j, e.folded_a[j], e.folded_b[j]);
        *out += "}";
    }
    *out += "]";
    key(out, "means");
    if (e.has_means) {
        *out += "{";
        number_field(out, "block", e.first_over);
        number_list(out, "a", e.means_a, kBins, "%.6f");
        number_list(out, "b", e.means_b, kBins, "%.6f");
        *out += "}";
    } else {
        *out += "null";
    }
    *out += "}";
}

void file_object(std::string* out, const char* name, const std::string& path, bool known, const InputFacts& facts)
{
    key(out, name);
    *out += "{";
    string_field(out, "path", path);
    if (!known) {
        for (const char* field : {"format", "container", "encoding", "rate", "channels", "frames", "seconds"}) {
            null_field(out, field);
        }
        *out += "}";
        return;
    }
    char format[16];
    std::snprintf(format, sizeof format, "0x%06x", static_cast<unsigned>(facts.format));
    string_field(out, "format", format);
    string_field(out, "container", format_name(facts.format & SF_FORMAT_TYPEMASK));
    string_field(out, "encoding", format_name(facts.format & SF_FORMAT_SUBMASK));
    number_field(out, "rate", facts.rate);
    number_field(out, "channels", facts.channels);
    number_field(out, "frames", facts.frames);
    if (facts.rate > 0) {
        real_field(out, "seconds", static_cast<double>(facts.frames) / facts.rate);
    } else {
        null_field(out, "seconds");
    }
    *out += "}";
}

std::string pair_object(std::size_t index, const BatchCase& pair, const CaseResult& r)
{
    std::string out = "{";
    number_field(&out, "index", static_cast<long long>(index));
    if (pair.line > 0) {
        number_field(&out, "line", pair.line);
    } else {
        null_field(&out, "line");
    }
    string_field(&out, "name", pair.name);
    number_field(&out, "margin", pair.margin);
    string_field(&out, "verdict", verdict_word(r));
    string_field(&out, "expect", pair.expect_fail ? "fail" : "pass");
    if (r.end != kPairNotRun) {
        number_field(&out, "status", r.status);
    } else {
        null_field(&out, "status");
    }
    string_field(&out, "message", r.message);
    const bool ran = was_run(r);
    number_field(&out, "attempts", r.attempts);
    if (ran) {
        number_field(&out, "drop", r.drop);
    } else {
        null_field(&out, "drop");
    }
    if (r.compared) {
        number_field(&out, "max_diff", r.max_diff);
    } else {
        null_field(&out, "max_diff");
    }
    if (r.exceeded_block >= 0) {
        number_field(&out, "exceeded_block", r.exceeded_block);
        real_field(&out, "exceeded_seconds", exceeded_seconds(r));
    } else {
        null_field(&out, "exceeded_block");
        null_field(&out, "exceeded_seconds");
    }
    bool_field(&out, "rate_differs", rate_differs(r));
    bool_field(&out, "channels_differ", channels_differ(r));
    bool_field(&out, "mismatch", is_mismatched(r));
    if (r.error_file != 0) {
        string_field(&out, "error_file", std::string(1, r.error_file));
        string_field(&out, "error", r.reason);
    } else {
        null_field(&out, "error_file");
        null_field(&out, "error");
    }
    number_field(&out, "lines", r.lines);
    real_field(&out, "seconds", r.seconds);
    if (!r.log_path.empty()) {
        string_field(&out, "log", r.log_path);
    } else {
        null_field(&out, "log");
    }
    file_object(&out, "file_a", pair.path_a, r.opened, r.facts_a);
    file_object(&out, "file_b", pair.path_b, r.opened, r.facts_b);
    if (is_explained(r)) {
        explanation_object(&out, r.explanation);
    } else {
        null_field(&out, "explanation");
    }
    return out + "}\n";
}

}  // namespace

bool write_json_lines(std::FILE* out, const std::vector<BatchCase>& cases, const std::vector<std::size_t>& selected,
                      const std::vector<CaseResult>& results)
{
    bool ok = true;
    for (std::size_t i = 0; i < selected.size() && ok; ++i) {
        const std::string line = pair_object(selected[i], cases[selected[i]], results[i]);
        ok = std::fwrite(line.data(), 1, line.size(), out) == line.size();
    }
    return ok && std::fflush(out) == 0 && std::ferror(out) == 0;
}
