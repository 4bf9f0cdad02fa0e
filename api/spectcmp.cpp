// The C API over the comparison library: the same drop search the spectcmp
// program runs, its result mapped into the caller's, its events passed on
// to the caller's callback. A buffer is read in place: a 16-bit one as the
// 16-bit W64 file holding its values would be read, a float or double one
// as a float or double file of it is, each value scaled to 16 bits as the
// reader reads it (tool/block_reader.h).

#include "spectcmp.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

#include "levels/levels.h"
#include "levels/levels_lines.h"
#include "tool/block_reader.h"
#include "tool/checks.h"
#include "tool/drop_search.h"
#include "tool/events.h"
#include "tool/explain.h"
#include "tool/input.h"
#include "tool/lines.h"
#include "tool/sndfile_lock.h"
#include "tool/source.h"

namespace {

// The label takes the place of a path in events, in the verdict line and in the level summary when
// an input is a buffer. A and B have a string each because events tell the inputs apart by
// pointer.
constexpr const char* kBufferLabel[2] = {"(buffer A)", "(buffer B)"};

// These fill the event sink when there is nobody to tell: a call without a callback, and the
// opening of files for the level comparison.
void ignore_event(void*, const AttemptEvent&) {}
void ignore_scores(void*, const ScoreRun&) {}

// Set while a comparison runs on this thread: the drop search keeps its
// record per thread, so a callback must not start another one.
thread_local bool comparing = false;

// `to` must have room for SPECTCMP_TEXT_SIZE bytes. A longer text is cut and still ends in a NUL,
// and passing `from` as an argument, not as the format, keeps a percent sign in a path literal.
void copy_text(char* to, const char* from)
{
    std::snprintf(to, SPECTCMP_TEXT_SIZE, "%s", from);
}

// The 1.0 layout's size: what spectcmp_compare() and its short forms write.
constexpr std::size_t kResultSize10 = offsetof(spectcmp_result, levels);

// Clears the 1.0 fields of `result` for a comparison at `margin`.
void clear_result(spectcmp_result* result, int margin)
{
    // Stops at the 1.0 size because a caller of the short forms may have been built with a struct
    // that ends there; writing further would run into that caller's other memory.
    std::memset(static_cast<void*>(result), 0, kResultSize10);
    result->margin = margin;
    for (int i = 0; i < SPECTCMP_ATTEMPTS; ++i) {
        // -1 marks an attempt that did not run. fill_result() overwrites only the first `attempts`
        // entries, so the rest keep this mark and cannot be taken for a measured 0.
        result->max_diff[i] = -1;
        result->exceeded_block[i] = -1;
        result->windows[i] = -1;
    }
}

// Records a refused or broken call in the result and hands `code` back, so that a caller can write
// `return fail(...)`. With a NULL result only the code is left to report. The other fields are not
// touched here, so clear_result() has to come first.
int fail(spectcmp_result* result, int code, const std::string& detail)
{
    if (result != nullptr) {
        result->status = 2;
        result->outcome = SPECTCMP_FAILED;
        copy_text(result->error_text, detail.c_str());
    }
    return code;
}

// One input of a call, as every entry point gives it.
struct Given {
    // This pointer alone decides between file and buffer: when it is set, check_input() looks at
    // none of the fields below.
    const char* path;    // a sound file, or NULL: a buffer
    const void* values;  // the buffer's values, of `sample_type`
    // Counts single values over all channels, not frames: 1000 stereo frames are a length of 2000.
    std::size_t length;
    int channels;
    int sample_type;     // a spectcmp_sample_type
};

Given given_input(const spectcmp_input& input)
{
    // A spectcmp_input has no sample type of its own, so its buffer is taken as 16-bit; the float
    // types come in only through spectcmp_sound.
    return Given{input.path, input.values, input.length, input.channels, SPECTCMP_INT16};
}

// Whether any of the caller's bytes from `known` to `size` of `object` is
// not 0: a field of a later header that this library cannot take into
// account, which is refused, never dropped.
bool unknown_fields_set(const void* object, std::size_t known, std::size_t size)
{
    // Looks at the object as raw bytes, since the fields in question have no names here. With
    // `known` 40 and `size` 48 it tests bytes 40 to 47; with `size` at or below `known` the loop
    // does not run and the answer is false, which is what an older, shorter layout needs.
    const unsigned char* bytes = static_cast<const unsigned char*>(object);
    for (std::size_t i = known; i < size; ++i) {
        if (bytes[i] != 0) {
            return true;
        }
    }
    return false;
}

// A caller's spectcmp_sound as the library takes it; SPECTCMP_OK, or the
// code of what is wrong with it (`given` then not set).
int read_sound(const spectcmp_sound* sound, char name, Given* given, std::string* detail)
{
    // Gives "input A" or "input B", the start of each message below.
    const std::string which = std::string("input ") + name;
    if (sound == nullptr) {
        *detail = which + " is NULL";
        return SPECTCMP_ERROR_NULL;
    }
    // Tested before any field but `size` is read: a smaller struct might not hold the fields that
    // follow. Unlike the options, a sound has no shorter layout that is accepted.
    if (sound->size < sizeof(spectcmp_sound)) {
        *detail = which + ": a sound of " + std::to_string(sound->size) + " bytes: the smallest is " +
                  std::to_string(sizeof(spectcmp_sound)) + " (set size to sizeof(spectcmp_sound))";
        return SPECTCMP_ERROR_SIZE;
    }
    // A larger struct is accepted as long as its extra bytes are 0, so a caller with a longer
    // layout works until it sets something that would have to be ignored here.
    if (unknown_fields_set(sound, sizeof(spectcmp_sound), sound->size)) {
        *detail = which + ": fields this library (" + SPECTCMP_VERSION + ") does not know are set";
        return SPECTCMP_ERROR_OPTIONS;
    }
    // The sample type matters for a buffer only. With a path it is not checked, and whatever value
    // it has is carried along unused.
    if (sound->path == nullptr && sound->sample_type != SPECTCMP_INT16 && sound->sample_type != SPECTCMP_FLOAT32 &&
        sound->sample_type != SPECTCMP_FLOAT64) {
        *detail = which + ": sample type " + std::to_string(sound->sample_type) +
                  " (SPECTCMP_INT16, SPECTCMP_FLOAT32 and SPECTCMP_FLOAT64 are known)";
        return SPECTCMP_ERROR_OPTIONS;
    }
    *given = Given{sound->path, sound->values, sound->length, sound->channels, sound->sample_type};
    return SPECTCMP_OK;
}

// Checks one input; SPECTCMP_OK or the code of what is wrong with it.
int check_input(const Given& input, char name, std::string* detail)
{
    // Only the description of the input is checked here, before anything is opened or read. The
    // order counts: the channel count has to be known to be at least 1 before the frame test
    // divides by it.
    const std::string which = std::string("input ") + name;
    // Whether a file exists and opens shows later, when it is pinned; that ends as an outcome of
    // the comparison and not as an error code.
    if (input.path != nullptr) {
        return SPECTCMP_OK;
    }
    if (input.channels < 1 || input.channels > SPECTCMP_MAX_CHANNELS) {
        *detail = which + ": " + std::to_string(input.channels) + " channels (1 to " +
                  std::to_string(SPECTCMP_MAX_CHANNELS) + " are possible)";
        return SPECTCMP_ERROR_CHANNELS;
    }
    // NULL with a length of 0 is an empty buffer and is accepted; only NULL with values promised
    // is refused.
    if (input.values == nullptr && input.length > 0) {
        *detail = which + ": the values are NULL, with a length of " + std::to_string(input.length);
        return SPECTCMP_ERROR_NULL;
    }
    // 7 values in 2 channels leave a remainder of 1, half a frame, and are refused; 8 values are 4
    // frames. A length of 0 passes with any valid channel count.
    if (input.length % static_cast<std::size_t>(input.channels) != 0) {
        *detail = which + ": " + std::to_string(input.length) + " values are not whole frames of " +
                  std::to_string(input.channels) + " channels";
        return SPECTCMP_ERROR_FRAMES;
    }
    return SPECTCMP_OK;
}

// What the events of one call are passed on to.
struct Forward {
    // receive() calls this without a test, so a Forward is put into a sink only when the callback
    // is not NULL.
    spectcmp_event_callback callback;
    void* user_data;
};

// Maps by name, so the two enums may number their kinds differently. A new AttemptEventKind needs
// its case here, or it reaches the caller as a failed event by the last return.
spectcmp_event_kind kind_of(AttemptEventKind kind)
{
    switch (kind) {
    case kEventChecking:
        return SPECTCMP_EVENT_CHECKING;
    case kEventOpened:
        return SPECTCMP_EVENT_OPENED;
    case kEventScores:
        return SPECTCMP_EVENT_SCORES;
    case kEventExceeded:
        return SPECTCMP_EVENT_EXCEEDED;
    case kEventClosing:
        return SPECTCMP_EVENT_CLOSING;
    case kEventLength:
        return SPECTCMP_EVENT_LENGTH;
    case kEventOpenError:
        return SPECTCMP_EVENT_OPEN_ERROR;
    case kEventReadError:
        return SPECTCMP_EVENT_READ_ERROR;
    case kEventPassed:
        return SPECTCMP_EVENT_PASSED;
    case kEventFailed:
        return SPECTCMP_EVENT_FAILED;
    case kEventMismatched:
        return SPECTCMP_EVENT_MISMATCHED;
    }
    return SPECTCMP_EVENT_FAILED;
}

void receive(void* context, const AttemptEvent& event)
{
    // The context is the Forward on compare()'s stack, alive for as long as the search runs.
    const Forward* f = static_cast<const Forward*>(context);
    // Built anew for each event and passed by address, so the callback must copy what it wants to
    // keep; the struct is gone when receive() returns. The braces zero any field that is not set
    // below.
    spectcmp_event out{};
    out.kind = kind_of(event.kind);
    out.drop = event.drop;
    out.margin = event.margin;
    out.score_a = event.score_a;
    out.score_b = event.score_b;
    out.max_diff = event.max_diff;
    // The count of the event travels under the name `block`; spectcmp_event_line() reads it again
    // for the exceeded line.
    out.block = event.count;
    out.path = event.path;
    out.reason = event.reason;
    f->callback(f->user_data, &out);
}

// The C enum has the comparison's outcomes, value for value.
constexpr bool same_value(spectcmp_outcome c, Outcome outcome) { return static_cast<int>(c) == static_cast<int>(outcome); }
// fill_result() and spectcmp_outcome_name() cast between the two enums without a table, which
// holds only while the values agree. The last term catches an outcome added to the library's enum
// alone: the count would no longer be one more than SPECTCMP_MISMATCHED.
static_assert(same_value(SPECTCMP_PASSED, kOutcomePassed) && same_value(SPECTCMP_FAILED, kOutcomeFailed) &&
                  same_value(SPECTCMP_FAILED_LENGTH, kOutcomeFailedLength) &&
                  same_value(SPECTCMP_OPEN_ERROR, kOutcomeOpenError) &&
                  same_value(SPECTCMP_READ_ERROR, kOutcomeReadError) &&
                  same_value(SPECTCMP_MISMATCHED, kOutcomeMismatched) && kOutcomes == SPECTCMP_MISMATCHED + 1,
              "spectcmp_outcome and Outcome differ");

void keep_info(spectcmp_input_info* info, const InputFacts& facts, bool buffer)
{
    // Set only when the input was opened; otherwise the zeros of clear_result() stay, which is how
    // a caller tells "no information" from an empty file.
    info->opened = 1;
    // A buffer has neither a file format nor a rate of its own. Its facts may carry the rate given
    // in the options, but the result reports 0 for both.
    info->format = buffer ? 0 : facts.format;
    info->sample_rate = buffer ? 0 : facts.rate;
    info->channels = facts.channels;
    info->frames = facts.frames;
}

// The comparison's result as the C API gives it.
void fill_result(const SearchResult& search, const Input inputs[2], const bool buffer[2], spectcmp_result* result)
{
    // The cast relies on the static_assert above.
    result->outcome = static_cast<spectcmp_outcome>(search.outcome);
    result->status = search.status;
    result->drop = search.drop;
    result->margin = search.margin;
    result->attempts = search.attempts;
    // Only attempts that were made are copied; the entries after them keep their -1.
    for (int d = 0; d < search.attempts; ++d) {
        const AttemptResult& attempt = search.attempt[d];
        result->max_diff[d] = attempt.max_diff;
        result->exceeded_block[d] = attempt.exceeded_block;
        result->windows[d] = attempt.windows;
    }
    if (search.opened()) {
        keep_info(&result->info_a, search.facts_a(), buffer[0]);
        keep_info(&result->info_b, search.facts_b(), buffer[1]);
    }
    const AttemptResult& deciding = search.deciding();
    // The input at fault and the error text are those of the deciding attempt, and are filled in
    // only for an error outcome. A comparison that merely failed leaves the text empty.
    if (outcome_is_error(search.outcome)) {
        result->error_input = deciding.error_input;
        copy_text(result->error_text, deciding.error_text.c_str());
    }
    // The paths come from the pinned inputs and not from the caller's structs, so a buffer appears
    // here as its label.
    copy_text(result->verdict, verdict_line(search, inputs[0].path, inputs[1].path).c_str());
}

// The inputs of one call, released when it ends.
struct Pinned {
    // Both start as unpinned inputs so that the destructor has something valid to release when
    // pinning stops after the first input or throws.
    Input input[2] = {unpinned_input(""), unpinned_input("")};
    ~Pinned()
    {
        release_input(&input[0]);
        release_input(&input[1]);
    }
};

// Sets the thread's mark for the length of a scope. Clearing it in the destructor covers each
// return of compare() and an exception such as std::bad_alloc; a mark left behind would make all
// later calls on the thread fail as reentrant.
struct ComparingFlag {
    ComparingFlag() { comparing = true; }
    ~ComparingFlag() { comparing = false; }
};

// The level comparison as the options ask for it.
struct LevelsAsked {
    bool on = false;
    bool alone = false;  // without the score
    // Starts with the library's defaults; read_levels() overwrites only what the caller gave.
    LevelsSettings settings;
};

// The 1.1 layout of the options, the smallest this library takes.
constexpr std::size_t kOptionsSize11 = offsetof(spectcmp_options, levels);

// One of the level options within [low, high] (above low when low_open).
bool level_value_ok(double value, double low, bool low_open, double high)
{
    // The finite test throws out NaN and the infinities. With low 0, low_open and high 200, the
    // value 0 is refused, 0.1 and 200 are accepted. Without low_open, 0 is accepted too.
    return std::isfinite(value) && value >= low && !(low_open && value == low) && value <= high;
}

int read_levels(const spectcmp_options& o, LevelsAsked* levels, std::string* detail)
{
    // With the level comparison off, the level values are not looked at, even if they are out of
    // range. Only levels_alone is refused, because it would leave nothing to run.
    if (o.levels == 0) {
        if (o.levels_alone != 0) {
            *detail = "levels_alone needs levels";
            return SPECTCMP_ERROR_OPTIONS;
        }
        return SPECTCMP_OK;
    }
    levels->on = true;
    levels->alone = o.levels_alone != 0;
    LevelsSettings& s = levels->settings;
    // One row per numeric option, so that range, default rule and message are handled by one loop.
    // A new option needs a row and a target in LevelsSettings.
    struct Value {
        const char* name;
        double given;
        double* into;
        double low;
        bool low_open;
        double high;
        bool zero_is_default;
    };
    // Only levels_tolerance_db takes 0 as a real value: there it asks for no tolerance at all. In
    // the other rows 0 is a field the caller left alone. For levels_floor_dbfs this means that 0,
    // though the top of its range, selects the default.
    const Value values[] = {
        {"levels_tolerance_db", o.levels_tolerance_db, &s.tolerance_db, 0, false, 200, false},
        {"gain_tolerance_db", o.gain_tolerance_db, &s.gain_tolerance_db, 0, false, 200, true},
        {"max_delay_s", o.max_delay_s, &s.max_delay_s, 0, false, 10, true},
        {"band_limit_hz", o.band_limit_hz, &s.band_limit_hz, 0, true, 1e9, true},
        {"levels_floor_dbfs", o.levels_floor_dbfs, &s.floor_dbfs, -200, false, 0, true},
        {"levels_range_db", o.levels_range_db, &s.range_db, 0, true, 200, true},
    };
    for (const Value& v : values) {
        // Must come before the range test: band_limit_hz and levels_range_db exclude 0 from their
        // range, so an unset field would otherwise be refused.
        if (v.zero_is_default && v.given == 0) {
            continue;
        }
        if (!level_value_ok(v.given, v.low, v.low_open, v.high)) {
            char text[160];
            // A max_delay_s of 12 gives "max_delay_s of 12: 0 to 10 are possible"; an open lower
            // end adds " (not the first)".
            std::snprintf(text, sizeof text, "%s of %g: %g to %g are possible%s", v.name, v.given, v.low, v.high,
                          v.low_open ? " (not the first)" : "");
            *detail = text;
            return SPECTCMP_ERROR_OPTIONS;
        }
        *v.into = v.given;
    }
    // The tolerance has a switch of its own because 0 seconds is a valid demand here and so cannot
    // also mean "not asked for". A tolerance without the switch is refused, so that the caller
    // does not believe the delay was checked.
    if (o.check_delay != 0) {
        if (!level_value_ok(o.delay_tolerance_s, 0, false, 1e9)) {
            *detail = "delay_tolerance_s of " + std::to_string(o.delay_tolerance_s) +
                      ": 0 to 1000000000 seconds are possible";
            return SPECTCMP_ERROR_OPTIONS;
        }
        s.delay_tolerance_s = o.delay_tolerance_s;
    } else if (o.delay_tolerance_s != 0) {
        *detail = "delay_tolerance_s needs check_delay";
        return SPECTCMP_ERROR_OPTIONS;
    }
    return SPECTCMP_OK;
}

// The options as the comparison takes them; SPECTCMP_OK, or the code of
// what cannot be applied. Options of the 1.1 or 1.2 layout have no level
// fields: those are 0.
int read_options(const spectcmp_options* given, PairChecks* checks, LevelsAsked* levels, std::string* detail)
{
    // No options: `checks` and `levels` stay as the caller constructed them.
    if (given == nullptr) {
        return SPECTCMP_OK;
    }
    // `size` is the one field that may be read before this test has passed.
    if (given->size < kOptionsSize11) {
        *detail = "options of " + std::to_string(given->size) + " bytes: the smallest are " +
                  std::to_string(kOptionsSize11) + " (set size to sizeof(spectcmp_options))";
        return SPECTCMP_ERROR_SIZE;
    }
    // The bytes up to this library's own size are judged field by field below; only those beyond
    // it are tested as a block.
    if (unknown_fields_set(given, sizeof(spectcmp_options), given->size)) {
        *detail = std::string("options this library (") + SPECTCMP_VERSION + ") does not know are set";
        return SPECTCMP_ERROR_OPTIONS;
    }
    spectcmp_options o;
    // Clearing first is what lets a shorter layout work: the fields the caller's struct lacks read
    // as 0, "not asked for".
    std::memset(static_cast<void*>(&o), 0, sizeof o);
    // The smaller of the two sizes keeps the copy from reading past the caller's struct or writing
    // past `o`. From here on only the copy is read.
    std::memcpy(static_cast<void*>(&o), given, std::min(given->size, sizeof o));
    const spectcmp_options* options = &o;
    checks->strict = options->strict != 0;
    checks->check_length = options->check_length != 0;
    if (checks->check_length) {
        // The tolerance is judged only when the length check is on; otherwise its value is
        // ignored.
        const double seconds = options->length_tolerance;
        if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e9) {
            *detail = "a length tolerance of " + std::to_string(seconds) + " s: 0 to 1000000000 seconds are possible";
            return SPECTCMP_ERROR_OPTIONS;
        }
        // Seconds become whole nanoseconds: 0.5 s is 500000000. The limit of 1e9 s gives 1e18,
        // which still fits a 64-bit integer, so the range test has to come before the conversion.
        checks->tolerance_ns = std::llround(seconds * 1e9);
    }
    if (options->rate_a < 0 || options->rate_b < 0) {
        // When both rates are negative the message names A.
        const bool a_bad = options->rate_a < 0;
        *detail = "a sample rate of " + std::to_string(a_bad ? options->rate_a : options->rate_b) + " Hz for input " +
                  (a_bad ? "A" : "B");
        return SPECTCMP_ERROR_OPTIONS;
    }
    // 0 means that no rate was given. It is accepted here, and compare() refuses it when the input
    // is a buffer and a check or the level comparison needs the rate.
    checks->memory_rate[0] = options->rate_a;
    checks->memory_rate[1] = options->rate_b;
    // A caller that passes no `levels` gets the other checks only, and the level fields are not
    // examined; begin_sized_call() then has to look at them itself.
    return levels != nullptr ? read_levels(o, levels, detail) : SPECTCMP_OK;
}

