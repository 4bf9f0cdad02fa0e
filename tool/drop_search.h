#ifndef SPECTCMP_TOOL_DROP_SEARCH_H
#define SPECTCMP_TOOL_DROP_SEARCH_H

#include <string>

#include "tool/attempt.h"
#include "tool/events.h"
#include "tool/input.h"
#include "tool/pipeline.h"

constexpr int kLastDrop = 9;  // drops 0 to 9 are tried

// A whole comparison, as one value: how it ended, the exit status spectcmp
// gives for it, and every attempt's figures.
struct SearchResult {
    Outcome outcome = kOutcomeFailed;  // of the attempt that decided: the passing one, or the last made
    bool stopped = false;  // a stop request ended it early: no verdict, `outcome` says nothing
    int drop = 0;          // that attempt's drop
    int status = 1;        // 0 passed, 1 anything else
    int margin = 0;        // the margin compared with
    int attempts = 0;      // attempts made: attempt[0 .. attempts - 1], index = drop
    AttemptResult attempt[kLastDrop + 1];
    std::string mismatch;  // kOutcomeMismatched: what the check that failed says (tool/checks.h); no
                           // attempt was made, and attempt[0] holds only the files' facts

    // The attempt that decided.
    const AttemptResult& deciding() const { return attempt[drop]; }
    // Whether the files were opened, and what libsndfile said of them
    // (every attempt opens the same pinned inputs).
    bool opened() const { return attempts > 0 ? attempt[0].compared : outcome == kOutcomeMismatched; }
    const InputFacts& facts_a() const { return attempt[0].facts_a; }
    const InputFacts& facts_b() const { return attempt[0].facts_b; }
};

// The comparison spectcmp makes: attempts at drops 0, 1, ... 9 until one
// passes, every one reported to `sink`, then the verdict event (passed on a
// drop, or failed). An open or read error or a file B that runs out ends
// the search at once, without a verdict event. `attempt_done`, when not
// null, is called after every attempt (spectcmp flushes its output there).
// A `stop` request, looked at before every attempt and by the attempts
// themselves, ends the search early: `stopped`, status 1, no verdict event.
// A length tolerance in `checks` lets every attempt end where file B runs
// out within it (run_attempt); the checks themselves are run_checked_search's.
SearchResult run_drop_search(Pipeline pipeline, int margin, const Input& a, const Input& b, const EventSink& sink,
                             void (*attempt_done)(void* context) = nullptr, void* context = nullptr,
                             const StopRequest* stop = nullptr, const PairChecks* checks = nullptr);

// The checks alone, as run_checked_search makes them before its search:
// true when none is asked for or the inputs pass them (or do not open);
// otherwise false, with *result the mismatched comparison, reported.
bool run_checks(int margin, const Input& a, const Input& b, const PairChecks& checks, const EventSink& sink,
                void (*attempt_done)(void* context), void* context, const StopRequest* stop, SearchResult* result);

// The comparison with its checks: when any is asked for and both inputs
// open, their facts are checked before any attempt, and a check that fails
// ends the comparison there (kOutcomeMismatched, status 1, no attempt: the
// result's `mismatch` holds what the check says, attempt[0] the facts),
// with one kEventMismatched to `sink` (then `attempt_done`). Otherwise, and
// when an input does not open (the first attempt reports it), it is the
// comparison run_drop_search makes, event for event.
SearchResult run_checked_search(Pipeline pipeline, int margin, const Input& a, const Input& b,
                                const PairChecks& checks, const EventSink& sink,
                                void (*attempt_done)(void* context) = nullptr, void* context = nullptr,
                                const StopRequest* stop = nullptr);

// The search's verdict event, after its last attempt: passed on its drop,
// or failed; none for a search stopped or ended by an error, a file B that
// ran out or a check.
void report_search_verdict(const EventSink& sink, const SearchResult& result);

// The comparison's last line as spectcmp prints it, without its line
// breaks (nor an error's blank line before it): "passed on drop 0",
// "failed", "failed (length)", "ERROR : failed Not able to open wav file
// named 'PATH' : REASON/", the error naming `path_a` or `path_b`,
// "mismatched: sample rates differ: 44100 Hz and 48000 Hz". "" for a
// search that was stopped.
std::string verdict_line(const SearchResult& result, const char* path_a, const char* path_b);

#endif
