/*
 * Opens two inputs, checks their facts against each other and, if the check passes, runs the level
 * comparison, gathering the outcome of whichever stage ended it into one PairLevels. Each stage
 * depends on the one before: a failed open skips the check, and a failed check skips the
 * comparison, so no cell reaches the sink then. Whatever the outcome, control comes down to the
 * loop that closes the sources.
 */
#include "batch/pair_levels.h"

#include "tool/lines.h"
#include "tool/source.h"

namespace {

void ignore_event(void*, const AttemptEvent&) {}

}  // namespace

PairLevels compare_pair_levels(const Input inputs[2], const PairChecks& checks, const LevelsSettings& settings,
                               const LevelsCellSink& cells, const StopRequest* stop)
{
    PairLevels levels;
    LevelsResult& result = levels.result;
    const EventSink silent{ignore_event, nullptr};
    Source sources[2];
    for (int i = 0; i < 2 && levels.failed_file < 0; ++i) {
        sources[i] = open_source(inputs[i], 0, silent, &levels.why);
        if (!sources[i].open() || sources[i].file == nullptr) {
            levels.failed_file = i;
            levels.open_error = true;
            result.kind = kLevelsUnreadable;
            result.summary = "cannot open " + std::string(inputs[i].path) + ": " + levels.why;
        }
    }
    if (levels.failed_file < 0) {
        levels.opened = true;
        levels.facts[0] = source_facts(sources[0]);
        levels.facts[1] = source_facts(sources[1]);
        PairChecks strict = checks;
        strict.strict = true;
        const std::string check = failed_check(strict, levels.facts[0], levels.facts[1]);
        if (!check.empty()) {
            result.kind = kLevelsMismatched;
            result.summary = std::string(kMismatchedPrefix) + check;
        } else {
            result = compare_levels(sources[0].file, sources[0].info, sources[1].file, sources[1].info, settings,
                                    cells, stop);
            if (result.kind == kLevelsUnreadable) {
                // Any value but 1 becomes 0, so failed_file is a valid index into inputs below.
                levels.failed_file = result.unreadable_file == 1 ? 1 : 0;
                levels.why = result.reason;
                result.summary = "cannot read " + std::string(inputs[levels.failed_file].path) + ": " + result.reason;
            }
        }
    }
    // When the first input fails to open, the second is never tried; open() skips it here.
    for (Source& source : sources) {
        if (source.open()) {
            close_source(&source);
        }
    }
    result.passed = result.passed && levels.failed_file < 0;
    return levels;
}