// A buffer as libsndfile reads a raw file of its bytes, through virtual
// I/O: its values at full scale as float, as a file's are read.
struct BufferBytes {
    // Points into the caller's buffer, which is neither copied nor owned; it must stay in place
    // until the virtual file is closed.
    const unsigned char* data = nullptr;
    sf_count_t size = 0;
    // Stays within 0 and `size`: buffer_seek() refuses any other position and buffer_read() never
    // moves past the end.
    sf_count_t at = 0;
};

sf_count_t buffer_length(void* user) { return static_cast<BufferBytes*>(user)->size; }

sf_count_t buffer_seek(sf_count_t offset, int whence, void* user)
{
    BufferBytes* b = static_cast<BufferBytes*>(user);
    // Any `whence` other than the two tested counts as SEEK_SET, from the start. With a size of
    // 4000, an offset of -100 from the end lands on 3900.
    const sf_count_t from = whence == SEEK_CUR ? b->at : whence == SEEK_END ? b->size : 0;
    const sf_count_t to = from + offset;
    // The end itself is a valid position, where reads give 0 bytes. A refused seek leaves the old
    // position as it was.
    if (to < 0 || to > b->size) {
        return -1;
    }
    b->at = to;
    return b->at;
}

sf_count_t buffer_read(void* ptr, sf_count_t count, void* user)
{
    BufferBytes* b = static_cast<BufferBytes*>(user);
    // Cuts the request at the end: with 4000 bytes, position 3900 and a count of 512, 100 bytes
    // are given. At the end the result is 0, and the copy is skipped, so a NULL buffer pointer
    // never reaches memcpy.
    const sf_count_t n = std::max<sf_count_t>(0, std::min(count, b->size - b->at));
    if (n > 0) {
        std::memcpy(ptr, b->data + b->at, static_cast<std::size_t>(n));
    }
    b->at += n;
    return n;
}

