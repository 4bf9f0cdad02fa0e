#include "batch/calibrate.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "batch/json_writer.h"
#include "batch/pair_levels.h"
#include "batch/suite.h"
#include "batch/output_checks.h"
#include "batch/output_file.h"
#include "batch/runner.h"
#include "batch/text_escape.h"
#include "tool/calibration.h"
#include "tool/explain.h"
#include "tool/exit_status.h"

namespace {

// A pair's level comparison calibrated: the smallest tolerance, in
// hundredths of a dB, at which it passes, or none (a kind no tolerance
// fixes: polarity, swapped channels, drift, mismatched files, a gain
// beyond its own tolerance; or a file that cannot be read).
struct LevelsCalibration {
    bool ran = false;      // the pair has a level tolerance
    bool passes = false;   // some tolerance up to the highest passes
    double smallest = 0;   // ... the smallest, to 0.01 dB
    bool errs = false;     // a file could not be opened or read
    std::string why;       // no tolerance passes: the summary at the highest
    // No tolerance passes, and at its own the comparison failed on a
    // difference of band levels (not a gain, delay, polarity, swap, drift
    // or mismatch): that difference, as what a tolerance must stay below
    // to catch it by it. 0: none.
    double difference = 0;
};

// Whether a failure of this kind is one of the band levels' difference,
// which the tolerance decides.
bool difference_kind(LevelsKind kind)
{
    return kind == kLevelsLacksAbove || kind == kLevelsLacksBelow || kind == kLevelsTone || kind == kLevelsDropout ||
           kind == kLevelsNoise || kind == kLevelsDistortion || kind == kLevelsDifference;
}

constexpr double kHighestTolerance = 200;  // as --levels takes it

double hundredths_up(double db) { return std::max(0.0, std::ceil(db * 100 - 1e-9) / 100); }

// The smallest tolerance that passes: the pair's largest lasting
// difference, when the level comparison passes there; else, when the
// highest tolerance passes, the smallest found by halving between them
// (a tolerance changes what counts as over it, and so the gain and the
// kind the comparison finds).
LevelsCalibration calibrate_levels(const BatchCase& pair, const Input inputs[2])
{
    LevelsCalibration c;
    c.ran = true;
    LevelsSettings settings = pair.levels;
    const auto passes_at = [&](double tolerance, PairLevels* levels) {
        settings.tolerance_db = tolerance;
        *levels = compare_pair_levels(inputs, pair.checks, settings);
        return levels->result.passed;
    };
    PairLevels levels;
    passes_at(pair.levels.tolerance_db, &levels);
    if (levels.failed_file >= 0 || levels.result.kind == kLevelsMismatched) {
        c.errs = levels.failed_file >= 0;
        c.why = levels.result.summary;
        return c;
    }
    const bool on_difference = !levels.result.passed && difference_kind(levels.result.kind);
    const double difference = hundredths_up(std::fabs(levels.result.difference_db));
    double low = -1;  // fails there (-1: none known)
    double high = std::min(kHighestTolerance, difference);
    if (!passes_at(high, &levels)) {
        low = high;
        high = kHighestTolerance;
        if (!passes_at(high, &levels)) {
            c.why = levels.result.summary;
            c.difference = on_difference ? difference : 0;
            return c;
        }
    }
    while (low >= 0 && high - low > 0.015) {
        const double middle = hundredths_up((low + high) / 2);
        if (middle >= high) {
            break;
        }
        if (passes_at(middle, &levels)) {
            high = middle;
        } else {
            low = middle;
        }
    }
    c.passes = true;
    c.smallest = high;
    return c;
}

std::string decibels_text(double db)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", db);
    return text;
}

// The level part of a pair's line: "levels: passes at >= 6.02 dB".
std::string levels_text(const LevelsCalibration& c)
{
    if (!c.ran) {
        return "";
    }
    if (c.passes) {
        return "levels: passes at >= " + decibels_text(c.smallest) + " dB";
    }
    return "levels: passes at no tolerance: " + visible_text(c.why) +
           (c.difference > 0 ? " (a tolerance below " + decibels_text(c.difference) + " dB catches it by its difference)"
                              : "");
}

