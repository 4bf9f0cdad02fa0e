#ifndef SPECTCMP_BATCH_PAIR_LEVELS_H
#define SPECTCMP_BATCH_PAIR_LEVELS_H

// The level comparison (levels/levels.h) of a pair's pinned inputs, as
// spectcmp --levels runs it: each input opened once for it, the sample
// rates and channel counts checked first with --strict's wording (and the
// pair's length tolerance), then the comparison.

#include <string>

#include "levels/levels.h"
#include "tool/checks.h"
#include "tool/events.h"
#include "tool/input.h"
#include "tool/stop_request.h"

struct PairLevels {
    LevelsResult result;      // its summary says why when a file failed or a check did
    int failed_file = -1;     // 0 or 1: that file could not be opened or read
    bool open_error = false;  // ... and it was at opening
    std::string why;          // ... libsndfile's reason
    bool opened = false;      // both files opened: their facts hold
    InputFacts facts[2] = {};
};

// Every cell of the comparison goes to `cells` (for a picture), when the
// comparison itself runs; `stop` ends it early (its result `stopped`).
PairLevels compare_pair_levels(const Input inputs[2], const PairChecks& checks, const LevelsSettings& settings,
                               const LevelsCellSink& cells = LevelsCellSink{}, const StopRequest* stop = nullptr);

#endif
