#include "batch/shard_results.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "batch/json_value.h"
#include "batch/picture_check.h"
#include "batch/text_escape.h"
#include "tool/drop_search.h"

namespace {

// ---- Writing ----

class ObjectWriter {
public:
    explicit ObjectWriter(std::string* out) : out_(out) { out_->push_back('{'); }
    ~ObjectWriter() { out_->push_back('}'); }
    ObjectWriter(const ObjectWriter&) = delete;
    ObjectWriter& operator=(const ObjectWriter&) = delete;

    std::string* key(const char* name)
    {
        if (out_->back() != '{') {
            out_->push_back(',');
        }
        out_->push_back('"');
        *out_ += name;
        *out_ += "\":";
        return out_;
    }
    void integer(const char* name, long long value) { *key(name) += std::to_string(value); }
    void flag(const char* name, bool value) { *key(name) += value ? "true" : "false"; }
    void real(const char* name, double value) { append_real(key(name), value); }
    void text(const char* name, const std::string& value) { append_text(key(name), value); }

    static void append_real(std::string* out, double value)
    {
        if (!std::isfinite(value)) {
            *out += "null";
            return;
        }
        char digits[40];
        std::snprintf(digits, sizeof digits, "%.17g", value);
        *out += digits;
    }

    static void append_text(std::string* out, const std::string& value)
    {
        if (is_valid_utf8(value)) {
            append_json_string(out, value);
            return;
        }
        *out += "{\"hex\":\"";
        static const char kHex[] = "0123456789abcdef";
        for (const char c : value) {
            const unsigned byte = static_cast<unsigned char>(c);
            out->push_back(kHex[byte >> 4]);
            out->push_back(kHex[byte & 15]);
        }
        *out += "\"}";
    }

private:
    std::string* out_;
};

template <typename T>
void integer_list(std::string* out, const T* values, std::size_t n)
{
    out->push_back('[');
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) {
            out->push_back(',');
        }
        *out += std::to_string(static_cast<long long>(values[i]));
    }
    out->push_back(']');
}

void real_list(std::string* out, const double* values, std::size_t n)
{
    out->push_back('[');
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) {
            out->push_back(',');
        }
        ObjectWriter::append_real(out, values[i]);
    }
    out->push_back(']');
}

void facts_field(ObjectWriter* w, const char* name, const InputFacts& f)
{
    const long long values[4] = {f.format, f.rate, f.channels, static_cast<long long>(f.frames)};
    integer_list(w->key(name), values, 4);
}

void write_explanation(std::string* out, const Explanation& e)
{
    ObjectWriter w(out);
    w.integer("margin", e.margin);
    const int verdict[2] = {e.verdict.outcome, e.verdict.drop};
    integer_list(w.key("verdict"), verdict, 2);
    {
        std::string* at = w.key("calibration");
        at->push_back('[');
        for (int m = 0; m < kMargins; ++m) {
            const int pair[2] = {e.calibration.at[m].outcome, e.calibration.at[m].drop};
            if (m > 0) {
                at->push_back(',');
            }
            integer_list(at, pair, 2);
        }
        at->push_back(']');
    }
    w.integer("calibration_smallest", e.calibration.smallest_passing);
    w.text("calibration_error", e.calibration.error);
    w.integer("smallest_passing", e.smallest_passing);
    w.integer("passing_drop", e.passing_drop);
    w.flag("passes_above", e.passes_above);
    w.text("severity", e.severity);
    w.integer("drop", e.drop);
    w.flag("compared", e.compared);
    w.integer("attempt_end", e.attempt_end);
    w.flag("ended_with_b", e.ended_with_b);
    w.integer("error_input", e.error_input);
    w.text("error_text", e.error_text);
    facts_field(&w, "facts_a", e.facts_a);
    facts_field(&w, "facts_b", e.facts_b);
    w.flag("seconds_known", e.seconds_known);
    w.integer("windows", e.windows);
    w.integer("max_diff", e.max_diff);
    w.integer("first_over", e.first_over);
    w.real("first_over_seconds", e.first_over_seconds);
    w.integer("first_over_a", e.first_over_a);
    w.integer("first_over_b", e.first_over_b);
    w.integer("spans", e.spans);
    w.integer("over_windows", e.over_windows);
    w.real("over_seconds", e.over_seconds);
    {
        std::vector<std::int64_t> ends;
        for (const WindowSpan& span : e.kept_spans) {
            ends.push_back(span.first);
            ends.push_back(span.last);
        }
        integer_list(w.key("kept_spans"), ends.data(), ends.size());
    }
    w.flag("length_after_scores", e.length_after_scores);
    w.text("cause", e.cause);
    const int basis[3] = {e.basis.rate, e.basis.channels, e.basis.per_channel ? 1 : 0};
    integer_list(w.key("basis"), basis, 3);
    integer_list(w.key("counted_a"), e.counted_a, kBins);
    integer_list(w.key("counted_b"), e.counted_b, kBins);
    integer_list(w.key("folded_a"), e.folded_a, kFoldedBins);
    integer_list(w.key("folded_b"), e.folded_b, kFoldedBins);
    w.flag("has_means", e.has_means);
    real_list(w.key("means_a"), e.means_a, kBins);
    real_list(w.key("means_b"), e.means_b, kBins);
    w.text("summary", e.summary);
    w.integer("around_first", e.around.first);
    integer_list(w.key("around_a"), e.around.a.data(), e.around.a.size());
    integer_list(w.key("around_b"), e.around.b.data(), e.around.b.size());
}

