#include "batch/calibrate.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "batch/json_writer.h"
#include "batch/suite.h"
#include "batch/output_checks.h"
#include "batch/output_file.h"
#include "batch/runner.h"
#include "batch/text_escape.h"
#include "tool/calibration.h"
#include "tool/explain.h"
#include "tool/exit_status.h"

namespace {

const CalibratedMargin& at_margin(const Calibration& c, int margin) { return calibrated_at(c, margin); }

bool passes(const Calibration& c, int margin) { return at_margin(c, margin).outcome == kOutcomePassed; }

// The passing ranges and the reason no margin passes are the explanations'
// (tool/calibration.h).
std::string why_none(const Calibration& c) { return why_no_margin(c); }

// The name and the paths in the reason shown as the batch's lines show them;
// in a suite of both kinds, "good" or "bad" after the name.
std::string table_line(const BatchCase& pair, std::size_t width, bool both_kinds, const Calibration& c)
{
    const std::string shown = visible_text(pair.name);
    const std::size_t characters = character_count(shown);
    std::string line = shown + std::string(width > characters ? width - characters : 0, ' ') + "  ";
    if (both_kinds) {
        line += pair.expect_fail ? "bad   " : "good  ";
    }
    if (c.smallest_passing > kHighestMargin) {
        return line + "passes at no margin: " + visible_text(why_none(c)) + "\n";
    }
    return line + "smallest " + std::to_string(c.smallest_passing) + "  passes at " + passing_ranges_text(c) + "\n";
}

std::string json_line(const BatchCase& pair, bool both_kinds, const Calibration& c)
{
    std::string json;
    JsonWriter w(&json);
    w.begin_object();
    w.text("name", pair.name);
    if (both_kinds) {
        w.text("expect", pair.expect_fail ? "fail" : "pass");
    }
    if (c.smallest_passing <= kHighestMargin) {
        w.integer("smallest", c.smallest_passing);
    } else {
        w.null("smallest");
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

void calibrate_all(const std::vector<BatchCase>& cases, int jobs, std::vector<Calibration>* results)
{
    results->assign(cases.size(), Calibration{});
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < cases.size();) {
            Input inputs[2];
            pin_inputs(cases[i].path_a.c_str(), cases[i].path_b.c_str(), inputs);
            Input& a = inputs[0];
            Input& b = inputs[1];
            calibrate_pair(kPipelineFast, a, b, &(*results)[i], cases[i].checks);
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
    return pair.expect_fail ? caught(c, margin) : passes(c, margin);
}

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
    calibrate_all(suite.cases, jobs, &results);

    std::size_t width = 0;
    for (const BatchCase& c : suite.cases) {
        width = std::max(width, character_count(visible_text(c.name)));
    }
    std::string out;
    // Good pairs alone, or bad ones too: calibration that separates them.
    const bool both_kinds = std::any_of(suite.cases.begin(), suite.cases.end(),
                                        [](const BatchCase& c) { return c.expect_fail; });
    for (std::size_t i = 0; i < suite.cases.size(); ++i) {
        out += table_line(suite.cases[i], width, both_kinds, results[i]);
        if (json != nullptr) {
            const std::string line = json_line(suite.cases[i], both_kinds, results[i]);
            std::fwrite(line.data(), 1, line.size(), json);
        }
    }

    std::string summary;
    std::string last;  // the JSON Lines' summary object
    const int status = both_kinds ? separation(suite.cases, results, &summary, &last)
                                  : good_pairs_summary(suite.cases, results, &summary, &last);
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