// Only fills the slot in the table of functions; the virtual file is opened for reading.
sf_count_t buffer_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t buffer_tell(void* user) { return static_cast<BufferBytes*>(user)->at; }

// One input of the level comparison, open: a pinned file's handle, or a
// buffer's virtual file.
struct LevelsInput {
    // Owns the handle of a file input; `file` is then just a second pointer to it, and closing
    // both would close it twice.
    Source source;
    // libsndfile holds the address of this member as its user data, so a LevelsInput must not be
    // copied or moved once its buffer is open.
    BufferBytes bytes;
    // NULL after a successful open means an empty buffer, which run_api_levels() handles before it
    // reads.
    SNDFILE* file = nullptr;
    SF_INFO info{};
    bool buffer = false;
    ~LevelsInput()
    {
        // `buffer` tells who owns the handle: one made by sf_open_virtual() is closed here, a
        // file's goes back through its Source. An input that was never reached also takes the
        // second branch, with its Source as constructed. The bytes outlive sf_close(), since
        // members go after this body.
        if (buffer) {
            if (file != nullptr) {
                sf_close(file);
            }
        } else {
            close_source(&source);
        }
    }
};

// Opens input `i` for the level comparison; false with `why` when it does
// not open.
bool open_levels_input(const Input& pinned, const Given& given, int rate, LevelsInput* in, std::string* why)
{
    if (given.path != nullptr) {
        // The score search has its own events for opening files; this opening is kept silent so
        // that the caller does not see a second set.
        const EventSink silent{ignore_event, nullptr, ignore_scores};
        in->source = open_source(pinned, 0, silent, why);
        if (in->source.file == nullptr) {
            return false;
        }
        in->file = in->source.file;
        in->info = in->source.info;
        return true;
    }
    // Set before anything can fail, so that the destructor does not treat the buffer as a file.
    in->buffer = true;
    // Width and subtype must name the same type, or the bytes would be cut into the wrong values.
    // Anything that is neither float type is 16-bit, as read_sound() lets no other type through
    // for a buffer.
    const std::size_t width = given.sample_type == SPECTCMP_FLOAT64   ? sizeof(double)
                              : given.sample_type == SPECTCMP_FLOAT32 ? sizeof(float)
                                                                      : sizeof(std::int16_t);
    const int subtype = given.sample_type == SPECTCMP_FLOAT64   ? SF_FORMAT_DOUBLE
                        : given.sample_type == SPECTCMP_FLOAT32 ? SF_FORMAT_FLOAT
                                                                : SF_FORMAT_PCM_16;
    in->bytes.data = static_cast<const unsigned char*>(given.values);
    // The length is in values, the virtual file in bytes: 1000 floats of 4 bytes are 4000.
    in->bytes.size = static_cast<sf_count_t>(given.length * width);
    // A raw file has no header, so libsndfile has to be told rate, channels and format before the
    // open.
    in->info.samplerate = rate;
    in->info.channels = given.channels;
    // SF_ENDIAN_CPU because the values lie in memory in the machine's own byte order.
    in->info.format = SF_FORMAT_RAW | subtype | SF_ENDIAN_CPU;
    if (given.length == 0) {
        // libsndfile opens no empty raw file: no frames, no handle.
        in->info.frames = 0;
        return true;
    }
    SF_VIRTUAL_IO io{buffer_length, buffer_seek, buffer_read, buffer_write, buffer_tell};
    // libsndfile's open error is one for the process: opened and read under its lock.
    const std::lock_guard<std::mutex> hold(sndfile_open_lock());
    in->file = sf_open_virtual(&io, SFM_READ, &in->info, &in->bytes);
    if (in->file == nullptr) {
        *why = sf_strerror(nullptr);
        return false;
    }
    return true;
}