void levels_json(JsonWriter& w, const LevelsCalibration& c)
{
    if (!c.ran) {
        return;  // the pair has no level tolerance
    }
    w.key("levels").begin_object();
    if (c.passes) {
        w.fixed("smallest", c.smallest, 2);
    } else {
        w.null("smallest");
        w.text("why", c.why);
        if (c.difference > 0) {
            w.fixed("difference", c.difference, 2);
        }
    }
    w.end_object();
}

const CalibratedMargin& at_margin(const Calibration& c, int margin) { return calibrated_at(c, margin); }

// An outcome other than kOutcomePassed counts as not passing, so a pair that errs at a margin is
// treated here like one that fails there. Code that must tell the two apart uses caught as well.
bool passes(const Calibration& c, int margin) { return at_margin(c, margin).outcome == kOutcomePassed; }

// The passing ranges and the reason no margin passes are the explanations'
// (tool/calibration.h).
std::string why_none(const Calibration& c) { return why_no_margin(c); }

// The name and the paths in the reason shown as the batch's lines show them;
// in a suite of both kinds, "good" or "bad" after the name.
std::string table_line(const BatchCase& pair, std::size_t width, bool both_kinds, const Calibration& c,
                       const LevelsCalibration& levels)
{
    const std::string shown = visible_text(pair.name);
    const std::size_t characters = character_count(shown);
    std::string line = shown + std::string(width > characters ? width - characters : 0, ' ') + "  ";
    if (both_kinds) {
        line += pair.expect_fail ? "bad   " : "good  ";
    }
    const std::string level = levels_text(levels);
    if (!pair.score) {
        return line + level + "\n";
    }
    const std::string after = level.empty() ? "\n" : "  " + level + "\n";
    if (c.smallest_passing > kHighestMargin) {
        return line + "passes at no margin: " + visible_text(why_none(c)) + after;
    }
    return line + "smallest " + std::to_string(c.smallest_passing) + "  passes at " + passing_ranges_text(c) + after;
}

std::string json_line(const BatchCase& pair, bool both_kinds, const Calibration& c, const LevelsCalibration& levels)
{
    std::string json;
    JsonWriter w(&json);
    w.begin_object();
    w.text("name", pair.name);
    if (both_kinds) {
        w.text("expect", pair.expect_fail ? "fail" : "pass");
    }
    if (pair.score && c.smallest_passing <= kHighestMargin) {
        w.integer("smallest", c.smallest_passing);
    } else {
        w.null("smallest");
    }
    levels_json(w, levels);
    if (!pair.score) {  // MARGIN -: no score to calibrate
        w.end_object();
        return json + "\n";
    }
    w.key("passing").begin_array();
    const std::vector<PassingRange> ranges = passing_ranges(c);
    for (const PassingRange& range : ranges) {
        w.begin_object().integer("from", range.from).integer("to", range.to).integer("drop", range.drop).end_object();
    }
    w.end_array();
    w.key("margins").begin_object();
    for (int m = kLowestMargin; m <= kHighestMargin; ++m) {
        const CalibratedMargin& at = at_margin(c, m);
        w.key(std::to_string(m).c_str()).begin_object().text("outcome", outcome_word(at.outcome));
        w.integer("drop", at.drop).end_object();
    }
    w.end_object();
    if (ranges.empty()) {
        w.text("why", why_none(c));
    }
    w.end_object();
    return json + "\n";
}

void calibrate_all(const std::vector<BatchCase>& cases, int jobs, std::vector<Calibration>* results,
                   std::vector<LevelsCalibration>* levels)
{
    results->assign(cases.size(), Calibration{});
    levels->assign(cases.size(), LevelsCalibration{});
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < cases.size();) {
            Input inputs[2];
            pin_inputs(cases[i].path_a.c_str(), cases[i].path_b.c_str(), inputs);
            Input& a = inputs[0];
            Input& b = inputs[1];
            if (cases[i].score) {
                calibrate_pair(kPipelineFast, a, b, &(*results)[i], cases[i].checks);
            }
            if (with_levels(cases[i].levels)) {
                (*levels)[i] = calibrate_levels(cases[i], inputs);
            }
            release_input(&a);
            release_input(&b);
        }
    };
    std::vector<std::thread> workers;
    for (int j = 1; j < jobs && static_cast<std::size_t>(j) < cases.size(); ++j) {
        workers.emplace_back(work);
    }
    work();
    for (std::thread& t : workers) {
        t.join();
    }
}

