/*
 * Opens both inputs, checks that they can be compared, measures their levels and turns the outcome
 * into text. A failed check skips the measurement but still reaches the common formatting at the
 * end. An input that cannot be opened or read returns early, with a line only when `alone` is set.
 * Option text is parsed here too, independently of a run.
 */
#include "tool/levels_run.h"

#include <cmath>
#include <cstdlib>

#include "levels/levels_lines.h"
#include "tool/lines.h"
#include "tool/source.h"

namespace {

void ignore_event(void*, const AttemptEvent&) {}

}  // namespace

bool parse_decimal(const char* text, double* value)
{
    // Without this test an empty text would pass as 0, since strtod converts nothing and leaves
    // `end` on the terminator.
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    const double parsed = std::strtod(text, &end);
    // "1.5x" stops at the x, and "1e999" overflows to infinity; both leave `*value` untouched.
    if (*end != '\0' || !std::isfinite(parsed)) {
        return false;
    }
    *value = parsed;
    return true;
}

LevelsRun run_levels(const Input& a, const Input& b, const LevelsSettings& settings, bool alone,
                     const PairChecks& checks)
{
    LevelsRun run;
    const EventSink silent{ignore_event, nullptr};
    std::string why;
    Source sources[2];
    for (int i = 0; i < 2; ++i) {
        sources[i] = open_source(i == 0 ? a : b, 0, silent, &why);
        if (!sources[i].open() || sources[i].file == nullptr) {
            // File A is already open when file B fails.
            if (i == 1) {
                close_source(&sources[0]);
            }
            run.result.kind = kLevelsUnreadable;
            run.result.summary = "cannot open " + std::string((i == 0 ? a : b).path) + ": " + why;
            run.lines = alone ? levels_failed_line(run.result.summary) : "";
            return run;
        }
    }
    run.opened = true;
    const InputFacts facts_a = source_facts(sources[0]);
    const InputFacts facts_b = source_facts(sources[1]);
    PairChecks strict = checks;
    // Set on a copy, so rates and channel counts are checked even when the caller did not ask.
    strict.strict = true;
    const std::string failed = failed_check(strict, facts_a, facts_b);
    if (!failed.empty()) {
        run.result.kind = kLevelsMismatched;
        run.result.summary = std::string(kMismatchedPrefix) + failed;
    } else {
        run.result = compare_levels(sources[0].file, sources[0].info, sources[1].file, sources[1].info, settings);
        // A read failed after both opened, so `opened` stays true.
        if (run.result.kind == kLevelsUnreadable) {
            // Beside the score, whose error line tells of it, nothing more.
            const Input& input = run.result.unreadable_file == 0 ? a : b;
            run.result.summary = "cannot read " + std::string(input.path) + ": " + run.result.reason;
            close_source(&sources[0]);
            close_source(&sources[1]);
            run.lines = alone ? levels_failed_line(run.result.summary) : "";
            return run;
        }
    }
    close_source(&sources[0]);
    close_source(&sources[1]);
    run.lines = levels_lines(run.result, settings);
    return run;
}