// The level comparison of the pinned inputs, as spectcmp --levels makes
// it: the channel counts and rates checked first with --strict's wording
// (and the options' checks), a buffer at the rate the options give it.
// `names` name the inputs in the summary of one that does not open.
LevelsResult run_api_levels(const Input pinned[2], const Given* given[2], const PairChecks& checks,
                            const LevelsSettings& settings, const char* const names[2], InputFacts facts[2],
                            bool* opened)
{
    LevelsResult result;
    *opened = false;
    LevelsInput in[2];
    // A is opened first, and when one does not open the function returns with `opened` still
    // false. That is how compare() tells an open error from a read error, as both have the kind
    // kLevelsUnreadable.
    for (int i = 0; i < 2; ++i) {
        std::string why;
        if (!open_levels_input(pinned[i], *given[i], checks.memory_rate[i], &in[i], &why)) {
            result.kind = kLevelsUnreadable;
            result.unreadable_file = i;
            result.reason = why;
            result.summary = "cannot open " + std::string(names[i]) + ": " + why;
            return result;
        }
        // The rate of a buffer is the one from the options, so the strict check below can compare
        // a buffer with a file.
        facts[i] = InputFacts{in[i].buffer ? 0 : in[i].info.format, in[i].info.samplerate, in[i].info.channels,
                              static_cast<std::int64_t>(in[i].info.frames)};
    }
    *opened = true;
    // Works on a copy: the caller's own `checks` keep their setting. Channel counts and rates are
    // always compared here, as the levels of unlike inputs could not be set against each other.
    PairChecks strict = checks;
    strict.strict = true;
    const std::string failed = failed_check(strict, facts[0], facts[1]);
    if (!failed.empty()) {
        result.kind = kLevelsMismatched;
        result.summary = std::string(kMismatchedPrefix) + failed;
        return result;
    }
    if (in[0].file == nullptr || in[1].file == nullptr) {
        // An empty buffer: nothing to read on that side.
        result.rate = facts[0].rate;
        result.channels = facts[0].channels;
        // With A of 48000 frames and B an empty buffer the summary is "B has no frames". When
        // neither side has a frame there is no difference to find, and the pair passes.
        if (facts[0].frames > 0 || facts[1].frames > 0) {
            result.kind = kLevelsEmpty;
            result.summary = facts[0].frames > 0 ? "B has no frames" : "A has no frames";
        } else {
            result.passed = true;
        }
        return result;
    }
    result = compare_levels(in[0].file, in[0].info, in[1].file, in[1].info, settings);
    if (result.kind == kLevelsUnreadable) {
        // The library knows the two inputs only by index; the name is put in here, where it is
        // known.
        result.summary = "cannot read " + std::string(names[result.unreadable_file]) + ": " + result.reason;
    }
    return result;
}