// The explanation of one pair at `margin`, as spectcmp-batch gives it for a
// failing pair.
Explanation explain_at(const BatchCase& pair, int margin)
{
    Input inputs[2];
    pin_inputs(pair.path_a.c_str(), pair.path_b.c_str(), inputs);
    Explanation e;
    ExplainSetup setup;
    setup.checks = &pair.checks;
    explain_pair(kPipelineFast, inputs[0], inputs[1], margin, &e, setup);
    release_input(&inputs[0]);
    release_input(&inputs[1]);
    return e;
}

// Over a suite of good pairs: the smallest margin every pair passes at;
// else the margin most pass at, and the pairs that do not, each with its
// explanation at that margin. The status:
// 0 when some margin passes every pair, 1 when none does.
int good_pairs_summary(const std::vector<BatchCase>& cases, const std::vector<Calibration>& results,
                       std::string* summary, std::string* last)
{
    int suggested = kHighestMargin + 1;
    int best = kLowestMargin;
    std::size_t best_count = 0;
    for (int m = kLowestMargin; m <= kHighestMargin; ++m) {
        std::size_t count = 0;
        for (const Calibration& c : results) {
            count += passes(c, m) ? 1 : 0;
        }
        if (count == results.size() && suggested > kHighestMargin) {
            suggested = m;
        }
        if (count > best_count) {
            best = m;
            best_count = count;
        }
    }
    std::string conflicting = "[]";
    std::string explained = "[]";
    JsonWriter conflicting_json(&conflicting);
    JsonWriter explained_json(&explained);
    if (suggested <= kHighestMargin) {
        *summary = "suggested margin: " + std::to_string(suggested) + " (the smallest that passes all " +
                   std::to_string(results.size()) + " pairs)\n";
    } else {
        std::string names;
        conflicting.clear();
        conflicting_json.begin_array();
        for (std::size_t i = 0; i < results.size(); ++i) {
            if (best_count == 0 || !passes(results[i], best)) {
                names += (names.empty() ? "" : ", ") + visible_text(cases[i].name);
                conflicting_json.text(cases[i].name);
            }
        }
        conflicting_json.end_array();
        *summary = best_count == 0
                       ? "no margin passes every pair: no pair passes at any margin\n"
                       : "no margin passes every pair: at margin " + std::to_string(best) + " the most pass (" +
                             std::to_string(best_count) + " of " + std::to_string(results.size()) +
                             "); these do not: " + names + "\n";
        if (best_count > 0) {
            // Why each of them fails there: the explanation spectcmp gives
            // (none for a pair a check failed, which is not compared).
            explained.clear();
            explained_json.begin_array();
            for (std::size_t i = 0; i < results.size(); ++i) {
                if (passes(results[i], best) || at_margin(results[i], best).outcome == kOutcomeMismatched) {
                    continue;
                }
                const Explanation e = explain_at(cases[i], best);
                if (!e.explained) {
                    continue;
                }
                *summary += "  " + visible_text(cases[i].name) + " at margin " + std::to_string(best) + ": " +
                            visible_text(e.severity) + "; " + visible_text(e.summary) + "\n";
                explained_json.begin_object().text("name", cases[i].name).integer("margin", best);
                explained_json.text("summary", e.summary).text_or_null("cause", e.cause).end_object();
            }
            explained_json.end_array();
        }
    }
    last->clear();
    JsonWriter w(last);
    w.begin_object().flag("summary", true);
    if (suggested <= kHighestMargin) {
        w.integer("suggested", suggested);
    } else {
        w.null("suggested");
    }
    w.key("conflicting").number(conflicting).key("explained").number(explained).end_object();
    *last += "\n";
    return suggested <= kHighestMargin ? kExitPassed : kExitFailed;
}

