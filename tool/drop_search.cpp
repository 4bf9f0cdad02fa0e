#include "tool/drop_search.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

void report(const EventSink& sink, const AttemptEvent& event) { sink.receive(sink.context, event); }

void report_verdict(const EventSink& sink, AttemptEventKind kind, int drop)
{
    AttemptEvent event{};
    event.kind = kind;
    event.drop = drop;
    report(sink, event);
}

// On a file B of two or more channels libsndfile refuses the one-value
// reads that skip, so every drop compares the very same streams as drop 0
// and ends the same way; only the drop number in its last line differs.
// Drop 0 is recorded as it runs (two bytes per window, up to
// kMaxRecordedWindows, about 50 minutes of 44.1 kHz stereo), and when it
// fails, drops 1 to 9 are reported from the record instead of being
// compared again (in the fast form; the reference form compares them all). Longer runs are compared again. This holds for inputs that
// do not change during the run: they are pinned before the first attempt.
constexpr std::size_t kMaxRecordedWindows = 8u << 20;  // 16 MiB of scores

struct Recorder {
    EventSink forward;
    bool several_channels_b = false;
    bool overflowed = false;
    AttemptEvent checking{};
    InputFacts facts_a{};
    InputFacts facts_b{};
    AttemptEvent ending{};  // the exceeded or closing event
    std::vector<std::uint8_t> scores;  // score_a, score_b of every window
};

void record(void* context, const AttemptEvent& event)
{
    Recorder* r = static_cast<Recorder*>(context);
    switch (event.kind) {
    case kEventChecking:
        r->checking = event;
        break;
    case kEventOpened:
        r->facts_a = *event.facts_a;
        r->facts_b = *event.facts_b;
        r->several_channels_b = event.facts_b->channels >= 2;
        break;
    case kEventScores:
        if (r->several_channels_b && !r->overflowed) {
            if (r->scores.size() / 2 < kMaxRecordedWindows) {
                r->scores.push_back(static_cast<std::uint8_t>(event.score_a));
                r->scores.push_back(static_cast<std::uint8_t>(event.score_b));
            } else {
                r->overflowed = true;
                r->scores = std::vector<std::uint8_t>();
            }
        }
        break;
    case kEventExceeded:
    case kEventClosing:
        r->ending = event;
        break;
    default:
        break;
    }
    report(r->forward, event);
}

// Reports drop `drop` as drop 0 went, from the record.
void replay(const Recorder& r, int drop, const EventSink& sink)
{
    AttemptEvent event = r.checking;
    event.drop = drop;
    report(sink, event);

    AttemptEvent opened{};
    opened.kind = kEventOpened;
    opened.drop = drop;
    opened.facts_a = &r.facts_a;
    opened.facts_b = &r.facts_b;
    report(sink, opened);

    AttemptEvent scores{};
    scores.kind = kEventScores;
    scores.drop = drop;
    for (std::size_t i = 0; i + 1 < r.scores.size(); i += 2) {
        scores.score_a = r.scores[i];
        scores.score_b = r.scores[i + 1];
        scores.count = 32 + static_cast<std::int64_t>(i / 2);
        report(sink, scores);
    }

    event = r.ending;
    event.drop = drop;
    report(sink, event);
}

}  // namespace

SearchResult run_drop_search(Pipeline pipeline, const char* margin_text, const Input& a,
                             const Input& b, const EventSink& sink,
                             void (*attempt_done)(void* context), void* context)
{
    Recorder recorder;
    recorder.forward = sink;
    const EventSink recording{record, &recorder};

    SearchResult result{kAttemptFailed, 0, 1};
    for (int drop = 0; drop <= kLastDrop; ++drop) {
        // The reference form compares every drop: it is the plain form the
        // replay is checked against.
        const bool replayed = pipeline == kPipelineFast && drop > 0 && recorder.several_channels_b &&
                              !recorder.overflowed;
        if (replayed) {
            replay(recorder, drop, sink);
            result.outcome = kAttemptFailed;
        } else {
            result.outcome = run_attempt(pipeline, drop, margin_text, a, b, drop == 0 ? recording : sink);
        }
        result.drop = drop;
        if (attempt_done != nullptr) {
            attempt_done(context);
        }
        if (result.outcome == kAttemptPassed) {
            report_verdict(sink, kEventPassed, drop);
            result.status = 0;
            return result;
        }
        if (result.outcome != kAttemptFailed) {
            return result;  // an error, or file B ran out: the run ends here
        }
    }
    report_verdict(sink, kEventFailed, result.drop);
    return result;
}
