#include "batch/shard_results.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "batch/json_value.h"
#include "batch/json_writer.h"
#include "batch/picture_check.h"
#include "batch/result_fields.h"
#include "batch/text_escape.h"
#include "tool/drop_search.h"

namespace {

// The members of a result and its explanation by their names in
// results.jsonl (batch/result_fields.h, tool/result_fields.h).
using F = ExplanationField;
using R = CaseResultField;
constexpr const char* key_of(F f) { return result_field(f).results; }
constexpr const char* result_key(R f) { return result_field(f).results; }

// ---- Writing ----

// Every text as its bytes, every real as it was (batch/json_writer.h).
using Writer = JsonWriter;
constexpr Writer::Texts kTexts = JsonWriter::kExact;

// Packs the facts into an array of four, in the order format, rate, channels, frames. The names
// are not stored, so read_facts depends on this order: format 1, rate 44100, 2 channels and 88200
// frames become [1,44100,2,88200].
void facts_field(Writer& w, const char* name, const InputFacts& f)
{
    const long long values[4] = {f.format, f.rate, f.channels, static_cast<long long>(f.frames)};
    w.key(name).integers(values, 4);
}

// Writes the explanation as one object. The caller has already written the key it belongs to, as
// write_result does by passing w.key(...). Most keys come from the shared table; the few spelled
// out here, such as "calibration_smallest" and "around_a", are spelled again in read_explanation,
// and the two places must change together.
void write_explanation(Writer& w, const Explanation& e)
{
    w.begin_object();
    w.integer(key_of(F::margin), e.margin);
    const int verdict[2] = {e.verdict.outcome, e.verdict.drop};
    w.key(key_of(F::verdict)).integers(verdict, 2);
    // One [outcome, drop] pair per margin, in index order. The margin itself is not written: the
    // reader takes a pair's place in the array as its index, so no entry may be skipped.
    w.key(key_of(F::calibration)).begin_array();
    for (int m = 0; m < kMargins; ++m) {
        const int pair[2] = {e.calibration.at[m].outcome, e.calibration.at[m].drop};
        w.integers(pair, 2);
    }
    w.end_array();
    w.integer("calibration_smallest", e.calibration.smallest_passing);
    w.text("calibration_error", e.calibration.error);
    w.integer(key_of(F::smallest_passing), e.smallest_passing);
    w.integer(key_of(F::passing_drop), e.passing_drop);
    w.flag(key_of(F::passes_above), e.passes_above);
    w.text(key_of(F::severity), e.severity);
    w.integer(key_of(F::drop), e.drop);
    w.flag(key_of(F::compared), e.compared);
    w.integer(key_of(F::attempt_end), e.attempt_end);
    w.flag(key_of(F::ended_with_b), e.ended_with_b);
    w.integer(key_of(F::error_input), e.error_input);
    w.text(key_of(F::error_text), e.error_text);
    facts_field(w, key_of(F::facts_a), e.facts_a);
    facts_field(w, key_of(F::facts_b), e.facts_b);
    w.flag(key_of(F::seconds_known), e.seconds_known);
    w.integer(key_of(F::windows), e.windows);
    w.integer(key_of(F::max_diff), e.max_diff);
    w.integer(key_of(F::first_over), e.first_over);
    w.exact(key_of(F::first_over_seconds), e.first_over_seconds);
    w.integer(key_of(F::first_over_a), e.first_over_a);
    w.integer(key_of(F::first_over_b), e.first_over_b);
    w.integer(key_of(F::spans), e.spans);
    w.integer(key_of(F::over_windows), e.over_windows);
    w.exact(key_of(F::over_seconds), e.over_seconds);
    {
        // Flattens the spans into one list of first and last blocks: spans 3 to 5 and 9 to 9
        // become [3,5,9,9]. The reader therefore insists on an even count.
        std::vector<std::int64_t> ends;
        for (const WindowSpan& span : e.kept_spans) {
            ends.push_back(span.first);
            ends.push_back(span.last);
        }
        w.key(key_of(F::kept_spans)).integers(ends.data(), ends.size());
    }
    w.flag(key_of(F::length_after_scores), e.length_after_scores);
    w.text(key_of(F::cause), e.cause);
    // per_channel goes out as 1 or 0 to fit in the array of numbers. The reader does not take it
    // over; it works the basis out again and compares.
    const int basis[3] = {e.basis.rate, e.basis.channels, e.basis.per_channel ? 1 : 0};
    w.key(key_of(F::basis)).integers(basis, 3);
    w.key(key_of(F::counted_a)).integers(e.counted_a, kBins);
    w.key(key_of(F::counted_b)).integers(e.counted_b, kBins);
    w.key(key_of(F::folded_a)).integers(e.folded_a, kFoldedBins);
    w.key(key_of(F::folded_b)).integers(e.folded_b, kFoldedBins);
    w.flag(key_of(F::has_means), e.has_means);
    w.key(key_of(F::means_a)).begin_array();
    for (const double mean : e.means_a) {
        w.exact(mean);
    }
    w.end_array();
    w.key(key_of(F::means_b)).begin_array();
    for (const double mean : e.means_b) {
        w.exact(mean);
    }
    w.end_array();
    w.text(key_of(F::summary), e.summary);
    w.integer(key_of(F::around), e.around.first);
    w.key("around_a").integers(e.around.a.data(), e.around.a.size());
    w.key("around_b").integers(e.around.b.data(), e.around.b.size());
    w.end_object();
}

// Writes the result object as the value of a key the caller has just written. Members that
// read_result requires have to be written here even when they hold nothing, as null, an empty
// array or an empty text; just the few it treats as optional may be left out.
void write_result(Writer& w, const CaseResult& r)
{
    w.begin_object();
    w.integer(result_key(R::end), r.end);
    w.integer(result_key(R::outcome), r.outcome);
    w.flag(result_key(R::expect_fail), r.expect_fail);
    w.integer(result_key(R::status), r.status);
    w.integer(result_key(R::attempts), r.attempts);
    w.integer(result_key(R::drop), r.drop);
    w.flag(result_key(R::compared), r.compared);
    w.integer(result_key(R::max_diff), r.max_diff);
    w.integer(result_key(R::exceeded_block), r.exceeded_block);
    w.integer(result_key(R::exceeded_drop), r.exceeded_drop);
    w.flag(result_key(R::opened), r.opened);
    facts_field(w, result_key(R::facts_a), r.facts_a);
    facts_field(w, result_key(R::facts_b), r.facts_b);
    w.integer(result_key(R::error_file), r.error_file);
    w.text(result_key(R::reason), r.reason);
    w.text(result_key(R::check), r.check);
    w.text(result_key(R::message), r.message);
    w.integer(result_key(R::lines), r.lines);
    w.key(result_key(R::tail)).begin_array();
    // The tail is a ring whose first line sits at tail_start. With 40 lines and tail_start 38 the
    // order is 38, 39, 0, 1 and so on to 37, so the file holds the lines unrolled and the reader
    // can start at 0. An empty tail never reaches the modulo, which would otherwise divide by
    // zero.
    for (std::size_t i = 0; i < r.tail.size(); ++i) {
        const TailLine& line = r.tail[(r.tail_start + i) % r.tail.size()];
        const AttemptEvent& e = line.event;
        // The order of these seven figures is the format: the reader picks them by index, with the
        // 64-bit count last. An event's texts are written from the line's own strings below, as
        // they are not numbers.
        const long long figures[7] = {e.kind,     e.drop,     e.margin, e.score_a,
                                      e.score_b,  e.max_diff, static_cast<long long>(e.count)};
        w.begin_object();
        w.key("event").integers(figures, 7);
        if (!line.path.empty()) {  // an error's texts; most lines have none
            w.text("path", line.path);
        }
        if (!line.reason.empty()) {
            w.text("reason", line.reason);
        }
        w.end_object();
    }
    w.end_array();
    w.exact(result_key(R::seconds), r.seconds);
    w.text(result_key(R::log_path), r.log_path);
    w.text(result_key(R::log_error), r.log_error);
    w.key(result_key(R::drops)).begin_array();
    for (const DropFigures& d : r.drops) {
        const long long figures[4] = {d.drop, d.outcome, d.max_diff, static_cast<long long>(d.exceeded_block)};
        w.integers(figures, 4);
    }
    w.end_array();
    // The explanation's key is written in both cases. A null tells the reader that there is none,
    // while a result without the key is refused.
    if (r.explanation.explained) {
        write_explanation(w.key(result_key(R::explanation)), r.explanation);
    } else {
        w.null(result_key(R::explanation));
    }
    w.text(result_key(R::plot_svg), r.plot_svg);
    w.text(result_key(R::around_svg), r.around_svg);
    w.text(result_key(R::shares_svg), r.shares_svg);
    w.text(result_key(R::means_svg), r.means_svg);
    w.text(result_key(R::levels_svg), r.levels_svg);
    // These figures are written as a group or not at all. The reader looks for the tolerance alone
    // and, when it finds it, requires the others too.
    if (levels_ran(r)) {  // left out when it did not run, as a file of before it has it
        w.exact(result_key(R::levels_tolerance), r.levels_tolerance);
        w.flag(result_key(R::levels_passed), r.levels_passed);
        w.integer(result_key(R::levels_kind), r.levels_kind);
        w.text(result_key(R::levels_summary), r.levels_summary);
        w.integer(result_key(R::levels_delay_frames), r.levels_delay_frames);
        w.exact(result_key(R::levels_gain_db), r.levels_gain_db);
        w.exact(result_key(R::levels_difference_db), r.levels_difference_db);
        w.exact(result_key(R::levels_difference_hz), r.levels_difference_hz);
        w.integer(result_key(R::levels_difference_channel), r.levels_difference_channel);
        w.exact(result_key(R::levels_difference_time_s), r.levels_difference_time_s);
        w.exact(result_key(R::levels_share_over), r.levels_share_over);
    }
    w.end_object();
}

// ---- Reading ----

// Reads the members of one object; the first one missing or out of range
// is remembered, and every later read is then skipped.
class ObjectReader {
public:
    // Keeps a reference to the object and the pointer to the problem, so both must outlive the
    // reader. `problem` must be empty at the start of a line's reading: a reader built on a
    // problem that is already set skips its reads, which is how a failure in a nested object also
    // stops the outer one.
    ObjectReader(const JsonValue& object, std::string* problem) : object_(object), problem_(problem)
    {
        if (object.kind != JsonValue::kObject) {
            fail("", "an object");
        }
    }