constexpr bool same_kind(spectcmp_levels_kind c, LevelsKind kind) { return static_cast<int>(c) == static_cast<int>(kind); }
// fill_levels() passes the kind on as a plain int, so the numbers of the two enums have to agree.
// A new kind has to be added to both and to this list.
static_assert(same_kind(SPECTCMP_LEVELS_PASSED, kLevelsPassed) &&
                  same_kind(SPECTCMP_LEVELS_MISMATCHED, kLevelsMismatched) &&
                  same_kind(SPECTCMP_LEVELS_UNREADABLE, kLevelsUnreadable) &&
                  same_kind(SPECTCMP_LEVELS_EMPTY, kLevelsEmpty) &&
                  same_kind(SPECTCMP_LEVELS_DRIFT, kLevelsDrift) &&
                  same_kind(SPECTCMP_LEVELS_SWAPPED, kLevelsSwapped) &&
                  same_kind(SPECTCMP_LEVELS_POLARITY, kLevelsPolarity) &&
                  same_kind(SPECTCMP_LEVELS_DELAY, kLevelsDelay) &&
                  same_kind(SPECTCMP_LEVELS_GAIN, kLevelsGain) &&
                  same_kind(SPECTCMP_LEVELS_LACKS_ABOVE, kLevelsLacksAbove) &&
                  same_kind(SPECTCMP_LEVELS_LACKS_BELOW, kLevelsLacksBelow) &&
                  same_kind(SPECTCMP_LEVELS_TONE, kLevelsTone) &&
                  same_kind(SPECTCMP_LEVELS_DROPOUT, kLevelsDropout) &&
                  same_kind(SPECTCMP_LEVELS_NOISE, kLevelsNoise) &&
                  same_kind(SPECTCMP_LEVELS_DISTORTION, kLevelsDistortion) &&
                  same_kind(SPECTCMP_LEVELS_DIFFERENCE, kLevelsDifference),
              "spectcmp_levels_kind and LevelsKind differ");

void fill_levels(const LevelsResult& r, spectcmp_levels_result* out)
{
    // Also clears the ends of the text fields and any padding, since spectcmp_run() copies the
    // struct to the caller byte by byte.
    std::memset(static_cast<void*>(out), 0, sizeof *out);
    out->ran = 1;
    out->passed = r.passed ? 1 : 0;
    out->kind = static_cast<int>(r.kind);
    // Texts longer than their field are cut and still end in a NUL.
    std::snprintf(out->kind_name, sizeof out->kind_name, "%s", levels_kind_name(r.kind));
    std::snprintf(out->summary, sizeof out->summary, "%s", r.summary.c_str());
    out->rate = r.rate;
    out->channels = r.channels;
    out->delay_frames = r.delay_frames;
    out->delay_ms = r.delay_ms;
    out->gain_db = r.gain_db;
    out->difference_db = r.difference_db;
    out->difference_hz = r.difference_hz;
    out->difference_channel = r.difference_channel;
    out->difference_seconds = r.difference_time_s;
    out->share_over = r.share_over;
}

// The explanation as the C API gives it.
void fill_explanation(const Explanation& e, spectcmp_explanation* out)
{
    // Tells a filled explanation from one that give_explanation() only cleared.
    out->explained = 1;
    out->margin = e.margin;
    out->smallest_margin = e.smallest_passing;
    out->smallest_drop = e.passing_drop;
    out->passes_above = e.passes_above ? 1 : 0;
    out->length_after_scores = e.length_after_scores ? 1 : 0;
    out->drop = e.drop;
    out->compared = e.compared ? 1 : 0;
    out->windows = e.windows;
    out->max_diff = e.max_diff;
    out->first_block = e.first_over;
    // -1 when no window went over the margin: 0 seconds would point to the start of the sound.
    out->first_seconds = e.first_over >= 0 ? e.first_over_seconds : -1;
    out->first_score_a = e.first_over_a;
    out->first_score_b = e.first_over_b;
    out->spans = e.spans;
    out->over_windows = e.over_windows;
    out->over_seconds = e.over_seconds;
    // The caller's array has a fixed length, so at most SPECTCMP_KEPT_SPANS are given; `spans`
    // above is set on its own, from the explanation's count.
    out->kept_spans = static_cast<int>(std::min<std::size_t>(e.kept_spans.size(), SPECTCMP_KEPT_SPANS));
    for (int i = 0; i < out->kept_spans; ++i) {
        const WindowSpan& span = e.kept_spans[static_cast<std::size_t>(i)];
        // `last` belongs to the span, so its end is the start of the window after it: a span of
        // windows 3 to 5 runs from the time of window 3 to that of window 6.
        out->span[i] = spectcmp_span{span.first, span.last, explained_seconds(e, span.first),
                                     explained_seconds(e, span.last + 1)};
    }
    out->rate = e.basis.rate;
    out->channels = e.basis.channels;
    out->per_channel = e.basis.per_channel ? 1 : 0;
    for (int j = 0; j < SPECTCMP_BINS; ++j) {
        out->bin_hz[j] = bin_frequency(e.basis, j);
        out->counted_a[j] = e.counted_a[j];
        out->counted_b[j] = e.counted_b[j];
        out->mean_a[j] = e.means_a[j];
        out->mean_b[j] = e.means_b[j];
    }
    for (int j = 0; j < SPECTCMP_FOLDED_BINS; ++j) {
        out->folded_a[j] = e.folded_a[j];
        out->folded_b[j] = e.folded_b[j];
        const std::string mix = bin_mix_text(e.basis, j);
        // Gives "name (mix, frequency)", or "name (frequency)" when the bin has no mix text; the
        // comma is added only with the mix, so none is left over.
        std::snprintf(out->folded_name[j], sizeof out->folded_name[j], "%s (%s%s)", folded_bin_name(j).c_str(),
                      mix.empty() ? "" : (mix + ", ").c_str(), frequency_text(e.basis, bin_frequency(e.basis, j)).c_str());
    }
    out->has_means = e.has_means ? 1 : 0;
    std::snprintf(out->severity, sizeof out->severity, "%s", e.severity.c_str());
    std::snprintf(out->summary, sizeof out->summary, "%s", e.summary.c_str());
    std::snprintf(out->cause, sizeof out->cause, "%s", e.cause.c_str());
}

// The loops of fill_explanation() index the caller's arrays and the library's with the same
// counter, so differing sizes would read or write past one of them.
static_assert(SPECTCMP_BINS == kBins && SPECTCMP_FOLDED_BINS == kFoldedBins && SPECTCMP_KEPT_SPANS == kKeptSpans &&
                  SPECTCMP_NO_MARGIN == kHighestMargin + 1,
              "the C API's explanation and the library's differ");