void write_result(std::string* out, const CaseResult& r)
{
    ObjectWriter w(out);
    w.integer("end", r.end);
    w.integer("outcome", r.outcome);
    w.flag("expect_fail", r.expect_fail);
    w.integer("status", r.status);
    w.integer("attempts", r.attempts);
    w.integer("drop", r.drop);
    w.flag("compared", r.compared);
    w.integer("max_diff", r.max_diff);
    w.integer("exceeded_block", r.exceeded_block);
    w.flag("opened", r.opened);
    facts_field(&w, "facts_a", r.facts_a);
    facts_field(&w, "facts_b", r.facts_b);
    w.integer("error_file", r.error_file);
    w.text("reason", r.reason);
    w.text("check", r.check);
    w.text("message", r.message);
    w.integer("lines", r.lines);
    {
        std::string* tail = w.key("tail");
        tail->push_back('[');
        for (std::size_t i = 0; i < r.tail.size(); ++i) {
            const TailLine& line = r.tail[(r.tail_start + i) % r.tail.size()];
            if (i > 0) {
                tail->push_back(',');
            }
            const AttemptEvent& e = line.event;
            const long long figures[7] = {e.kind,     e.drop,     e.margin,  e.score_a,
                                          e.score_b,  e.max_diff, static_cast<long long>(e.count)};
            ObjectWriter t(tail);
            integer_list(t.key("event"), figures, 7);
            if (!line.path.empty()) {  // an error's texts; most lines have none
                t.text("path", line.path);
            }
            if (!line.reason.empty()) {
                t.text("reason", line.reason);
            }
        }
        tail->push_back(']');
    }
    w.real("seconds", r.seconds);
    w.text("log_path", r.log_path);
    w.text("log_error", r.log_error);
    {
        std::string* drops = w.key("drops");
        drops->push_back('[');
        for (std::size_t i = 0; i < r.drops.size(); ++i) {
            const DropFigures& d = r.drops[i];
            const long long figures[4] = {d.drop, d.outcome, d.max_diff, static_cast<long long>(d.exceeded_block)};
            if (i > 0) {
                drops->push_back(',');
            }
            integer_list(drops, figures, 4);
        }
        drops->push_back(']');
    }
    if (r.explanation.explained) {
        write_explanation(w.key("explanation"), r.explanation);
    } else {
        *w.key("explanation") += "null";
    }
    w.text("plot_svg", r.plot_svg);
    w.text("around_svg", r.around_svg);
    w.text("shares_svg", r.shares_svg);
    w.text("means_svg", r.means_svg);
}

// ---- Reading ----