    bool ok() const { return problem_->empty(); }

    // Null means either that this member is absent or of another kind, or that an earlier read had
    // failed. Both leave ok() false, so callers may test ok() instead of the pointer before they
    // follow it.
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
        // A null `v` is left out here because member() has already recorded the problem. The value
        // is compared with the bounds only once json_int64 has filled it, and *out keeps its old
        // value on failure.
        if (v != nullptr && (!json_int64(*v, &value) || value < low || value > high)) {
            fail(name, "a whole number in range");
            return;
        }
        if (v != nullptr) {
            *out = value;
        }
    }

    // Reads through 64 bits and narrows after the range check, so `low` and `high` must themselves
    // fit in T. With enum types they must also be the ends of the values in use, since the cast
    // checks nothing.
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

    // A finite number from `low` to `high`.
    void real(const char* name, double* out, double low, double high)
    {
        if (!ok()) {
            return;
        }
        const JsonValue* v = object_.find(name);
        // The finite test matters beside the bounds: NaN compares false with both `low` and `high`
        // and would pass them. json_double writes straight into *out, so after a failure *out may
        // hold a number out of range, and callers must go by ok().
        if (v == nullptr || !json_double(*v, out) || !std::isfinite(*out) || *out < low || *out > high) {
            fail(name, "a number in range");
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
        // The letter is stored as its character code, so 'A' is the number 65 and 'B' is 66. It is
        // read into an int first, and *out is set only once the value is known to be one of the
        // three.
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
        // read_text takes both forms a text may have, a JSON string or an object with hexadecimal
        // bytes. The size limit applies to the decoded bytes, so 2 MiB of hexadecimal digits just
        // fit in 1 MiB.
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
        // ok() is asked first so that an earlier failure does not pass for an absent member. A
        // member that is there but of the wrong kind still fails, in flag().
        if (ok() && object_.find(name) == nullptr) {
            *out = false;
            return;
        }
        flag(name, out);
    }

    // A whole number that may be left out (then *out as it is).
    template <typename T>
    void optional_integer(const char* name, T* out, long long low, long long high)
    {
        // Leaves *out alone, so the caller has to set the fallback before the call, as read_result
        // does with exceeded_drop.
        if (ok() && object_.find(name) == nullptr) {
            return;
        }
        integer(name, out, low, high);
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
        // On any failure the list comes back empty, whatever `n` was. Callers must check ok()
        // before they index it, even when they asked for a fixed count.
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

    // Records a problem only when there is none yet, so the message names the first cause and not
    // what followed from it. A name gives "'pairs' is not a whole number in range"; the empty
    // name, used for the object as a whole, gives "expected an object".
    void fail(const char* name, const char* expected)
    {
        if (ok()) {
            *problem_ = *name == '\0' ? std::string("expected ") + expected
                                      : std::string("'") + name + "' is not " + expected;
        }
    }

    // Decodes a string as it is, or {"hex": "..."} two digits to a byte: "4a" gives 4 * 16 + 10 =
    // 74, the letter J. An odd number of digits is refused before the loop, which reads digits in
    // twos. When a digit is bad, *out is left partly filled, so a false return means its content
    // must not be used.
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
        // Only lower-case digits count; "4A" is refused, since 'A' gives -1.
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
    // One range has to serve all four numbers, so it is as wide as the frames need. The first
    // three are then held to 32 bits before they are cast to int; a rate of 3000000000 passes here
    // and fails in the next check.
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

// Fills *e step by step and sets `explained` at the very end, when every member has been accepted.
// After a failure some members may already hold values from the file, so `problem` decides whether
// *e counts.
void read_explanation(const JsonValue& value, Explanation* e, std::string* problem)
{
    ObjectReader in(value, problem);
    in.integer(key_of(F::margin), &e->margin, kIntLow, kIntHigh);
    const std::vector<std::int64_t> verdict = in.numbers(key_of(F::verdict), 2, 0, kLastDrop);
    const JsonValue* calibration = in.member(key_of(F::calibration), JsonValue::kArray, "an array");
    if (calibration != nullptr && calibration->items.size() != static_cast<std::size_t>(kMargins)) {
        in.fail(key_of(F::calibration), "an array of one pair per margin");
    }
    // ok() in the loop's condition also guards the pointer: `calibration` is null only when a
    // failure has been recorded, and a wrong number of pairs has stopped the loop as well.
    for (int m = 0; in.ok() && m < kMargins; ++m) {
        const JsonValue& pair = calibration->items[static_cast<std::size_t>(m)];
        std::int64_t outcome = -1;
        std::int64_t drop = -1;
        // The tests run from left to right: the pair has two items before they are indexed, and
        // both are numbers before they are compared. The casts to Outcome and int below rely on
        // these ranges.
        if (pair.kind != JsonValue::kArray || pair.items.size() != 2 || !json_int64(pair.items[0], &outcome) ||
            !json_int64(pair.items[1], &drop) || outcome < 0 || outcome >= kOutcomes || drop < 0 ||
            drop > kLastDrop) {
            in.fail(key_of(F::calibration), "pairs of an outcome and a drop");
            break;
        }
        e->calibration.at[m] = CalibratedMargin{static_cast<Outcome>(outcome), static_cast<int>(drop)};
    }
    in.integer("calibration_smallest", &e->calibration.smallest_passing, kLowestMargin, kHighestMargin + 1);
    std::string calibration_error;
    in.text("calibration_error", &calibration_error);
    // The error goes into an array of fixed size, so the text must leave a byte for its
    // terminator: 511 bytes fit in 512, and 512 do not. The copy below takes size() + 1 bytes and
    // runs only while ok() holds.
    if (calibration_error.size() >= sizeof e->calibration.error) {
        in.fail("calibration_error", "a text of fewer than 512 bytes");
    }
    if (in.ok()) {
        e->verdict = CalibratedMargin{static_cast<Outcome>(verdict[0]), static_cast<int>(verdict[1])};
        if (verdict[0] >= kOutcomes) {
            in.fail(key_of(F::verdict), "an outcome and a drop");
        }
        std::memcpy(e->calibration.error, calibration_error.c_str(), calibration_error.size() + 1);
    }
    in.integer(key_of(F::smallest_passing), &e->smallest_passing, kLowestMargin, kHighestMargin + 1);
    in.integer(key_of(F::passing_drop), &e->passing_drop, -1, kLastDrop);
    in.flag(key_of(F::passes_above), &e->passes_above);
    in.text(key_of(F::severity), &e->severity);
    in.integer(key_of(F::drop), &e->drop, 0, kLastDrop);
    in.flag(key_of(F::compared), &e->compared);
    in.integer(key_of(F::attempt_end), &e->attempt_end, 0, kOutcomes - 1);
    in.optional_flag(key_of(F::ended_with_b), &e->ended_with_b);  // absent from the results of builds that never set it
    in.file_letter(key_of(F::error_input), &e->error_input);
    in.text(key_of(F::error_text), &e->error_text);
    read_facts(&in, key_of(F::facts_a), &e->facts_a);
    read_facts(&in, key_of(F::facts_b), &e->facts_b);
    in.flag(key_of(F::seconds_known), &e->seconds_known);
    in.integer64(key_of(F::windows), &e->windows, 0);
    in.integer(key_of(F::max_diff), &e->max_diff, kIntLow, kIntHigh);
    in.integer64(key_of(F::first_over), &e->first_over, -1);
    in.seconds(key_of(F::first_over_seconds), &e->first_over_seconds, -1);
    in.integer(key_of(F::first_over_a), &e->first_over_a, kIntLow, kIntHigh);
    in.integer(key_of(F::first_over_b), &e->first_over_b, kIntLow, kIntHigh);
    in.integer64(key_of(F::spans), &e->spans, 0);
    in.integer64(key_of(F::over_windows), &e->over_windows, 0);
    in.seconds(key_of(F::over_seconds), &e->over_seconds, 0);
    const std::vector<std::int64_t> ends = in.numbers(key_of(F::kept_spans), -1, 0, INT64_MAX);
    if (ends.size() % 2 != 0 || ends.size() > 2 * static_cast<std::size_t>(kKeptSpans)) {
        in.fail(key_of(F::kept_spans), "pairs of blocks, at most 100");
    }
    for (std::size_t i = 0; in.ok() && i < ends.size(); i += 2) {
        // A span must not end before it begins, though it may be a single block, such as 9 to 9.
        // Refusing INT64_MAX as the last block leaves room to compute last + 1 without overflow.
        if (ends[i] > ends[i + 1] || ends[i + 1] == INT64_MAX) {
            in.fail(key_of(F::kept_spans), "spans of a first and a last block");
        }
    }
    // The spans are filled in a second pass, after all of them were checked, so a bad one leaves
    // the list empty and not half filled.
    e->kept_spans.clear();
    for (std::size_t i = 0; in.ok() && i < ends.size(); i += 2) {
        e->kept_spans.push_back(WindowSpan{ends[i], ends[i + 1]});
    }
    in.flag(key_of(F::length_after_scores), &e->length_after_scores);
    in.text(key_of(F::cause), &e->cause);
    // The basis as bin_basis makes it (the bins' names divide by its channels).
    const std::vector<std::int64_t> basis = in.numbers(key_of(F::basis), 3, 0, kIntHigh);
    if (in.ok()) {
        e->basis = bin_basis(static_cast<int>(basis[0]), static_cast<int>(basis[1]));
        // bin_basis derives per_channel from the rate and the channels. Comparing all three with
        // the file refuses a basis that bin_basis would not produce, so the rest of the program
        // never sees a combination of its own making by the file.
        if (e->basis.rate != basis[0] || e->basis.channels != basis[1] || e->basis.per_channel != (basis[2] != 0)) {
            in.fail(key_of(F::basis), "a rate, a channel count of 1 or more, and whether it divides 32");
        }
    }
    // A braced list is evaluated from left to right, so the first bad list is the one named. After
    // a failure the later lists are empty; the copies wait until all four have their exact
    // lengths, and the arrays in *e are not touched otherwise.
    const std::vector<std::int64_t> lists[4] = {
        in.numbers(key_of(F::counted_a), kBins, 0, INT64_MAX),
        in.numbers(key_of(F::counted_b), kBins, 0, INT64_MAX),
        in.numbers(key_of(F::folded_a), kFoldedBins, 0, INT64_MAX),
        in.numbers(key_of(F::folded_b), kFoldedBins, 0, INT64_MAX)};
    if (in.ok()) {
        std::copy(lists[0].begin(), lists[0].end(), e->counted_a);
        std::copy(lists[1].begin(), lists[1].end(), e->counted_b);
        std::copy(lists[2].begin(), lists[2].end(), e->folded_a);
        std::copy(lists[3].begin(), lists[3].end(), e->folded_b);
    }
    in.flag(key_of(F::has_means), &e->has_means);
    for (const char* name : {key_of(F::means_a), key_of(F::means_b)}) {
        const JsonValue* means = in.member(name, JsonValue::kArray, "an array");
        if (means != nullptr && means->items.size() != static_cast<std::size_t>(kBins)) {
            in.fail(name, "an array of 32");
        }
        // The array is chosen by the key's seventh character, which in a key spelled "means_a" is
        // the 'a' at index 6. If these keys are renamed in the table so that the letter moves,
        // this choice has to change too, or both lists land in means_b.
        double* out = name[6] == 'a' ? e->means_a : e->means_b;
        for (int j = 0; in.ok() && j < kBins; ++j) {
            const JsonValue& item = means->items[static_cast<std::size_t>(j)];
            if (!json_double(item, &out[j]) || !std::isfinite(out[j])) {
                in.fail(name, "finite numbers");
            }
        }
    }
    in.text(key_of(F::summary), &e->summary);
    in.integer64(key_of(F::around), &e->around.first, -1);
    const std::vector<std::int64_t> around_a = in.numbers("around_a", -1, 0, 255);
    const std::vector<std::int64_t> around_b = in.numbers("around_b", -1, 0, 255);
    // Both lists cover the same blocks from around.first on, so their lengths must agree. Each
    // score was held to 0 to 255 above, which lets the assignments below narrow it without loss.
    if (around_a.size() != around_b.size() || around_a.size() > 2 * static_cast<std::size_t>(kMostAround) + 1) {
        in.fail("around_b", "as many scores as around_a");
    }
    if (in.ok()) {
        e->around.a.assign(around_a.begin(), around_a.end());
        e->around.b.assign(around_b.begin(), around_b.end());
        e->explained = true;
    }
}

// Fills *r in the order of the writer, though members are found by name and not by place. On
// failure *r is left partly filled and the caller must drop it, as read_results_line does. Nested
// readers get the same `problem`, so a failure in a tail line or the explanation also ends this
// one.
void read_result(const JsonValue& value, CaseResult* r, std::string* problem)
{
    ObjectReader in(value, problem);
    in.integer(result_key(R::end), &r->end, kPairDecided, kPairNotRun);
    in.integer(result_key(R::outcome), &r->outcome, 0, kOutcomes - 1);
    in.flag(result_key(R::expect_fail), &r->expect_fail);
    in.integer(result_key(R::status), &r->status, 0, 255);
    in.integer(result_key(R::attempts), &r->attempts, 0, kLastDrop + 1);
    in.integer(result_key(R::drop), &r->drop, 0, kLastDrop);
    in.flag(result_key(R::compared), &r->compared);
    in.integer(result_key(R::max_diff), &r->max_diff, kIntLow, kIntHigh);
    in.integer64(result_key(R::exceeded_block), &r->exceeded_block, -1);
    // Absent from the results of builds that placed it on the deciding
    // attempt: the drop is that one.
    r->exceeded_drop = r->drop;
    in.optional_integer(result_key(R::exceeded_drop), &r->exceeded_drop, 0, kLastDrop);
    in.flag(result_key(R::opened), &r->opened);
    read_facts(&in, result_key(R::facts_a), &r->facts_a);
    read_facts(&in, result_key(R::facts_b), &r->facts_b);
    in.file_letter(result_key(R::error_file), &r->error_file);
    in.text(result_key(R::reason), &r->reason);
    in.text(result_key(R::check), &r->check);
    in.text(result_key(R::message), &r->message);
    in.integer64(result_key(R::lines), &r->lines, 0);
    const JsonValue* tail = in.member(result_key(R::tail), JsonValue::kArray, "an array");
    // The limit is checked before any line is kept, and a failure stops the loop below through
    // ok(), which also covers a null `tail`.
    if (tail != nullptr && tail->items.size() > kTailLines) {
        in.fail(result_key(R::tail), "at most 40 lines");
    }
    r->tail.clear();
    // The writer unrolled the ring, so the first line read is the first in order.
    r->tail_start = 0;
    for (std::size_t i = 0; in.ok() && i < tail->items.size(); ++i) {
        ObjectReader line_in(tail->items[i], problem);
        // As with the facts, one range covers all seven figures, and only the last may pass 32
        // bits. The loop below holds the first six to INT32_MAX: a count of 5000000000 is
        // accepted, the same number as a score is not. Their lower bound is already met here.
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
        // Starts from an empty event, so members that are not among the seven figures hold their
        // defaults until point_tail_at_texts runs.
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
    // This has to come after the last push_back. A growing vector moves its lines, and a pointer
    // into a short string, whose characters may lie inside the string object itself, would not
    // survive the move.
    point_tail_at_texts(&r->tail);
    in.seconds(result_key(R::seconds), &r->seconds, 0);
    in.text(result_key(R::log_path), &r->log_path);
    in.text(result_key(R::log_error), &r->log_error);
    const JsonValue* drops = in.member(result_key(R::drops), JsonValue::kArray, "an array");
    if (drops != nullptr && drops->items.size() > static_cast<std::size_t>(kLastDrop + 1)) {
        in.fail(result_key(R::drops), "at most 10 attempts");
    }
    r->drops.clear();
    for (std::size_t i = 0; in.ok() && i < drops->items.size(); ++i) {
        const JsonValue& d = drops->items[i];
        // `good` ends the loop at the first item that is not a whole number, and the ranges are
        // tested only when all four were read. The casts to Outcome and int below depend on those
        // ranges; the block may be -1 or more.
        std::int64_t f[4] = {};
        bool good = d.kind == JsonValue::kArray && d.items.size() == 4;
        for (std::size_t k = 0; good && k < 4; ++k) {
            good = json_int64(d.items[k], &f[k]);
        }
        good = good && f[0] >= 0 && f[0] <= kLastDrop && f[1] >= 0 && f[1] < kOutcomes && f[2] >= kIntLow &&
               f[2] <= kIntHigh && f[3] >= -1;
        if (!good) {
            in.fail(result_key(R::drops), "attempts of a drop, an outcome, max_diff and a block");
            break;
        }
        r->drops.push_back(DropFigures{static_cast<int>(f[0]), static_cast<Outcome>(f[1]), static_cast<int>(f[2]),
                                       f[3]});
    }
    // An absent explanation is a failure and null is not. For null, r->explanation stays as the
    // caller made it, so the caller should pass a fresh result.
    if (in.ok()) {
        const JsonValue* explanation = value.find(result_key(R::explanation));
        if (explanation == nullptr) {
            in.fail(result_key(R::explanation), "an object or null");
        } else if (explanation->kind != JsonValue::kNull) {
            read_explanation(*explanation, &r->explanation, problem);
        }
    }
    const struct {
        const char* name;
        std::string* svg;
    } pictures[] = {{result_key(R::plot_svg), &r->plot_svg},
                    {result_key(R::around_svg), &r->around_svg},
                    {result_key(R::shares_svg), &r->shares_svg},
                    {result_key(R::means_svg), &r->means_svg},
                    {result_key(R::levels_svg), &r->levels_svg}};
    // Each picture is checked as soon as it is read, and a result with one that is_plain_picture
    // refuses is rejected as a whole. Its reason becomes part of the message.
    for (const auto& picture : pictures) {
        if (picture.svg == &r->levels_svg && value.find(picture.name) == nullptr) {
            continue;  // none (a file of before it has none)
        }
        in.text(picture.name, picture.svg);
        std::string why;
        if (in.ok() && !is_plain_picture(*picture.svg, &why)) {
            in.fail(picture.name, ("a picture as spectcmp-batch draws them: " + why).c_str());
        }
    }
    // The level comparison's figures, when it ran (a file of before it has none).
    r->levels_tolerance = -1;
    if (in.ok() && value.find(result_key(R::levels_tolerance)) != nullptr) {
        constexpr double kMost = 1e12;
        // 2 to the power 52 is 4503599627370496. Whole numbers up to this size convert to double
        // exactly, so a delay in frames can be turned into seconds without rounding the count
        // first.
        constexpr std::int64_t kMostFrames = INT64_C(1) << 52;
        in.real(result_key(R::levels_tolerance), &r->levels_tolerance, 0, 200);
        in.flag(result_key(R::levels_passed), &r->levels_passed);
        in.integer(result_key(R::levels_kind), &r->levels_kind, kLevelsPassed, kLevelsDifference);
        in.text(result_key(R::levels_summary), &r->levels_summary);
        in.integer64(result_key(R::levels_delay_frames), &r->levels_delay_frames, -kMostFrames, kMostFrames);
        in.real(result_key(R::levels_gain_db), &r->levels_gain_db, -kMost, kMost);
        in.real(result_key(R::levels_difference_db), &r->levels_difference_db, -kMost, kMost);
        in.real(result_key(R::levels_difference_hz), &r->levels_difference_hz, 0, kMost);
        in.integer(result_key(R::levels_difference_channel), &r->levels_difference_channel, 0, 1 << 30);
        in.real(result_key(R::levels_difference_time_s), &r->levels_difference_time_s, -kMost, kMost);
        in.real(result_key(R::levels_share_over), &r->levels_share_over, 0, 1);
        // The tolerance is read first and may be set when a later figure fails. Putting -1 back
        // keeps a half-read group from looking like a comparison that ran.
        if (!in.ok()) {
            r->levels_tolerance = -1;
        }
    }
}

// Fills *run from the first line. The version is settled before the other members are read,
// because which members are required depends on it.
bool read_run(const JsonValue& value, ShardRun* run, std::string* problem)
{
    ObjectReader in(value, problem);
    int version = 0;
    in.integer("spectcmp_batch_results", &version, 0, kIntHigh);
    // Accepts the current version and version 1. When kShardResultsVersion is raised, an older
    // version that should still be readable has to be added here by hand. The return comes before
    // the other reads, so the message is about the version and not about a member that another
    // version lacks.
    if (in.ok() && version != kShardResultsVersion && version != 1) {
        *problem = "written in version " + std::to_string(version) + " of the format, not " +
                   std::to_string(kShardResultsVersion);
        return false;
    }
    run->version = version;
    const JsonValue* digest = value.find("manifest");
    // Null stands for no digest and becomes the empty string, the reverse of what
    // shard_results_head writes. An absent member is a failure.
    if (in.ok() && digest != nullptr && digest->kind == JsonValue::kNull) {
        run->digest.clear();
    } else if (in.ok() && (digest == nullptr || digest->kind != JsonValue::kString || !is_digest(digest->text))) {
        in.fail("manifest", "a digest of 16 digits or null");
    } else if (in.ok()) {
        run->digest = digest->text;
    }
    std::int64_t pairs = 0;
    // At least one pair, because the highest position a later line may have is pairs - 1. The same
    // number also limits how many lines the file may have.
    in.integer64("pairs", &pairs, 1);
    run->pairs = static_cast<std::size_t>(pairs);
    const std::vector<std::int64_t> shard = in.numbers("shard", 2, 0, kIntHigh);
    // With N of 1 or more, in_shard can divide by the count. ok() comes first because the list is
    // empty after a failure.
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
    // Three cases: an absent member fails, null switches the length check off and leaves
    // tolerance_ns alone, and a number must lie between 0 and kMostToleranceNs. The number is
    // parsed only in the last case, directly into the run.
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
        // `id == nullptr` is an absent member, which fails from version 2 on, while JSON null is a
        // run without an identity. The second branch can follow `id` because ok() is true only
        // when the first branch's checks have passed.
        if (in.ok() && (id == nullptr || (id->kind != JsonValue::kNull &&
                                          (id->kind != JsonValue::kString || !valid_run_id(id->text))))) {
            in.fail("run", "a run's identity or null");
        } else if (in.ok() && id->kind == JsonValue::kString) {
            run->run_id = id->text;
        }
        in.integer("signal", &run->signal, 0, 64);
    }
    // The defaults go in first, so a head without "levels", or with a null tolerance, keeps them
    // for whatever it does not set.
    run->levels = no_levels();
    const JsonValue* levels = value.find("levels");
    if (in.ok() && levels != nullptr) {
        ObjectReader l(*levels, problem);
        // Separates a tolerance that is null, where the default stays, from one that is absent,
        // which is a failure. The kind of `levels` is tested first so that find is asked of an
        // object only.
        const JsonValue* tolerance = levels->kind == JsonValue::kObject ? levels->find("tolerance") : nullptr;
        if (tolerance != nullptr && tolerance->kind != JsonValue::kNull) {
            l.real("tolerance", &run->levels.tolerance_db, 0, 200);
        } else if (tolerance == nullptr) {
            l.fail("tolerance", "a tolerance or null");
        }
        l.real("gain_tolerance", &run->levels.gain_tolerance_db, 0, 200);
        l.real("max_delay", &run->levels.max_delay_s, 0, 10);
        l.real("delay_tolerance", &run->levels.delay_tolerance_s, -1, 1e9);
        l.real("band_limit", &run->levels.band_limit_hz, 0, 1e9);
        l.real("floor", &run->levels.floor_dbfs, -200, 0);
        l.real("range", &run->levels.range_db, 0, 200);
    }
    return in.ok();
}

}  // namespace

// Builds the first line. It carries kShardResultsVersion and not run.version, so a run read from a
// version 1 file is written again in the current format. The members must satisfy read_run, which
// checks their ranges; nothing is checked here.
std::string shard_results_head(const ShardRun& run)
{
    std::string text;
    Writer w(&text, kTexts);
    w.begin_object();
    w.integer("spectcmp_batch_results", kShardResultsVersion);
    if (run.digest.empty()) {
        w.null("manifest");
    } else {
        w.text("manifest", run.digest);
    }
    w.integer("pairs", static_cast<long long>(run.pairs));
    const int shard[2] = {run.shard.index, run.shard.count};
    w.key("shard").integers(shard, 2);
    w.exact("seconds", run.seconds);
    w.integer("jobs", run.jobs);
    w.flag("strict", run.strict);
    if (run.check_length) {
        w.integer("length_tolerance_ns", run.tolerance_ns);
    } else {
        w.null("length_tolerance_ns");
    }
    // A run without an identity has to come out as null: the reader refuses an empty text, since
    // an identity has at least one character.
    w.text_or_null("run", run.run_id);
    w.integer("signal", run.signal);
    // The level settings (a file of before them has none: the defaults).
    const LevelsSettings& l = run.levels;
    w.key("levels").begin_object();
    if (with_levels(l)) {
        w.exact("tolerance", l.tolerance_db);
    } else {
        w.null("tolerance");
    }
    w.exact("gain_tolerance", l.gain_tolerance_db).exact("max_delay", l.max_delay_s);
    w.exact("delay_tolerance", l.delay_tolerance_s).exact("band_limit", l.band_limit_hz);
    w.exact("floor", l.floor_dbfs).exact("range", l.range_db).end_object();
    w.end_object();
    // The line break is part of the format. The reader treats a last line without one as cut
    // short, which is how a write that stopped midway is noticed.
    text.push_back('\n');
    return text;
}

// Builds one pair's line. `position` counts from 0 in the whole suite and not within the shard:
// shard 1 of 3 in a suite of 7 pairs has positions 1 and 4. Lines need no order among themselves,
// but they have to follow the head.
std::string shard_result_line(std::size_t position, const CaseResult& result)
{
    std::string text;
    Writer w(&text, kTexts);
    w.begin_object();
    w.integer("position", static_cast<long long>(position));
    write_result(w.key("result"), result);
    w.end_object();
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
    // The first line is the only one that fills `run`; later lines use its pair count, so they
    // cannot be read before it.
    if (line == 1) {
        if (!read_run(value, run, &problem)) {
            *error = "line 1: " + problem;
            return false;
        }
        return true;
    }
    // A fresh result for each line, so members the line leaves out or gives as null do not carry
    // over from the pair before.
    ShardPair pair{0, CaseResult{}};
    ObjectReader in(value, &problem);
    std::int64_t position = 0;
    // With 7 pairs the positions 0 to 6 are accepted. Whether the position belongs to the file's
    // shard, or came up before, is not tested here.
    in.integer64("position", &position, 0, static_cast<std::int64_t>(run->pairs) - 1);
    const JsonValue* result = in.member("result", JsonValue::kObject, "an object");
    if (result != nullptr) {
        read_result(*result, &pair.result, &problem);
    }
    // Covers both the members read through `in` and everything inside read_result, as they share
    // `problem`. The pair is dropped, and neither `pairs` nor `each` sees it.
    if (!problem.empty()) {
        *error = "line " + std::to_string(line) + ": " + problem;
        return false;
    }
    pair.position = static_cast<std::size_t>(position);
    pairs->push_back(std::move(pair));
    if (each) {
        // The pointer is good for this call only, since the next push_back may move the pairs.
        // `each` may change the pair in place, for example to let go of large texts before the
        // next line is read.
        each(&pairs->back());
    }
    return true;
}

// The lines a file of `run` may have: the first, and one per pair of the
// suite (its shard's, and a few more, which the merge names when they are
// pairs twice or of another shard).
std::size_t most_lines(const ShardRun& run) { return 1 + run.pairs; }

}  // namespace

// Reads from the descriptor's current place to its end and leaves it open. On false, `error` names
// the line or the cause, but `pairs` still holds the pairs read before it and `each` has already
// been called for them, so the caller must discard both kinds of effect itself.
bool read_shard_results_file(int fd, ShardRun* run, std::vector<ShardPair>* pairs,
                             const std::function<void(ShardPair*)>& each, std::string* error)
{
    pairs->clear();
    std::string line_text;
    std::size_t line = 1;
    std::vector<char> buffer(std::size_t{1} << 16);
    for (;;) {
        const ssize_t got = read(fd, buffer.data(), buffer.size());
        // A signal that arrives before any byte was read is no failure of the file, so the read is
        // tried again.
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
        // A buffer may hold many lines or a part of one, so line_text gathers a line across reads.
        // A line of 100000 bytes takes 65536 from the first full buffer and the other 34464 from
        // what follows.
        while (at < end) {
            const char* const brk = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
            const char* const stop = brk == nullptr ? end : brk;
            // Checked before the append, so a file with no line breaks cannot make line_text grow
            // past the limit.
            if (line_text.size() + static_cast<std::size_t>(stop - at) > kMostResultsLineBytes) {
                *error = "line " + std::to_string(line) + ": longer than 4 MiB";
                return false;
            }
            line_text.append(at, stop);
            // The rest of the buffer is the start of a line that goes on; the outer loop reads
            // more before anything is parsed.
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
    // Text left over at the end had no line break. This is asked before the test for an empty
    // file, so a lone unfinished first line is reported as cut short and not as empty.
    if (!line_text.empty()) {
        *error = "line " + std::to_string(line) + ": cut short (no line break at its end)";
        return false;
    }
    // `line` goes up after each complete line, so 1 means there was none.
    if (line == 1) {
        *error = "empty";
        return false;
    }
    return true;
}