// The comparison, and with `explained` the explanation of one that does
// not pass, made on the same pinned inputs: each is opened once for the
// call (a pipe or a FIFO read once, one FIFO as both inputs read once).
// With `levels` asking for it, the level comparison too, into `levels_out`;
// alone, it decides the result: its verdict line, its status.
int compare(int margin, const Given* a, const Given* b, const PairChecks& checks, spectcmp_event_callback callback,
            void* user_data, spectcmp_result* result, Explanation* explained = nullptr,
            const LevelsAsked* levels = nullptr, spectcmp_levels_result* levels_out = nullptr)
{
    const bool with_levels = levels != nullptr && levels->on;
    // The only failure that cannot be described in the result; everything after it goes through
    // fail().
    if (result == nullptr) {
        return SPECTCMP_ERROR_NULL;
    }
    clear_result(result, margin);
    // Tested before any input is pinned. A callback may start a comparison on another thread,
    // which has a `comparing` of its own.
    if (comparing) {
        return fail(result, SPECTCMP_ERROR_REENTRANT,
                    "spectcmp_compare called from an event callback on the same thread");
    }
    std::string detail;
    for (int i = 0; i < 2; ++i) {
        const Given* input = i == 0 ? a : b;
        if (input == nullptr) {
            return fail(result, SPECTCMP_ERROR_NULL, std::string("input ") + (i == 0 ? "A" : "B") + " is NULL");
        }
        // Both descriptions are checked before either input is opened, so a mistake in B does not
        // cost a read of A, which may be a pipe that can be read only once.
        const int code = check_input(*input, i == 0 ? 'A' : 'B', &detail);
        if (code != SPECTCMP_OK) {
            return fail(result, code, detail);
        }
    }
    // A buffer has no sample rate: the checks need one from the caller.
    for (int i = 0; i < 2 && (any_checks(checks) || with_levels); ++i) {
        // A rate of 0 is one the caller did not give. A file needs none from the options, and
        // without checks or levels a buffer needs none either.
        if ((i == 0 ? a : b)->path == nullptr && checks.memory_rate[i] == 0) {
            const char name = i == 0 ? 'A' : 'B';
            return fail(result, SPECTCMP_ERROR_OPTIONS,
                        std::string("input ") + name + " is a buffer: the " +
                            (any_checks(checks) ? "checks need" : "level comparison needs") +
                            " its sample rate (rate_" + static_cast<char>(name - 'A' + 'a') + ")");
        }
    }
    // Declared before the pinned inputs and so destroyed after them: the thread counts as busy
    // until they are released.
    const ComparingFlag flag;

    // Paths of their own: the events name an input by its pointer, even
    // when the caller passed one text for both.
    const std::string path[2] = {a->path != nullptr ? a->path : "", b->path != nullptr ? b->path : ""};
    const Given* given[2] = {a, b};
    Pinned pinned;
    // Stands outside the loop because memory_input() is given the address of an element; the
    // sounds have to last through the search and the level comparison.
    MemorySound sound[2];
    // Two files are pinned in one call, so that one FIFO given as both inputs can be recognised.
    // With a buffer in the pair that cannot happen, and the inputs are pinned one by one.
    if (a->path != nullptr && b->path != nullptr) {
        pin_inputs(path[0].c_str(), path[1].c_str(), pinned.input);
    } else {
        for (int i = 0; i < 2; ++i) {
            if (i == 1 && !input_ready(pinned.input[0])) {
                // File A could not be opened: file B is not looked at.
                pinned.input[1] = unpinned_input(given[1]->path != nullptr ? path[1].c_str() : kBufferLabel[1]);
                break;
            }
            if (given[i]->path != nullptr) {
                pinned.input[i] = pin_input(path[i].c_str());
                continue;
            }
            const MemorySampleType type = given[i]->sample_type == SPECTCMP_FLOAT32   ? kMemoryFloat
                                          : given[i]->sample_type == SPECTCMP_FLOAT64 ? kMemoryDouble
                                                                                      : kMemoryInt16;
            sound[i] = MemorySound{given[i]->values, given[i]->length, given[i]->channels, type};
            pinned.input[i] = memory_input(kBufferLabel[i], &sound[i]);
        }
    }

    const bool buffer[2] = {a->path == nullptr, b->path == nullptr};
    // Skipped when the level comparison runs alone: no events are sent then, no explanation is
    // made, and `attempts` stays 0 with the per-attempt fields at -1.
    if (!with_levels || !levels->alone) {
        Forward forward{callback, user_data};
        const EventSink sink =
            callback != nullptr ? EventSink{receive, &forward} : EventSink{ignore_event, nullptr, ignore_scores};
        const SearchResult search =
            run_checked_search(kPipelineFast, margin, pinned.input[0], pinned.input[1], checks, sink);
        fill_result(search, pinned.input, buffer, result);
        // Not made for a pair that passed, nor for mismatched inputs. `explained` then keeps its
        // initial state, and the caller's explanation stays cleared.
        if (explained != nullptr && search.status != 0 && search.outcome != kOutcomeMismatched) {
            ExplainSetup setup;
            setup.checks = &checks;
            explain_pair(kPipelineFast, pinned.input[0], pinned.input[1], margin, explained, setup);
        }
    }
    if (!with_levels) {
        return SPECTCMP_OK;
    }
    const char* names[2] = {a->path != nullptr ? path[0].c_str() : kBufferLabel[0],
                            b->path != nullptr ? path[1].c_str() : kBufferLabel[1]};
    InputFacts facts[2];
    bool opened = false;
    // Uses the same pinned inputs as the score search, so a pipe is not read a second time.
    const LevelsResult run = run_api_levels(pinned.input, given, checks, levels->settings, names, facts, &opened);
    // `levels_out` must not be NULL when the level comparison is on; spectcmp_run(), the one
    // caller that passes `levels`, gives both.
    fill_levels(run, levels_out);
    if (!levels->alone) {
        // A failed level comparison turns a passing status into 1 and leaves any other status
        // alone. The outcome and the verdict line stay those of the score; the level verdict is in
        // the level facts.
        if (!run.passed && result->status == 0) {
            result->status = 1;
        }
        return SPECTCMP_OK;
    }
    // Alone: the level comparison's verdict is the result's.
    std::string verdict = levels_failed_line(run.summary);
    if (run.passed) {
        verdict = std::string(kLevelsPrefix) + "passed\n";
    }
    // Removes the newline of the line, as the verdict is a text and not a line. The line must end
    // in one, or the last character of the text would be lost.
    verdict.pop_back();
    copy_text(result->verdict, verdict.c_str());
    result->status = run.passed ? 0 : 1;
    result->outcome = run.passed ? SPECTCMP_PASSED : SPECTCMP_FAILED;
    if (run.kind == kLevelsMismatched) {
        result->outcome = SPECTCMP_MISMATCHED;
    } else if (run.kind == kLevelsUnreadable) {
        // `opened` is true only after both inputs had opened, so a failure after that came while
        // reading.
        result->outcome = opened ? SPECTCMP_READ_ERROR : SPECTCMP_OPEN_ERROR;
        result->error_input = run.unreadable_file == 0 ? 'A' : 'B';
        copy_text(result->error_text, run.reason.c_str());
    }
    // Both descriptions are given or neither: after a failed open the facts of one side would be
    // missing.
    for (int i = 0; i < 2 && opened; ++i) {
        spectcmp_input_info* info = i == 0 ? &result->info_a : &result->info_b;
        info->opened = 1;
        info->format = facts[i].format;
        // The facts of a buffer hold the rate from the options; it is reported as 0, as
        // keep_info() does after a score search.
        info->sample_rate = buffer[i] ? 0 : facts[i].rate;
        info->channels = facts[i].channels;
        info->frames = facts[i].frames;
    }
    return SPECTCMP_OK;
}