// A bad pair fails at a margin when the comparison fails it there
// (failed, failed-length, mismatched); one that errs is neither caught nor
// passed, and no margin separates while it errs.
bool caught(const Calibration& c, int margin) { return outcome_fails(at_margin(c, margin).outcome); }

// Whether the pair at `margin` is where its kind wants it: a good pair
// passes, a bad one fails.
bool classified(const BatchCase& pair, const Calibration& c, int margin)
{
    // A pair that errs is wrong for both kinds: a good one did not pass and a bad one was not
    // caught. A margin at which some pair errs can therefore not be a separating one.
    return pair.expect_fail ? caught(c, margin) : passes(c, margin);
}

// Escapes each name for display while joining them. Callers pass names as they are in the suite,
// since escaping them beforehand would do it twice.
std::string names_text(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + visible_text(name);
    }
    return text;
}

// The names as a JSON array, in the member `key`.
void names_json(JsonWriter& w, const char* key, const std::vector<std::string>& names)
{
    w.key(key).begin_array();
    for (const std::string& name : names) {
        w.text(name);
    }
    w.end_array();
}

// The margins at which every pair of `pairs` is where its kind wants it, as
// ranges (their drops unused).
std::vector<PassingRange> separating_ranges(const std::vector<BatchCase>& cases,
                                            const std::vector<Calibration>& results,
                                            const std::vector<std::size_t>& pairs)
{
    std::vector<PassingRange> separating;
    for (int m = kLowestMargin; m <= kHighestMargin; ++m) {
        const bool all = std::all_of(pairs.begin(), pairs.end(),
                                     [&](std::size_t i) { return classified(cases[i], results[i], m); });
        if (!all) {
            continue;
        }
        if (!separating.empty() && separating.back().to == m - 1) {
            separating.back().to = m;
        } else {
            separating.push_back({m, m, 0});
        }
    }
    return separating;
}

// The widest of the ranges (the first of the widest).
const PassingRange& widest_range(const std::vector<PassingRange>& ranges)
{
    const PassingRange* widest = &ranges[0];
    for (const PassingRange& r : ranges) {
        widest = r.to - r.from > widest->to - widest->from ? &r : widest;
    }
    return *widest;
}

// The suggestion within separating ranges: the middle of the widest,
// rounded down.
int middle_of(const PassingRange& range) { return range.from + (range.to - range.from) / 2; }

std::string ranges_text(const std::vector<PassingRange>& ranges)
{
    std::string text;
    for (const PassingRange& r : ranges) {
        text += (text.empty() ? "" : ", ") + std::to_string(r.from) + (r.to != r.from ? "-" + std::to_string(r.to) : "");
    }
    return text;
}

