// The drop search's result, as one value, against the events it reported:
// every attempt's figures, the files' facts, the error and the verdict line
// must be what the events (spectcmp's printed lines) say, for every way a
// comparison ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures.h"
#include "support.h"
#include "tool/drop_search.h"
#include "tool/lines.h"
#include "tool/print_sink.h"

namespace {

// What the events of a search say, gathered as a reader of the printed
// output would.
struct Seen {
    // One record per drop tried, in order, so the index is the drop. An exceeded of -1 means that
    // no exceeded event came.
    struct Attempt {
        int max_diff = 0;
        std::int64_t exceeded = -1;
        std::int64_t windows = 0;
        bool opened = false;
    };
    std::vector<Attempt> attempts;
    InputFacts facts_a{};
    InputFacts facts_b{};
    std::string error_path;
    std::string error_reason;
    std::string last_line;  // the last printed line, without its line breaks
};

// Callback for EventSink, with the Seen to fill as its context. A checking event must come before
// the others of its attempt, since they write to attempts.back(), which is undefined on an empty
// vector.
void see(void* context, const AttemptEvent& event)
{
    Seen* s = static_cast<Seen*>(context);
    switch (event.kind) {
    case kEventChecking:
        s->attempts.emplace_back();
        break;
    case kEventOpened:
        s->attempts.back().opened = true;
        // The facts are copied out of the event, so Seen keeps no pointer to the event's
        // structures; a later attempt that opens overwrites them.
        s->facts_a = *event.facts_a;
        s->facts_b = *event.facts_b;
        // Returning here skips the printing below, so this event leaves last_line as it was.
        return;
    case kEventScores: {
        Seen::Attempt& a = s->attempts.back();
        ++a.windows;
        // Running maximum over the attempt's windows: scores 40 and 8 give 32, and a following 10
        // and 12 leave it at 32.
        a.max_diff = std::max(a.max_diff, std::abs(event.score_a - event.score_b));
        break;
    }
    case kEventExceeded:
        s->attempts.back().exceeded = event.count;
        // The event's own maximum replaces the one gathered from the scores, as it does on
        // closing.
        s->attempts.back().max_diff = event.max_diff;
        break;
    case kEventClosing:
        s->attempts.back().max_diff = event.max_diff;
        break;
    case kEventOpenError:
    case kEventReadError:
        s->error_path = event.path;
        s->error_reason = event.reason;
        break;
    default:
        break;
    }
    // The line as printed, without its line breaks.
    char* text = nullptr;
    // open_memstream sets text and size reliably only once the stream is flushed or closed, so
    // fclose comes before they are read; the buffer is then the caller's to free.
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    print_event(out, event);
    std::fclose(out);
    std::string line(text, size);
    std::free(text);
    const std::size_t first = line.find_first_not_of('\n');
    const std::size_t last = line.find_last_not_of('\n');
    // For "\n\nabc\n", first is 2 and last is 4, so three characters from index 2 remain. Text of
    // nothing but line breaks has no first and becomes empty.
    s->last_line = first == std::string::npos ? "" : line.substr(first, last - first + 1);
}

TEST(DropSearch, ItsResultIsWhatItsEventsSaid)
{
    TempDir dir;
    const OutcomeFiles f = write_outcome_files(dir);
    const std::string delayed = dir.path("delayed.wav");
    // Three extra values stand before the train, so the files line up only at drop 3, the drop
    // this case expects.
    write_sound(delayed, concat(Samples(3, 1000), impulse_train(40)));
    // This file is never written, which is what makes the open fail.
    const std::string missing = dir.path("missing.wav");
    const struct {
        const char* name;
        std::string a, b;
        int margin;
        Outcome outcome;
        int drop;
        int status;
        char error_input;
    } cases[] = {
        {"a pass", f.good, f.good, 0, kOutcomePassed, 0, 0, 0},
        {"a pass at a later drop", f.good, delayed, 0, kOutcomePassed, 3, 0, 0},
        {"a fail", f.good, f.quiet, 1, kOutcomeFailed, 9, 1, 0},
        {"failed (length)", f.good, f.cut, 0, kOutcomeFailedLength, 0, 1, 0},
        {"an open error", f.good, missing, 0, kOutcomeOpenError, 0, 1, 'B'},
        {"a read error", f.broken, f.good, 0, kOutcomeReadError, 0, 1, 'A'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Input inputs[2];
        pin_inputs(c.a.c_str(), c.b.c_str(), inputs);
        Seen seen;
        // The events arrive during this call and fill seen, so both accounts are complete once it
        // returns.
        const SearchResult r = run_drop_search(kPipelineFast, c.margin, inputs[0], inputs[1], EventSink{see, &seen});
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.drop, c.drop);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.margin, c.margin);
        EXPECT_FALSE(r.stopped);
        // This must be an ASSERT: the loop below indexes both lists by d and would run past the
        // shorter one if the counts differed.
        ASSERT_EQ(r.attempts, static_cast<int>(seen.attempts.size()));
        for (int d = 0; d < r.attempts; ++d) {
            SCOPED_TRACE("drop " + std::to_string(d));
            EXPECT_EQ(r.attempt[d].compared, seen.attempts[d].opened);
            EXPECT_EQ(r.attempt[d].max_diff, seen.attempts[d].max_diff);
            EXPECT_EQ(r.attempt[d].exceeded_block, seen.attempts[d].exceeded);
            EXPECT_EQ(r.attempt[d].windows, seen.attempts[d].windows);
        }
        EXPECT_EQ(r.opened(), !seen.attempts.empty() && seen.attempts[0].opened);
        // The facts are compared only when the files were opened; without that, Seen holds just
        // its defaults.
        if (r.opened()) {
            EXPECT_EQ(r.facts_a().rate, seen.facts_a.rate);
            EXPECT_EQ(r.facts_a().frames, seen.facts_a.frames);
            EXPECT_EQ(r.facts_b().channels, seen.facts_b.channels);
            EXPECT_EQ(r.facts_b().format, seen.facts_b.format);
        }
        EXPECT_EQ(r.deciding().error_input, c.error_input);
        if (c.error_input != 0) {
            // The letter tells which input failed, and so which of the case's two paths the error
            // event must have named.
            EXPECT_EQ(c.error_input == 'A' ? c.a : c.b, seen.error_path);
            EXPECT_EQ(r.deciding().error_text, seen.error_reason);
        }
        // The verdict line is rebuilt from the result alone and must equal the text of the last
        // event printed.
        EXPECT_EQ(verdict_line(r, inputs[0].path, inputs[1].path), seen.last_line);
        release_input(&inputs[0]);
        release_input(&inputs[1]);
    }
}

}  // namespace