// The caller's explanation of `size` bytes cleared, and with `e` explained,
// filled: no more than the caller's bytes, nor than this library's.
void give_explanation(const Explanation* e, spectcmp_explanation* explanation, std::size_t size)
{
    if (explanation == nullptr) {
        return;
    }
    // Runs on both uses: the entry points call this first with a NULL `e`, so that each way out of
    // a failing call leaves zeros, and again with the explanation after a successful one.
    std::memset(static_cast<void*>(explanation), 0, size);
    if (e != nullptr && e->explained) {
        // Filled in full size first and then copied in part, because fill_explanation() writes all
        // fields while the caller's struct may be shorter. The parentheses zero the fields it does
        // not set, such as unused spans.
        std::unique_ptr<spectcmp_explanation> filled(new spectcmp_explanation());
        fill_explanation(*e, filled.get());
        std::memcpy(static_cast<void*>(explanation), filled.get(), std::min(size, sizeof(spectcmp_explanation)));
    }
}

// The calls of spectcmp_input, as Given.
int compare_inputs(int margin, const spectcmp_input* a, const spectcmp_input* b, const PairChecks& checks,
                   spectcmp_event_callback callback, void* user_data, spectcmp_result* result,
                   Explanation* explained = nullptr)
{
    // The empty Given is only a placeholder: a NULL input is passed on as NULL below, and
    // compare() reports it by name.
    const Given given_a = a != nullptr ? given_input(*a) : Given{};
    const Given given_b = b != nullptr ? given_input(*b) : Given{};
    return compare(margin, a != nullptr ? &given_a : nullptr, b != nullptr ? &given_b : nullptr, checks, callback,
                   user_data, result, explained);
}

// The start of a call into the caller's result of `result_size` bytes:
// nothing written below the 1.0 layout's size; else all of it cleared (the
// caller's fields that this library does not know stay 0), and the
// options read into `checks`.
int begin_sized_call(int margin, const spectcmp_options* options, spectcmp_result* result, size_t result_size,
                     PairChecks* checks, LevelsAsked* levels = nullptr)
{
    if (result == nullptr) {
        return SPECTCMP_ERROR_NULL;
    }
    if (result_size < kResultSize10) {
        return SPECTCMP_ERROR_SIZE;  // not even the 1.0 layout: nothing is written
    }
    std::memset(static_cast<void*>(result), 0, result_size);
    std::string detail;
    int code = read_options(options, checks, levels, &detail);
    // Without this second reading a caller of spectcmp_compare_with() who sets `levels` would get
    // a score and no hint that the level comparison was not made. Invalid level values are refused
    // here as well. Options of the 1.1 size cannot hold level fields and skip it.
    if (code == SPECTCMP_OK && levels == nullptr && options != nullptr && options->size > kOptionsSize11) {
        // The level comparison comes through spectcmp_run() alone.
        LevelsAsked asked;
        code = read_options(options, checks, &asked, &detail);
        if (code == SPECTCMP_OK && asked.on) {
            detail = "the level comparison is made by spectcmp_run()";
            code = SPECTCMP_ERROR_OPTIONS;
        }
    }
    if (code != SPECTCMP_OK) {
        // The full clearing above left zeros; this puts in the margin and the -1 marks, so that a
        // refused call looks the same from every entry point.
        clear_result(result, margin);
        return fail(result, code, detail);
    }
    return SPECTCMP_OK;
}

size_t put_line(char* line, size_t size, const char* text, size_t length)
{
    // The same contract as snprintf: the return value is the full length without the NUL, whatever
    // was written. "passed" into a size of 5 writes "pass" and returns 6. With a NULL line or a
    // size of 0 nothing is written, which lets a caller ask for the length first.
    if (line != nullptr && size > 0) {
        const size_t n = length < size - 1 ? length : size - 1;
        std::memcpy(line, text, n);
        line[n] = '\0';
    }
    return length;
}

}  // namespace