// The group of a pair: its name's part before the last '/' (a source clip,
// a codec), "" for a name without one.
std::string group_of(const std::string& name)
{
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

std::string counted(std::size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The bad pairs that pass at `margin` (the smallest that passes every
// good pair), one a line in suite order; when the suite's names fall in
// several groups, under the line of their group, which gives the group's
// suggestion over its own pairs. Into `text`, and as the JSON array
// `passing_bad_groups`.
void passing_bad_by_group(const std::vector<BatchCase>& cases, const std::vector<Calibration>& results, int margin,
                          std::string* text, JsonWriter& w)
{
    std::vector<std::string> groups;  // in the order they first come
    std::vector<std::vector<std::size_t>> members;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string group = group_of(cases[i].name);
        const auto at = std::find(groups.begin(), groups.end(), group);
        if (at == groups.end()) {
            groups.push_back(group);
            members.push_back({i});
        } else {
            members[static_cast<std::size_t>(at - groups.begin())].push_back(i);
        }
    }
    const bool several = groups.size() > 1;
    *text += "bad pairs that pass at " + std::to_string(margin) + ", each from its own smallest" +
             (several ? ", by group, with the margin each group alone would take" : "") + ":\n";
    w.key("passing_bad_groups").begin_array();
    for (std::size_t g = 0; g < groups.size(); ++g) {
        std::vector<std::size_t> passing;
        std::size_t good = 0;
        std::size_t bad = 0;
        int fails_below = kHighestMargin + 1;
        for (const std::size_t i : members[g]) {
            if (!cases[i].expect_fail) {
                ++good;
                continue;
            }
            ++bad;
            fails_below = std::min(fails_below, results[i].smallest_passing);
            if (passes(results[i], margin)) {
                passing.push_back(i);
            }
        }
        if (passing.empty()) {
            continue;
        }
        const std::vector<PassingRange> ranges = separating_ranges(cases, results, members[g]);
        std::string line = "  " + (groups[g].empty() ? std::string("(no group)") : visible_text(groups[g])) + ": " +
                           std::to_string(passing.size()) + " of its " + counted(bad, "bad pair", "bad pairs");
        w.begin_object().text("group", groups[g]).integer("good", static_cast<long long>(good));
        w.integer("bad", static_cast<long long>(bad));
        w.key("passing").begin_array();
        for (const std::size_t i : passing) {
            w.begin_object().text("name", cases[i].name).integer("smallest", results[i].smallest_passing).end_object();
        }
        w.end_array();
        w.key("ranges").begin_array();
        for (const PassingRange& range : ranges) {
            w.begin_object().integer("from", range.from).integer("to", range.to).end_object();
        }
        w.end_array();
        if (good > 0 && !ranges.empty()) {
            const PassingRange& widest = widest_range(ranges);
            w.integer("suggested", middle_of(widest));
            line += "; alone, " + std::string(ranges.size() == 1 && widest.to == widest.from ? "margin " : "margins ") +
                    ranges_text(ranges) + " separate its " + counted(good, "good pair", "good pairs") +
                    " from them: suggested margin " + std::to_string(middle_of(widest));
        } else {
            w.null("suggested");
            line += good > 0 ? "; alone, no margin separates its " + counted(good, "good pair", "good pairs") +
                                   " from them"
                             : "; no good pair of its own: its bad pairs fail below " + std::to_string(fails_below);
        }
        w.end_object();
        if (several) {
            *text += line + "\n";
        }
        for (const std::size_t i : passing) {
            *text += (several ? "    " : "  ") + visible_text(cases[i].name) + " (from " +
                     std::to_string(results[i].smallest_passing) + ")\n";
        }
    }
    w.end_array();
}

// Over a suite of good and bad pairs: the margins that pass every good pair
// and fail every bad one, as ranges, and the suggestion, the middle of the
// widest range (rounded down: see the manual); or, when no margin does, the
// overlap: the smallest margin that passes every good pair, each bad pair
// that passes (or errs) at it with its own smallest passing margin, and the
// margin that misclassifies the fewest pairs (the smallest such). The
// status: 0 for a range, 1 for an overlap.
int separation(const std::vector<BatchCase>& cases, const std::vector<Calibration>& results, std::string* summary,
               std::string* last)
{
    std::size_t good = 0;
    for (const BatchCase& pair : cases) {
        good += pair.expect_fail ? 0 : 1;
    }
    const std::size_t bad = cases.size() - good;
    const std::string counts = std::to_string(good) + (good == 1 ? " good pair" : " good pairs") + " from the " +
                               std::to_string(bad) + (bad == 1 ? " bad one" : " bad ones");
    std::vector<PassingRange> separating;  // their drops unused
    int fewest_margin = kLowestMargin;
    std::size_t fewest = cases.size() + 1;
    int smallest_good = kHighestMargin + 1;
    for (int m = kLowestMargin; m <= kHighestMargin; ++m) {
        std::size_t wrong = 0;
        std::size_t good_passing = 0;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            wrong += classified(cases[i], results[i], m) ? 0 : 1;
            good_passing += !cases[i].expect_fail && passes(results[i], m) ? 1 : 0;
        }
        if (good_passing == good && smallest_good > kHighestMargin) {
            smallest_good = m;
        }
        if (wrong < fewest) {
            fewest = wrong;
            fewest_margin = m;
        }
        if (wrong == 0) {
            if (!separating.empty() && separating.back().to == m - 1) {
                separating.back().to = m;
            } else {
                separating.push_back({m, m, 0});
            }
        }
    }

    last->clear();
    JsonWriter w(last);
    w.begin_object().flag("summary", true).integer("good", static_cast<long long>(good));
    w.integer("bad", static_cast<long long>(bad)).flag("separated", !separating.empty());
    w.key("ranges").begin_array();
    for (const PassingRange& range : separating) {
        w.begin_object().integer("from", range.from).integer("to", range.to).end_object();
    }
    w.end_array();
    if (!separating.empty()) {
        const PassingRange* widest = &widest_range(separating);
        const std::string ranges = ranges_text(separating);
        const int suggested = middle_of(*widest);
        *summary = std::string(separating.size() == 1 && widest->to == widest->from ? "margin " : "margins ") +
                   ranges + " separate the " + counts + ": they pass every good pair and fail every bad one\n" +
                   "suggested margin: " + std::to_string(suggested) + " (the middle of " +
                   std::to_string(widest->from) + "-" + std::to_string(widest->to) +
                   ": the most room on both sides, for a good output a little worse and a bad copy a little "
                   "closer than any here)\n";
        w.integer("suggested", suggested).end_object();
        *last += "\n";
        return kExitPassed;
    }

    // The overlap.
    *summary = "no margin separates the " + counts + "\n";
    w.null("suggested");
    if (smallest_good <= kHighestMargin) {
        w.integer("smallest_good", smallest_good);
        std::vector<std::string> passing;
        std::string passing_json;
        JsonWriter passing_writer(&passing_json);
        passing_writer.begin_array();
        std::vector<std::string> erring;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            if (!cases[i].expect_fail) {
                continue;
            }
            if (passes(results[i], smallest_good)) {
                passing.push_back(cases[i].name + " (from " + std::to_string(results[i].smallest_passing) + ")");
                passing_writer.begin_object().text("name", cases[i].name);
                passing_writer.integer("smallest", results[i].smallest_passing).end_object();
            } else if (!caught(results[i], smallest_good)) {
                erring.push_back(cases[i].name);
            }
        }
        *summary += "smallest margin that passes every good pair: " + std::to_string(smallest_good) + "\n";
        passing_writer.end_array();
        w.key("passing_bad").number(passing_json);
        if (!passing.empty()) {
            passing_bad_by_group(cases, results, smallest_good, summary, w);
        } else {
            names_json(w, "passing_bad_groups", {});
        }
        if (!erring.empty()) {
            *summary += "bad pairs that err, and separate at no margin: " + names_text(erring) + "\n";
        }
        names_json(w, "erring_bad", erring);
    } else {
        *summary += "no margin passes every good pair\n";
        w.null("smallest_good");
        names_json(w, "passing_bad", {});
        names_json(w, "passing_bad_groups", {});
        names_json(w, "erring_bad", {});
    }
    std::vector<std::string> misclassified;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (!classified(cases[i], results[i], fewest_margin)) {
            misclassified.push_back(cases[i].name);
        }
    }
    *summary += "fewest misclassified: " + std::to_string(fewest) + " of " + std::to_string(cases.size()) +
                " pairs, at margin " + std::to_string(fewest_margin) + ": " + names_text(misclassified) + "\n";
    w.key("fewest").begin_object().integer("margin", fewest_margin);
    names_json(w, "misclassified", misclassified);
    w.end_object().end_object();
    *last += "\n";
    return kExitFailed;
}
// Over the pairs with a level tolerance: for good pairs alone the smallest
// tolerance that passes them all; with bad ones the tolerances that pass
// every good pair and fail every bad one (from the good pairs' largest
// smallest up to, not including, the bad pairs' least), the middle
// suggested, or the overlap. Appends its lines and its JSON member; the
// status: 0 when a tolerance does, 1 when none does.
int levels_summary(const std::vector<BatchCase>& cases, const std::vector<LevelsCalibration>& levels,
                   std::string* summary, std::string* json)
{
    std::size_t good = 0;
    std::size_t bad = 0;
    double good_needs = 0;  // the tolerance every good pair passes from
    double bad_from = kHighestTolerance + 1;  // the least at which a bad pair passes
    std::vector<std::string> good_none;
    std::vector<std::string> bad_erring;
    std::vector<std::string> bad_passing;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const LevelsCalibration& c = levels[i];
        if (!c.ran) {
            continue;
        }
        if (!cases[i].expect_fail) {
            ++good;
            if (c.passes) {
                good_needs = std::max(good_needs, c.smallest);
            } else {
                good_none.push_back(cases[i].name);
            }
        } else {
            ++bad;
            if (c.errs) {
                bad_erring.push_back(cases[i].name);
            } else if (c.passes) {
                bad_from = std::min(bad_from, c.smallest);
            } else if (c.difference > 0) {
                bad_from = std::min(bad_from, c.difference);
            }
        }
    }
    if (good + bad == 0) {
        return kExitPassed;
    }
    std::string text;
    JsonWriter w(json);
    w.key("levels").begin_object().integer("good", static_cast<long long>(good));
    w.integer("bad", static_cast<long long>(bad));
    if (!good_none.empty()) {
        text = "no level tolerance passes every good pair: these pass at none: " + names_text(good_none) + "\n";
        w.null("suggested").null("from").null("below");
        names_json(w, "passing_none", good_none);
        w.end_object();
        *summary += text;
        return kExitFailed;
    }
    names_json(w, "passing_none", {});
    if (bad == 0) {
        text = "suggested level tolerance: " + decibels_text(good_needs) + " dB (the smallest that passes all " +
               std::to_string(good) + (good == 1 ? " pair" : " pairs") + ")\n";
        w.fixed("suggested", good_needs, 2).fixed("from", good_needs, 2).null("below").end_object();
        *summary += text;
        return kExitPassed;
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (levels[i].ran && cases[i].expect_fail && levels[i].passes && levels[i].smallest <= good_needs) {
            bad_passing.push_back(cases[i].name + " (from " + decibels_text(levels[i].smallest) + ")");
        }
    }
    const std::string counts = std::to_string(good) + (good == 1 ? " good pair" : " good pairs") + " from the " +
                               std::to_string(bad) + (bad == 1 ? " bad one" : " bad ones");
    w.fixed("from", good_needs, 2);
    if (bad_from <= kHighestTolerance) {
        w.fixed("below", bad_from, 2);
    } else {
        w.null("below");
    }
    if (bad_erring.empty() && bad_from > good_needs + 0.005) {
        const bool bounded = bad_from <= kHighestTolerance;
        // Open above: as much room again as the good pairs need, 1 dB at least.
        const double suggested = bounded ? std::floor((good_needs + bad_from) * 50 + 1e-9) / 100
                                         : std::min(kHighestTolerance, good_needs + std::max(1.0, good_needs));
        text = "level tolerances from " + decibels_text(good_needs) + " dB" +
               (bounded ? " to below " + decibels_text(bad_from) + " dB" : " up (every bad pair fails at every one)") +
               " separate the " + counts + "\n" + "suggested level tolerance: " + decibels_text(suggested) +
               (bounded ? " dB (the middle: the most room on both sides)\n"
                        : " dB (as much room again as the good pairs need)\n");
        w.fixed("suggested", suggested, 2);
        names_json(w, "passing_bad", {});
        names_json(w, "erring_bad", {});
        w.end_object();
        *summary += text;
        return kExitPassed;
    }
    text = "no level tolerance separates the " + counts + "\n" +
           "smallest level tolerance that passes every good pair: " + decibels_text(good_needs) + " dB\n";
    if (!bad_passing.empty()) {
        text += "bad pairs that pass at " + decibels_text(good_needs) + " dB, each from its own smallest: " +
                names_text(bad_passing) + "\n";
    }
    if (!bad_erring.empty()) {
        text += "bad pairs that err, and separate at no level tolerance: " + names_text(bad_erring) + "\n";
    }
    w.null("suggested");
    names_json(w, "passing_bad", bad_passing);
    names_json(w, "erring_bad", bad_erring);
    w.end_object();
    *summary += text;
    return kExitFailed;
}

}  // namespace

