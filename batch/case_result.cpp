/*
 * Turns what one pair gave into the words, messages and figures that the lines and reports show,
 * and builds the results of pairs stopped before a verdict. The pair's end is looked at before its
 * outcome, because the outcome counts only when the comparison decided the pair. A kept log line's
 * event holds raw pointers into the strings beside it, so they have to be set again whenever those
 * strings move.
 */
#include "batch/case_result.h"

#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "tool/block.h"
#include "tool/print_sink.h"

const char* verdict_word(const CaseResult& r)
{
    switch (r.end) {
    case kPairDecided:
        // A known-bad copy has three ways out: a pass is the unexpected one, a failing outcome the
        // expected one, and an open or read error keeps its own word, since neither test matches
        // it.
        if (r.expect_fail && r.outcome == kOutcomePassed) {
            return "unexpected-pass";
        }
        if (failed_as_expected(r)) {
            return "expected-fail";
        }
        return outcome_word(r.outcome);
    case kPairMissingOutput:
        return "missing-output";
    case kPairTimedOut:
        return "timed-out";
    case kPairNotRun:
        return "not run";
    }
    return "failed";
}

std::string unexpected_pass_message(int margin, int drop)
{
    return "passed, but is expected to fail (margin " + std::to_string(margin) + ", drop " + std::to_string(drop) +
           ")";
}

std::string unexpected_levels_pass_message(double tolerance_db)
{
    char text[96];
    std::snprintf(text, sizeof text, "passed, but is expected to fail (levels, tolerance %.2f dB)", tolerance_db);
    return text;
}

CaseResult not_run_result()
{
    CaseResult r;
    r.end = kPairNotRun;
    r.message = "not run: interrupted";
    return r;
}

CaseResult timed_out_result(CaseResult partial, int timeout)
{
    CaseResult r = std::move(partial);
    r.end = kPairTimedOut;
    r.status = 1;
    r.compared = false;  // the running attempt's figures are not a verdict's
    r.max_diff = 0;
    r.exceeded_block = -1;
    r.error_file = 0;
    r.reason.clear();
    r.message = "timed out after " + std::to_string(timeout) + " s";
    r.log_path.clear();
    r.drops.clear();
    r.explanation = Explanation{};
    for (std::string* picture : pictures_of(&r)) {
        picture->clear();
    }
    r.levels_tolerance = -1;  // a level comparison that ran is not the verdict of a pair stopped
    return r;
}

double exceeded_seconds(const CaseResult& r)
{
    // A block's position counts the values of all channels together, so dividing by rate times
    // channels gives time: at 48000 Hz in stereo, block 10 starts at 10 * kBlockValues / 96000 s.
    if (r.exceeded_block < 0 || !r.opened || r.facts_a.rate <= 0 || r.facts_a.channels <= 0) {
        return -1;
    }
    // As the explanation gives its first window's seconds (explained_seconds).
    return static_cast<double>(r.exceeded_block) * kBlockValues /
           (static_cast<double>(r.facts_a.rate) * r.facts_a.channels);
}

std::string event_text(const AttemptEvent& event)
{
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    if (out == nullptr) {
        return "";
    }
    print_event(out, event);
    // open_memstream sets buffer and size when the stream is flushed or closed, so the text is
    // read after fclose, and the buffer is then ours to free.
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

// libsndfile's name of a major format or of an encoding ("WAV (Microsoft)",
// "Signed 16 bit PCM"); its own number in hexadecimal when it has none.
std::string format_name(int format)
{
    SF_FORMAT_INFO info{};
    info.format = format;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name != nullptr) {
        return info.name;
    }
    char text[16];
    std::snprintf(text, sizeof text, "0x%06x", static_cast<unsigned>(format));
    return text;
}

void point_tail_at_texts(std::vector<TailLine>* tail)
{
    for (TailLine& line : *tail) {
        AttemptEvent& e = line.event;
        const bool error = e.kind == kEventOpenError || e.kind == kEventReadError;
        e.path = error ? line.path.c_str() : nullptr;
        e.reason = error || e.kind == kEventMismatched ? line.reason.c_str() : nullptr;
        e.facts_a = e.facts_b = nullptr;  // they lived for the event
    }
}