extern "C" {

SPECTCMP_API const char* spectcmp_version(void) { return SPECTCMP_VERSION; }

SPECTCMP_API int spectcmp_version_number(void) { return SPECTCMP_VERSION_NUMBER; }

// The size as this library was built, for a caller whose own header may have another layout.
SPECTCMP_API size_t spectcmp_result_size(void) { return sizeof(spectcmp_result); }

SPECTCMP_API int spectcmp_compare(int margin, const spectcmp_input* a, const spectcmp_input* b,
                                  spectcmp_event_callback callback, void* user_data, spectcmp_result* result)
{
    try {
        // Takes no result size, so nothing beyond the 1.0 layout is written.
        return compare_inputs(margin, a, b, PairChecks{}, callback, user_data, result);
    } catch (const std::bad_alloc&) {
        // A C caller cannot catch a C++ exception, so running out of memory becomes a code. The
        // objects of compare() are already released by then, the busy mark included.
        return fail(result, SPECTCMP_ERROR_SYSTEM, "out of memory");
    }
}

SPECTCMP_API int spectcmp_compare_with(int margin, const spectcmp_input* a, const spectcmp_input* b,
                                       const spectcmp_options* options, spectcmp_event_callback callback,
                                       void* user_data, spectcmp_result* result, size_t result_size)
{
    PairChecks checks;
    // Clears the whole of the caller's result and reads the options before the inputs are looked
    // at, so an error in the options is the one reported when both are wrong.
    const int code = begin_sized_call(margin, options, result, result_size, &checks);
    if (code != SPECTCMP_OK) {
        return code;
    }
    try {
        return compare_inputs(margin, a, b, checks, callback, user_data, result);
    } catch (const std::bad_alloc&) {
        return fail(result, SPECTCMP_ERROR_SYSTEM, "out of memory");
    }
}

SPECTCMP_API int spectcmp_run(int margin, const spectcmp_sound* a, const spectcmp_sound* b,
                              const spectcmp_options* options, spectcmp_event_callback callback, void* user_data,
                              spectcmp_result* result, size_t result_size, spectcmp_explanation* explanation,
                              size_t explanation_size)
{
    // Comes before all checks, so the explanation is cleared even when the options or the result
    // size are refused.
    give_explanation(nullptr, explanation, explanation_size);
    PairChecks checks;
    LevelsAsked levels;
    int code = begin_sized_call(margin, options, result, result_size, &checks, &levels);
    if (code != SPECTCMP_OK) {
        return code;
    }
    Given given[2];
    std::string detail;
    for (int i = 0; i < 2; ++i) {
        code = read_sound(i == 0 ? a : b, i == 0 ? 'A' : 'B', &given[i], &detail);
        if (code != SPECTCMP_OK) {
            // begin_sized_call() succeeded and left plain zeros; the margin and the -1 marks are
            // still to be set before fail().
            clear_result(result, margin);
            return fail(result, code, detail);
        }
    }
    try {
        Explanation e;
        spectcmp_levels_result level_facts;
        // When the level comparison is not asked for, nothing fills this, and the caller receives
        // zeros, with `ran` at 0.
        std::memset(static_cast<void*>(&level_facts), 0, sizeof level_facts);
        // Without an explanation to fill, compare() gets NULL and spares itself the extra pass
        // over the inputs.
        code = compare(margin, &given[0], &given[1], checks, callback, user_data, result,
                       explanation != nullptr ? &e : nullptr, &levels, &level_facts);
        if (code == SPECTCMP_OK) {
            give_explanation(&e, explanation, explanation_size);
            // As much of the level facts as the caller's result has room for.
            if (result_size > kResultSize10) {
                std::memcpy(reinterpret_cast<unsigned char*>(result) + kResultSize10, &level_facts,
                            std::min(result_size - kResultSize10, sizeof level_facts));
            }
        }
        return code;
    } catch (const std::bad_alloc&) {
        return fail(result, SPECTCMP_ERROR_SYSTEM, "out of memory");
    } catch (const std::length_error&) {
        return fail(result, SPECTCMP_ERROR_SYSTEM, "out of memory");
    }
}

SPECTCMP_API int spectcmp_compare_files(int margin, const char* path_a, const char* path_b,
                                        spectcmp_result* result)
{
    // A NULL path has to be caught here: in a spectcmp_input it means a buffer, and the caller
    // would be told of 0 channels instead of a missing path.
    if (path_a == nullptr || path_b == nullptr) {
        if (result != nullptr) {
            clear_result(result, margin);
        }
        return fail(result, SPECTCMP_ERROR_NULL, path_a == nullptr ? "path A is NULL" : "path B is NULL");
    }
    const spectcmp_input a{path_a, nullptr, 0, 0};
    const spectcmp_input b{path_b, nullptr, 0, 0};
    return spectcmp_compare(margin, &a, &b, nullptr, nullptr, result);
}

SPECTCMP_API int spectcmp_compare_buffers(int margin, const int16_t* a, size_t length_a, int channels_a,
                                          const int16_t* b, size_t length_b, int channels_b,
                                          spectcmp_result* result)
{
    // The NULL path is what marks these as buffers. The values are read in place, so they must not
    // change during the call.
    const spectcmp_input in_a{nullptr, a, length_a, channels_a};
    const spectcmp_input in_b{nullptr, b, length_b, channels_b};
    return spectcmp_compare(margin, &in_a, &in_b, nullptr, nullptr, result);
}

SPECTCMP_API size_t spectcmp_explanation_size(void) { return sizeof(spectcmp_explanation); }

SPECTCMP_API int spectcmp_explain(int margin, const spectcmp_input* a, const spectcmp_input* b,
                                  spectcmp_event_callback callback, void* user_data, spectcmp_result* result,
                                  spectcmp_explanation* explanation, size_t explanation_size)
{
    // As in spectcmp_run(), clearing comes first. This form takes no options and no result size:
    // it adds the explanation to what spectcmp_compare() does.
    give_explanation(nullptr, explanation, explanation_size);
    try {
        Explanation e;
        const int code = compare_inputs(margin, a, b, PairChecks{}, callback, user_data, result,
                                        explanation != nullptr ? &e : nullptr);
        if (code == SPECTCMP_OK) {
            give_explanation(&e, explanation, explanation_size);
        }
        return code;
    } catch (const std::bad_alloc&) {
        return fail(result, SPECTCMP_ERROR_SYSTEM, "out of memory");
    }
}

SPECTCMP_API const char* spectcmp_code_text(int code)
{
    // Describes the code in general; the details of one call, such as the input and the value
    // refused, are in the result's error_text.
    switch (code) {
    case SPECTCMP_OK:
        return "the comparison ran";
    case SPECTCMP_ERROR_NULL:
        return "a required pointer is NULL";
    case SPECTCMP_ERROR_CHANNELS:
        return "invalid channel count";
    case SPECTCMP_ERROR_FRAMES:
        return "the length is not a whole number of frames";
    case SPECTCMP_ERROR_SYSTEM:
        return "out of memory";
    case SPECTCMP_ERROR_REENTRANT:
        return "called from an event callback on the same thread";
    case SPECTCMP_ERROR_OPTIONS:
        return "options that cannot be applied";
    case SPECTCMP_ERROR_SIZE:
        return "a result or options size below the smallest layout";
    }
    return "unknown code";
}

SPECTCMP_API const char* spectcmp_outcome_name(int outcome)
{
    // The range is tested before the cast, so an arbitrary int from a C caller never becomes an
    // Outcome without a name.
    return outcome >= 0 && outcome < kOutcomes ? outcome_name(static_cast<Outcome>(outcome)) : "unknown outcome";
}

SPECTCMP_API size_t spectcmp_event_line(const spectcmp_event* event, char* line, size_t size)
{
    // Returns the length of the full line, like put_line(), so a caller can pass NULL and 0 first,
    // allocate one byte more and call again.
    if (event == nullptr) {
        return put_line(line, size, "", 0);
    }
    // The kind as the caller's int: a value no kind has is no valid value
    // of the enum in C++, and gives the empty text.
    int kind = 0;
    static_assert(sizeof kind == sizeof event->kind, "spectcmp_event_kind is an int");
    // Copied as bytes, so that an invalid value is never read through the enum type; the assertion
    // keeps the copy from running past `kind`.
    std::memcpy(&kind, &event->kind, sizeof kind);
    char text[kMaxLine];
    std::size_t length = 0;
    switch (kind) {
    case SPECTCMP_EVENT_CHECKING:
        length = format_checking_line(text, event->margin);
        break;
    case SPECTCMP_EVENT_SCORES:
        // Events can be filled in by the caller, so scores outside 0 to 99 are possible; they are
        // printed with snprintf, and format_scores_line() gets only values of one or two digits.
        if (event->score_a < 0 || event->score_a > 99 || event->score_b < 0 || event->score_b > 99) {
            length = static_cast<std::size_t>(std::snprintf(text, sizeof text, "%s%d%s%d\n", kScoresPrefix,
                                                            event->score_a, kScoresMiddle, event->score_b));
        } else {
            length = format_scores_line(text, event->score_a, event->score_b);
        }
        break;
    case SPECTCMP_EVENT_EXCEEDED:
        length = format_exceeded_line(text, event->max_diff, event->drop, event->block);
        break;
    case SPECTCMP_EVENT_CLOSING:
        length = format_closing_line(text, event->max_diff, event->drop);
        break;
    case SPECTCMP_EVENT_LENGTH:
        // A fixed text needs no formatting; the 1 taken off is the NUL that sizeof counts.
        return put_line(line, size, kLengthLine, sizeof kLengthLine - 1);
    case SPECTCMP_EVENT_PASSED:
        length = format_passed_line(text, event->drop);
        break;
    case SPECTCMP_EVENT_FAILED:
        return put_line(line, size, kFailedLine, sizeof kFailedLine - 1);
    case SPECTCMP_EVENT_OPEN_ERROR:
    case SPECTCMP_EVENT_READ_ERROR: {
        const char* format = kind == SPECTCMP_EVENT_OPEN_ERROR ? kOpenErrorFormat : kReadErrorFormat;
        // A caller's own event may lack these texts; an empty string replaces NULL, which "%s"
        // must not be given.
        const char* path = event->path != nullptr ? event->path : "";
        const char* reason = event->reason != nullptr ? event->reason : "";
        // Written straight into the caller's buffer, since a path can be longer than `text`. A
        // NULL line is paired with size 0, the form in which snprintf only counts; a negative
        // return, its error, becomes a length of 0.
        const int n = std::snprintf(line, line != nullptr ? size : 0, format, path, reason);
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    case SPECTCMP_EVENT_MISMATCHED: {
        const char* reason = event->reason != nullptr ? event->reason : "";
        const int n = std::snprintf(line, line != nullptr ? size : 0, kMismatchedFormat, reason);
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    // An opened input has no line. It is treated like an unknown kind: empty text, length 0.
    case SPECTCMP_EVENT_OPENED:
    default:
        return put_line(line, size, "", 0);
    }
    return put_line(line, size, text, length);
}

}  // extern "C"
