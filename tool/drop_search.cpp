#include "tool/drop_search.h"

namespace {

void report_verdict(const EventSink& sink, AttemptEventKind kind, int drop)
{
    AttemptEvent event{};
    event.kind = kind;
    event.drop = drop;
    sink.receive(sink.context, event);
}

}  // namespace

SearchResult run_drop_search(Pipeline pipeline, const char* margin_text, const Input& a,
                             const Input& b, const EventSink& sink,
                             void (*attempt_done)(void* context), void* context)
{
    SearchResult result{kAttemptFailed, 0, 1};
    for (int drop = 0; drop <= kLastDrop; ++drop) {
        result.outcome = run_attempt(pipeline, drop, margin_text, a, b, sink);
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