// Reads the members of one object; the first one missing or out of range
// is remembered, and every later read is then skipped.
class ObjectReader {
public:
    ObjectReader(const JsonValue& object, std::string* problem) : object_(object), problem_(problem)
    {
        if (object.kind != JsonValue::kObject) {
            fail("", "an object");
        }
    }

    bool ok() const { return problem_->empty(); }

    const JsonValue* member(const char* name, JsonValue::Kind kind, const char* expected)
    {
        if (!ok()) {
            return nullptr;
        }
        const JsonValue* v = object_.find(name);
        if (v == nullptr || v->kind != kind) {
            fail(name, expected);
            return nullptr;
        }
        return v;
    }

    void integer64(const char* name, std::int64_t* out, std::int64_t low = INT64_MIN, std::int64_t high = INT64_MAX)
    {
        const JsonValue* v = member(name, JsonValue::kNumber, "a whole number");
        std::int64_t value = 0;
        if (v != nullptr && (!json_int64(*v, &value) || value < low || value > high)) {
            fail(name, "a whole number in range");
            return;
        }
        if (v != nullptr) {
            *out = value;
        }
    }

    template <typename T>
    void integer(const char* name, T* out, long long low, long long high)
    {
        std::int64_t value = 0;
        integer64(name, &value, low, high);
        if (ok()) {
            *out = static_cast<T>(value);
        }
    }

    void flag(const char* name, bool* out)
    {
        const JsonValue* v = member(name, JsonValue::kBool, "true or false");
        if (v != nullptr) {
            *out = v->boolean;
        }
    }

    // A number of seconds from `low` to kMostSeconds.
    void seconds(const char* name, double* out, double low)
    {
        if (!ok()) {
            return;
        }
        const JsonValue* v = object_.find(name);
        if (v == nullptr || !json_double(*v, out) || !std::isfinite(*out) || *out < low || *out > kMostSeconds) {
            fail(name, "a number of seconds in range");
        }
    }

    // 0, 'A' or 'B': the file of an error.
    void file_letter(const char* name, char* out)
    {
        int letter = 0;
        integer(name, &letter, 0, 127);
        if (ok() && letter != 0 && letter != 'A' && letter != 'B') {
            fail(name, "0, 65 or 66 (no file, file A, file B)");
        }
        if (ok()) {
            *out = static_cast<char>(letter);
        }
    }

    void text(const char* name, std::string* out)
    {
        if (!ok()) {
            return;
        }
        const JsonValue* v = object_.find(name);
        if (v == nullptr || !read_text(*v, out)) {
            fail(name, "a text");
        } else if (out->size() > kMostResultsTextBytes) {
            out->clear();
            fail(name, "a text of at most 1 MiB");
        }
    }

    // A flag that may be left out (then false).
    void optional_flag(const char* name, bool* out)
    {
        if (ok() && object_.find(name) == nullptr) {
            *out = false;
            return;
        }
        flag(name, out);
    }

    // A text that may be left out (then "").
    void optional_text(const char* name, std::string* out)
    {
        if (ok() && object_.find(name) == nullptr) {
            out->clear();
            return;
        }
        text(name, out);
    }

    // An array of exactly `n` whole numbers in [low, high] (any count when n < 0).
    std::vector<std::int64_t> numbers(const char* name, long long n, long long low, long long high)
    {
        std::vector<std::int64_t> values;
        const JsonValue* v = member(name, JsonValue::kArray, "an array");
        if (v == nullptr) {
            return values;
        }
        if (n >= 0 && v->items.size() != static_cast<std::size_t>(n)) {
            fail(name, ("an array of " + std::to_string(n)).c_str());
            return values;
        }
        for (const JsonValue& item : v->items) {
            std::int64_t value = 0;
            if (!json_int64(item, &value) || value < low || value > high) {
                fail(name, "whole numbers in range");
                return {};
            }
            values.push_back(value);
        }
        return values;
    }

    void fail(const char* name, const char* expected)
    {
        if (ok()) {
            *problem_ = *name == '\0' ? std::string("expected ") + expected
                                      : std::string("'") + name + "' is not " + expected;
        }
    }