int run_calibration(const BatchOptions& options)
{
    Suite suite;
    if (!load_suite(options, &suite)) {
        return kExitTrouble;
    }
    std::string why;
    if (!options.json_path.empty() &&
        !check_outputs(options.manifest, suite, {{options.json_path, "--json '" + options.json_path + "'", true}}, "",
                       &why)) {
        std::fprintf(stderr, "spectcmp-batch: %s (nothing was run)\n", why.c_str());
        return kExitTrouble;
    }
    // Written beside its name and renamed into place when whole.
    OutputFile report;
    std::FILE* json = nullptr;
    if (!options.json_path.empty()) {
        if (!output_begin(options.json_path, kGivenReport, &report, &why)) {
            std::fprintf(stderr, "spectcmp-batch: cannot write '%s': %s\n", visible_text(options.json_path).c_str(),
                         why.c_str());
            return kExitTrouble;
        }
        json = report.file;
    }
    const int jobs = usable_jobs(options.jobs > 0 ? options.jobs : available_processors());
    std::vector<Calibration> results;
    std::vector<LevelsCalibration> levels;
    calibrate_all(suite.cases, jobs, &results, &levels);

    std::size_t width = 0;
    for (const BatchCase& c : suite.cases) {
        width = std::max(width, character_count(visible_text(c.name)));
    }
    std::string out;
    // Good pairs alone, or bad ones too: calibration that separates them.
    const bool both_kinds = std::any_of(suite.cases.begin(), suite.cases.end(),
                                        [](const BatchCase& c) { return c.expect_fail; });
    for (std::size_t i = 0; i < suite.cases.size(); ++i) {
        out += table_line(suite.cases[i], width, both_kinds, results[i], levels[i]);
        if (json != nullptr) {
            const std::string line = json_line(suite.cases[i], both_kinds, results[i], levels[i]);
            std::fwrite(line.data(), 1, line.size(), json);
        }
    }

    // The margin over the pairs the score compares (not those of MARGIN -),
    // then the level tolerance over the pairs that have one.
    std::vector<BatchCase> scored;
    std::vector<Calibration> scored_results;
    for (std::size_t i = 0; i < suite.cases.size(); ++i) {
        if (suite.cases[i].score) {
            scored.push_back(suite.cases[i]);
            scored_results.push_back(results[i]);
        }
    }
    std::string summary;
    std::string last;  // the JSON Lines' summary object
    int status = kExitPassed;
    if (!scored.empty()) {
        const bool scored_both = std::any_of(scored.begin(), scored.end(),
                                             [](const BatchCase& c) { return c.expect_fail; });
        status = scored_both ? separation(scored, scored_results, &summary, &last)
                             : good_pairs_summary(scored, scored_results, &summary, &last);
    } else {
        last = "{\"summary\":true}\n";
    }
    std::string levels_member;
    if (levels_summary(suite.cases, levels, &summary, &levels_member) != kExitPassed) {
        status = kExitFailed;
    }
    if (!levels_member.empty()) {
        // Into the summary object, as its last member.
        last.erase(last.size() - 2);
        last += "," + levels_member + "}\n";
    }
    out += summary;
    std::fwrite(out.data(), 1, out.size(), stdout);

    bool trouble = false;
    if (json != nullptr) {
        std::fwrite(last.data(), 1, last.size(), json);
        if (!output_commit(&report, &why)) {
            std::fprintf(stderr, "spectcmp-batch: cannot write '%s': %s\n", visible_text(options.json_path).c_str(),
                         why.c_str());
            trouble = true;
        }
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "spectcmp-batch: cannot write the output: %s\n", std::strerror(errno));
        trouble = true;
    }
    return trouble ? kExitTrouble : status;
}
