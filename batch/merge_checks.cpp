/*
 * Tests one result against its manifest line and the settings of its shard, without opening the
 * compared files. The tests run in order and stop at the first disagreement, which is described in
 * `why`; on success `why` is left as it was. Later tests rely on earlier ones, since those on
 * outcomes, facts and levels apply only to a pair that was decided.
 */
#include "batch/merge_checks.h"

#include "tool/checks.h"

namespace {

// The pair's checks in the shard that ran it: the manifest line's, then
// the shard's command line's (a pair's own length tolerance wins), as
// the runner adds them.
PairChecks checks_in(const BatchCase& pair, const ShardRun& run)
{
    // A copy, so the manifest's own checks stay as they are for the next result.
    PairChecks checks = pair.checks;
    checks.strict = checks.strict || run.strict;
    // A pair with a length tolerance of 500 ns keeps it under a shard's 1000 ns; only a pair
    // without one takes the shard's. Strictness is different: either side can turn it on.
    if (!checks.check_length && run.check_length) {
        checks.check_length = true;
        checks.tolerance_ns = run.tolerance_ns;
    }
    return checks;
}

}  // namespace

bool result_agrees_with_manifest(const BatchCase& pair, const ShardRun& run, const CaseResult& r, std::string* why)
{
    // A pair not run may expect nothing (the runner writes it so), or what
    // its line expects.
    if (r.end == kPairNotRun ? r.expect_fail && !pair.expect_fail : r.expect_fail != pair.expect_fail) {
        *why = r.expect_fail ? "expects a failure where the manifest expects a pass"
                             : "expects a pass where the manifest expects a failure";
        return false;
    }
    if (r.explanation.explained && r.explanation.margin != pair.margin) {
        *why = "is explained at margin " + std::to_string(r.explanation.margin) + ", not at the manifest's " +
               std::to_string(pair.margin);
        return false;
    }
    for (const TailLine& line : r.tail) {
        // Only events of this kind are held to the margin; the others are passed over.
        if (line.event.kind == kEventChecking && line.event.margin != pair.margin) {
            *why = "was compared at margin " + std::to_string(line.event.margin) + ", not at the manifest's " +
                   std::to_string(pair.margin);
            return false;
        }
    }
    // Without a decision there is no outcome to test, so an empty check is all that is asked.
    if (r.end != kPairDecided) {
        if (!r.check.empty()) {
            *why = "says a check failed on a pair that was not compared";
            return false;
        }
        return true;
    }
    const bool mismatched = r.outcome == kOutcomeMismatched;
    // A mismatch and a named check must come together, and a mismatch needs opened files.
    if (mismatched != !r.check.empty() || (mismatched && !r.opened)) {
        *why = mismatched ? "is mismatched without a check that failed" : "says a check failed on a pair it compared";
        return false;
    }
    if (r.opened) {
        // Runs the checks again on the facts stored in the result and expects the same answer,
        // with an empty string for no failure.
        const std::string failed = failed_check(checks_in(pair, run), r.facts_a, r.facts_b);
        if (failed != r.check) {
            *why = failed.empty()    ? "says a check failed that its checks do not make or that holds"
                   : r.check.empty() ? "says no check failed where its checks fail"
                                     : "says another check failed than its checks fail";
            return false;
        }
    }
    // The level tolerance the pair ran with: its own, else the shard's.
    const double tolerance = with_levels(pair.levels) ? pair.levels.tolerance_db : run.levels.tolerance_db;
    // A negative tolerance means no level comparison, which would leave a pair without a score
    // nothing to be judged by.
    if (!pair.score && tolerance < 0) {
        *why = "has MARGIN - (the level comparison alone) and no level tolerance in its line or its shard's";
        return false;
    }
    // If levels were compared, the tolerance must be equal: 1.0 is refused where the line says
    // 0.5. If not, that is wrong only when a tolerance was set, the files opened and at least one
    // attempt made.
    if (levels_ran(r) ? r.levels_tolerance != tolerance : tolerance >= 0 && r.opened && r.attempts > 0) {
        *why = levels_ran(r) ? "was compared at another level tolerance than its line's or its shard's"
                             : "was compared without the level comparison its line or its shard asks for";
        return false;
    }
    // The message is rebuilt from the margin and drop, or from the level tolerance, and must match
    // word for word.
    if (r.expect_fail && r.outcome == kOutcomePassed &&
        r.message != (pair.score ? unexpected_pass_message(pair.margin, r.drop)
                                 : unexpected_levels_pass_message(r.levels_tolerance))) {
        *why = "passed with another message than the runner's";
        return false;
    }
    return true;
}