    static bool read_text(const JsonValue& v, std::string* out)
    {
        if (v.kind == JsonValue::kString) {
            *out = v.text;
            return true;
        }
        const JsonValue* hex = v.kind == JsonValue::kObject ? v.find("hex") : nullptr;
        if (hex == nullptr || hex->kind != JsonValue::kString || hex->text.size() % 2 != 0) {
            return false;
        }
        out->clear();
        for (std::size_t i = 0; i < hex->text.size(); i += 2) {
            const int high = hex_digit(hex->text[i]);
            const int low = hex_digit(hex->text[i + 1]);
            if (high < 0 || low < 0) {
                return false;
            }
            out->push_back(static_cast<char>(high * 16 + low));
        }
        return true;
    }

private:
    static int hex_digit(char c)
    {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    }

    const JsonValue& object_;
    std::string* problem_;
};

// 16 lower-case hexadecimal digits, as manifest_digest writes them.
bool is_digest(const std::string& text)
{
    if (text.size() != 16) {
        return false;
    }
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

constexpr long long kIntLow = INT32_MIN;
constexpr long long kIntHigh = INT32_MAX;

void read_facts(ObjectReader* in, const char* name, InputFacts* f)
{
    const std::vector<std::int64_t> v = in->numbers(name, 4, kIntLow, INT64_MAX);
    if (in->ok() && (v[0] > kIntHigh || v[1] > kIntHigh || v[2] > kIntHigh || v[3] < 0)) {
        in->fail(name, "a format, a rate, a channel count and frames");
    }
    if (in->ok()) {
        f->format = static_cast<int>(v[0]);
        f->rate = static_cast<int>(v[1]);
        f->channels = static_cast<int>(v[2]);
        f->frames = v[3];
    }
}

void read_explanation(const JsonValue& value, Explanation* e, std::string* problem)
{
    ObjectReader in(value, problem);
    in.integer("margin", &e->margin, kIntLow, kIntHigh);
    const std::vector<std::int64_t> verdict = in.numbers("verdict", 2, 0, kLastDrop);
    const JsonValue* calibration = in.member("calibration", JsonValue::kArray, "an array");
    if (calibration != nullptr && calibration->items.size() != static_cast<std::size_t>(kMargins)) {
        in.fail("calibration", "an array of one pair per margin");
    }
    for (int m = 0; in.ok() && m < kMargins; ++m) {
        const JsonValue& pair = calibration->items[static_cast<std::size_t>(m)];
        std::int64_t outcome = -1;
        std::int64_t drop = -1;
        if (pair.kind != JsonValue::kArray || pair.items.size() != 2 || !json_int64(pair.items[0], &outcome) ||
            !json_int64(pair.items[1], &drop) || outcome < 0 || outcome >= kOutcomes || drop < 0 ||
            drop > kLastDrop) {
            in.fail("calibration", "pairs of an outcome and a drop");
            break;
        }
        e->calibration.at[m] = CalibratedMargin{static_cast<Outcome>(outcome), static_cast<int>(drop)};
    }
    in.integer("calibration_smallest", &e->calibration.smallest_passing, kLowestMargin, kHighestMargin + 1);
    std::string calibration_error;
    in.text("calibration_error", &calibration_error);
    if (calibration_error.size() >= sizeof e->calibration.error) {
        in.fail("calibration_error", "a text of fewer than 512 bytes");
    }
    if (in.ok()) {
        e->verdict = CalibratedMargin{static_cast<Outcome>(verdict[0]), static_cast<int>(verdict[1])};
        if (verdict[0] >= kOutcomes) {
            in.fail("verdict", "an outcome and a drop");
        }
        std::memcpy(e->calibration.error, calibration_error.c_str(), calibration_error.size() + 1);
    }
    in.integer("smallest_passing", &e->smallest_passing, kLowestMargin, kHighestMargin + 1);
    in.integer("passing_drop", &e->passing_drop, -1, kLastDrop);
    in.flag("passes_above", &e->passes_above);
    in.text("severity", &e->severity);
    in.integer("drop", &e->drop, 0, kLastDrop);
    in.flag("compared", &e->compared);
    in.integer("attempt_end", &e->attempt_end, 0, kOutcomes - 1);
    in.optional_flag("ended_with_b", &e->ended_with_b);  // absent from the results of builds that never set it
    in.file_letter("error_input", &e->error_input);
    in.text("error_text", &e->error_text);
    read_facts(&in, "facts_a", &e->facts_a);
    read_facts(&in, "facts_b", &e->facts_b);
    in.flag("seconds_known", &e->seconds_known);
    in.integer64("windows", &e->windows, 0);
    in.integer("max_diff", &e->max_diff, kIntLow, kIntHigh);
    in.integer64("first_over", &e->first_over, -1);
    in.seconds("first_over_seconds", &e->first_over_seconds, -1);
    in.integer("first_over_a", &e->first_over_a, kIntLow, kIntHigh);
    in.integer("first_over_b", &e->first_over_b, kIntLow, kIntHigh);
    in.integer64("spans", &e->spans, 0);
    in.integer64("over_windows", &e->over_windows, 0);
    in.seconds("over_seconds", &e->over_seconds, 0);
    const std::vector<std::int64_t> ends = in.numbers("kept_spans", -1, 0, INT64_MAX);
    if (ends.size() % 2 != 0 || ends.size() > 2 * static_cast<std::size_t>(kKeptSpans)) {
        in.fail("kept_spans", "pairs of blocks, at most 100");
    }
    for (std::size_t i = 0; in.ok() && i < ends.size(); i += 2) {
        if (ends[i] > ends[i + 1] || ends[i + 1] == INT64_MAX) {
            in.fail("kept_spans", "spans of a first and a last block");
        }
    }
    e->kept_spans.clear();
    for (std::size_t i = 0; in.ok() && i < ends.size(); i += 2) {
        e->kept_spans.push_back(WindowSpan{ends[i], ends[i + 1]});
    }
    in.flag("length_after_scores", &e->length_after_scores);
    in.text("cause", &e->cause);
    // The basis as bin_basis makes it (the bins' names divide by its channels).
    const std::vector<std::int64_t> basis = in.numbers("basis", 3, 0, kIntHigh);
    if (in.ok()) {
        e->basis = bin_basis(static_cast<int>(basis[0]), static_cast<int>(basis[1]));
        if (e->basis.rate != basis[0] || e->basis.channels != basis[1] || e->basis.per_channel != (basis[2] != 0)) {
            in.fail("basis", "a rate, a channel count of 1 or more, and whether it divides 32");
        }
    }
    const std::vector<std::int64_t> lists[4] = {
        in.numbers("counted_a", kBins, 0, INT64_MAX), in.numbers("counted_b", kBins, 0, INT64_MAX),
        in.numbers("folded_a", kFoldedBins, 0, INT64_MAX), in.numbers("folded_b", kFoldedBins, 0, INT64_MAX)};
    if (in.ok()) {
        std::copy(lists[0].begin(), lists[0].end(), e->counted_a);
        std::copy(lists[1].begin(), lists[1].end(), e->counted_b);
        std::copy(lists[2].begin(), lists[2].end(), e->folded_a);
        std::copy(lists[3].begin(), lists[3].end(), e->folded_b);
    }
    in.flag("has_means", &e->has_means);
    for (const char* name : {"means_a", "means_b"}) {
        const JsonValue* means = in.member(name, JsonValue::kArray, "an array");
        if (means != nullptr && means->items.size() != static_cast<std::size_t>(kBins)) {
            in.fail(name, "an array of 32");
        }
        double* out = name[6] == 'a' ? e->means_a : e->means_b;
        for (int j = 0; in.ok() && j < kBins; ++j) {
            const JsonValue& item = means->items[static_cast<std::size_t>(j)];
            if (!json_double(item, &out[j]) || !std::isfinite(out[j])) {
                in.fail(name, "finite numbers");
            }
        }
    }
    in.text("summary", &e->summary);
    in.integer64("around_first", &e->around.first, -1);
    const std::vector<std::int64_t> around_a = in.numbers("around_a", -1, 0, 255);
    const std::vector<std::int64_t> around_b = in.numbers("around_b", -1, 0, 255);
    if (around_a.size() != around_b.size() || around_a.size() > 2 * static_cast<std::size_t>(kMostAround) + 1) {
        in.fail("around_b", "as many scores as around_a");
    }
    if (in.ok()) {
        e->around.a.assign(around_a.begin(), around_a.end());
        e->around.b.assign(around_b.begin(), around_b.end());
        e->explained = true;
    }
}

void read_result(const JsonValue& value, CaseResult* r, std::string* problem)
{
    ObjectReader in(value, problem);
    in.integer("end", &r->end, kPairDecided, kPairNotRun);
    in.integer("outcome", &r->outcome, 0, kOutcomes - 1);
    in.flag("expect_fail", &r->expect_fail);
    in.integer("status", &r->status, 0, 255);
    in.integer("attempts", &r->attempts, 0, kLastDrop + 1);
    in.integer("drop", &r->drop, 0, kLastDrop);
    in.flag("compared", &r->compared);
    in.integer("max_diff", &r->max_diff, kIntLow, kIntHigh);
    in.integer64("exceeded_block", &r->exceeded_block, -1);
    in.flag("opened", &r->opened);
    read_facts(&in, "facts_a", &r->facts_a);
    read_facts(&in, "facts_b", &r->facts_b);
    in.file_letter("error_file", &r->error_file);
    in.text("reason", &r->reason);
    in.text("check", &r->check);
    in.text("message", &r->message);
    in.integer64("lines", &r->lines, 0);
    const JsonValue* tail = in.member("tail", JsonValue::kArray, "an array");
    if (tail != nullptr && tail->items.size() > kTailLines) {
        in.fail("tail", "at most 40 lines");
    }
    r->tail.clear();
    r->tail_start = 0;
    for (std::size_t i = 0; in.ok() && i < tail->items.size(); ++i) {
        ObjectReader line_in(tail->items[i], problem);
        const std::vector<std::int64_t> f = line_in.numbers("event", 7, INT32_MIN, INT64_MAX);
        TailLine line;
        line_in.optional_text("path", &line.path);
        line_in.optional_text("reason", &line.reason);
        if (!line_in.ok()) {
            break;
        }
        for (int k = 0; k < 6; ++k) {
            if (f[k] > INT32_MAX) {
                line_in.fail("event", "whole numbers in range");
            }
        }
        if (f[0] < kEventChecking || f[0] > kEventMismatched || f[1] < 0 || f[1] > kLastDrop) {
            line_in.fail("event", "an event of a drop");
        }
        if (!line_in.ok()) {
            break;
        }
        AttemptEvent& e = line.event;
        e = AttemptEvent{};
        e.kind = static_cast<AttemptEventKind>(f[0]);
        e.drop = static_cast<int>(f[1]);
        e.margin = static_cast<int>(f[2]);
        e.score_a = static_cast<int>(f[3]);
        e.score_b = static_cast<int>(f[4]);
        e.max_diff = static_cast<int>(f[5]);
        e.count = f[6];
        r->tail.push_back(std::move(line));
    }
    point_tail_at_texts(&r->tail);
    in.seconds("seconds", &r->seconds, 0);
    in.text("log_path", &r->log_path);
    in.text("log_error", &r->log_error);
    const JsonValue* drops = in.member("drops", JsonValue::kArray, "an array");
    if (drops != nullptr && drops->items.size() > static_cast<std::size_t>(kLastDrop + 1)) {
        in.fail("drops", "at most 10 attempts");
    }
    r->drops.clear();
    for (std::size_t i = 0; in.ok() && i < drops->items.size(); ++i) {
        const JsonValue& d = drops->items[i];
        std::int64_t f[4] = {};
        bool good = d.kind == JsonValue::kArray && d.items.size() == 4;
        for (std::size_t k = 0; good && k < 4; ++k) {
            good = json_int64(d.items[k], &f[k]);
        }
        good = good && f[0] >= 0 && f[0] <= kLastDrop && f[1] >= 0 && f[1] < kOutcomes && f[2] >= kIntLow &&
               f[2] <= kIntHigh && f[3] >= -1;
        if (!good) {
            in.fail("drops", "attempts of a drop, an outcome, max_diff and a block");
            break;
        }
        r->drops.push_back(DropFigures{static_cast<int>(f[0]), static_cast<Outcome>(f[1]), static_cast<int>(f[2]),
                                       f[3]});
    }
    if (in.ok()) {
        const JsonValue* explanation = value.find("explanation");
        if (explanation == nullptr) {
            in.fail("explanation", "an object or null");
        } else if (explanation->kind != JsonValue::kNull) {
            read_explanation(*explanation, &r->explanation, problem);
        }
    }
    const struct {
        const char* name;
        std::string* svg;
    } pictures[] = {{"plot_svg", &r->plot_svg},
                    {"around_svg", &r->around_svg},
                    {"shares_svg", &r->shares_svg},
                    {"means_svg", &r->means_svg}};
    for (const auto& picture : pictures) {
        in.text(picture.name, picture.svg);
        std::string why;
        if (in.ok() && !is_plain_picture(*picture.svg, &why)) {
            in.fail(picture.name, ("a picture as spectcmp-batch draws them: " + why).c_str());
        }
    }
}

bool read_run(const JsonValue& value, ShardRun* run, std::string* problem)
{
    ObjectReader in(value, problem);
    int version = 0;
    in.integer("spectcmp_batch_results", &version, 0, kIntHigh);
    if (in.ok() && version != kShardResultsVersion && version != 1) {
        *problem = "written in version " + std::to_string(version) + " of the format, not " +
                   std::to_string(kShardResultsVersion);
        return false;
    }
    run->version = version;
    const JsonValue* digest = value.find("manifest");
    if (in.ok() && digest != nullptr && digest->kind == JsonValue::kNull) {
        run->digest.clear();
    } else if (in.ok() && (digest == nullptr || digest->kind != JsonValue::kString || !is_digest(digest->text))) {
        in.fail("manifest", "a digest of 16 digits or null");
    } else if (in.ok()) {
        run->digest = digest->text;
    }
    std::int64_t pairs = 0;
    in.integer64("pairs", &pairs, 1);
    run->pairs = static_cast<std::size_t>(pairs);
    const std::vector<std::int64_t> shard = in.numbers("shard", 2, 0, kIntHigh);
    if (in.ok() && (shard[1] < 1 || shard[0] >= shard[1])) {
        in.fail("shard", "K and N with 0 <= K < N");
    }
    if (in.ok()) {
        run->shard = Shard{static_cast<int>(shard[0]), static_cast<int>(shard[1])};
    }
    in.seconds("seconds", &run->seconds, 0);
    in.integer("jobs", &run->jobs, 0, kMostJobs);
    in.flag("strict", &run->strict);
    const JsonValue* tolerance = value.find("length_tolerance_ns");
    run->check_length = tolerance != nullptr && tolerance->kind != JsonValue::kNull;
    if (in.ok() && (tolerance == nullptr || (run->check_length && (!json_int64(*tolerance, &run->tolerance_ns) ||
                                                                   run->tolerance_ns < 0 ||
                                                                   run->tolerance_ns > kMostToleranceNs)))) {
        in.fail("length_tolerance_ns", "a whole number of nanoseconds as --length-tolerance takes, or null");
    }
    // Version 1 names no run and no signal.
    run->run_id.clear();
    run->signal = 0;
    if (version >= 2) {
        const JsonValue* id = value.find("run");
        if (in.ok() && (id == nullptr || (id->kind != JsonValue::kNull &&
                                          (id->kind != JsonValue::kString || !valid_run_id(id->text))))) {
            in.fail("run", "a run's identity or null");
        } else if (in.ok() && id->kind == JsonValue::kString) {
            run->run_id = id->text;
        }
        in.integer("signal", &run->signal, 0, 64);
    }
    return in.ok();
}

}  // namespace

std::string shard_results_head(const ShardRun& run)
{
    std::string text;
    {
        ObjectWriter w(&text);
        w.integer("spectcmp_batch_results", kShardResultsVersion);
        if (run.digest.empty()) {
            *w.key("manifest") += "null";
        } else {
            w.text("manifest", run.digest);
        }
        w.integer("pairs", static_cast<long long>(run.pairs));
        const int shard[2] = {run.shard.index, run.shard.count};
        integer_list(w.key("shard"), shard, 2);
        w.real("seconds", run.seconds);
        w.integer("jobs", run.jobs);
        w.flag("strict", run.strict);
        if (run.check_length) {
            w.integer("length_tolerance_ns", run.tolerance_ns);
        } else {
            *w.key("length_tolerance_ns") += "null";
        }
        if (run.run_id.empty()) {
            *w.key("run") += "null";
        } else {
            w.text("run", run.run_id);
        }
        w.integer("signal", run.signal);
    }
    text.push_back('\n');
    return text;
}

std::string shard_result_line(std::size_t position, const CaseResult& result)
{
    std::string text;
    {
        ObjectWriter w(&text);
        w.integer("position", static_cast<long long>(position));
        write_result(w.key("result"), result);
    }
    text.push_back('\n');
    return text;
}

namespace {

// One line of the file, without its line break: the run (line 1) or a
// pair, added to `pairs` and given to `each` (when there is one).
bool read_results_line(std::size_t line, const std::string& text, ShardRun* run, std::vector<ShardPair>* pairs,
                       const std::function<void(ShardPair*)>& each, std::string* error)
{
    JsonValue value;
    std::string problem;
    if (text.size() > kMostResultsLineBytes) {
        *error = "line " + std::to_string(line) + ": longer than 4 MiB";
        return false;
    }
    if (!parse_json(text, &value, &problem, kMostResultsLineValues)) {
        *error = "line " + std::to_string(line) + ": " + problem;
        return false;
    }
    if (line == 1) {
        if (!read_run(value, run, &problem)) {
            *error = "line 1: " + problem;
            return false;
        }
        return true;
    }
    ShardPair pair{0, CaseResult{}};
    ObjectReader in(value, &problem);
    std::int64_t position = 0;
    in.integer64("position", &position, 0, static_cast<std::int64_t>(run->pairs) - 1);
    const JsonValue* result = in.member("result", JsonValue::kObject, "an object");
    if (result != nullptr) {
        read_result(*result, &pair.result, &problem);
    }
    if (!problem.empty()) {
        *error = "line " + std::to_string(line) + ": " + problem;
        return false;
    }
    pair.position = static_cast<std::size_t>(position);
    pairs->push_back(std::move(pair));
    if (each) {
        each(&pairs->back());
    }
    return true;
}

// The lines a file of `run` may have: the first, and one per pair of the
// suite (its shard's, and a few more, which the merge names when they are
// pairs twice or of another shard).
std::size_t most_lines(const ShardRun& run) { return 1 + run.pairs; }

}  // namespace

bool read_shard_results_file(int fd, ShardRun* run, std::vector<ShardPair>* pairs,
                             const std::function<void(ShardPair*)>& each, std::string* error)
{
    pairs->clear();
    std::string line_text;
    std::size_t line = 1;
    std::vector<char> buffer(std::size_t{1} << 16);
    for (;;) {
        const ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            *error = std::string("cannot read it: ") + std::strerror(errno);
            return false;
        }
        if (got == 0) {
            break;
        }
        const char* at = buffer.data();
        const char* const end = at + got;
        while (at < end) {
            const char* const brk = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
            const char* const stop = brk == nullptr ? end : brk;
            if (line_text.size() + static_cast<std::size_t>(stop - at) > kMostResultsLineBytes) {
                *error = "line " + std::to_string(line) + ": longer than 4 MiB";
                return false;
            }
            line_text.append(at, stop);
            if (brk == nullptr) {
                break;
            }
            if (line > 1 && line > most_lines(*run)) {
                *error = "line " + std::to_string(line) + ": more lines than its suite has pairs";
                return false;
            }
            if (!read_results_line(line, line_text, run, pairs, each, error)) {
                return false;
            }
            std::string().swap(line_text);  // a line of pictures is not kept for the next
            ++line;
            at = brk + 1;
        }
    }
    if (!line_text.empty()) {
        *error = "line " + std::to_string(line) + ": cut short (no line break at its end)";
        return false;
    }
    if (line == 1) {
        *error = "empty";
        return false;
    }
    return true;
}
