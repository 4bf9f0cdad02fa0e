#include "batch/calibrate.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "batch/batch.h"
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

// The name and the paths in the reason shown as the batch's lines show them.
std::string table_line(const std::string& name, std::size_t width, const Calibration& c)
{
    const std::string shown = visible_text(name);
    const std::size_t characters = character_count(shown);
    std::string line = shown + std::string(width > characters ? width - characters : 0, ' ') + "  ";
    if (c.smallest_passing > kHighestMargin) {
        return line + "passes at no margin: " + visible_text(why_none(c)) + "\n";
    }
    return line + "smallest " + std::to_string(c.smallest_passing) + "  passes at " + passing_ranges_text(c) + "\n";
}

std::string json_line(const std::string& name, const Calibration& c)
{
    std::string json = "{\"name\":";
    append_json_string(&json, name);
    json += ",\"smallest\":";
    json += c.smallest_passing <= kHighestMargin ? std::to_string(c.smallest_passing) : "null";
    json += ",\"passing\":[";
    const std::vector<PassingRange> ranges = passing_ranges(c);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        json += (i > 0 ? "," : "");
        json += "{\"from\":" + std::to_string(ranges[i].from) + ",\"to\":" + std::to_string(ranges[i].to) +
                ",\"drop\":" + std::to_string(ranges[i].drop) + "}";
    }
    json += "],\"margins\":{";
    for (int m = kLowestMargin; m <= kHighestMargin; ++m) {
        const CalibratedMargin& at = at_margin(c, m);
        json += (m > kLowestMargin ? "," : "");
        json += "\"" + std::to_string(m) + "\":{\"outcome\":\"" + outcome_word(at.outcome) + "\",\"drop\":" +
                std::to_string(at.drop) + "}";
    }
    json += "}";
    if (ranges.empty()) {
        json += ",\"why\":";
        append_json_string(&json, why_none(c));
    }
    return json + "}\n";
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
            calibrate_pair(kPipelineFast, a, b, &(*results)[i]);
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
    explain_pair(kPipelineFast, inputs[0], inputs[1], margin, &e);
    release_input(&inputs[0]);
    release_input(&inputs[1]);
    return e;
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
    for (std::size_t i = 0; i < suite.cases.size(); ++i) {
        out += table_line(suite.cases[i].name, width, results[i]);
        if (json != nullptr) {
            const std::string line = json_line(suite.cases[i].name, results[i]);
            std::fwrite(line.data(), 1, line.size(), json);
        }
    }

    // The smallest margin every pair passes at; else the margin most pass
    // at, and the pairs that do not.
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
    std::string summary;
    std::string conflicting = "[]";
    std::string explained = "[]";
    if (suggested <= kHighestMargin) {
        summary = "suggested margin: " + std::to_string(suggested) + " (the smallest that passes all " +
                  std::to_string(results.size()) + " pairs)\n";
    } else {
        std::string names;
        conflicting = "[";
        for (std::size_t i = 0; i < results.size(); ++i) {
            if (best_count == 0 || !passes(results[i], best)) {
                names += (names.empty() ? "" : ", ") + visible_text(suite.cases[i].name);
                conflicting += conflicting.size() > 1 ? "," : "";
                append_json_string(&conflicting, suite.cases[i].name);
            }
        }
        conflicting += "]";
        summary = best_count == 0
                      ? "no margin passes every pair: no pair passes at any margin\n"
                      : "no margin passes every pair: at margin " + std::to_string(best) + " the most pass (" +
                            std::to_string(best_count) + " of " + std::to_string(results.size()) +
                            "); these do not: " + names + "\n";
        if (best_count > 0) {
            // Why each of them fails there: the explanation spectcmp gives.
            explained = "[";
            for (std::size_t i = 0; i < results.size(); ++i) {
                if (passes(results[i], best)) {
                    continue;
                }
                const Explanation e = explain_at(suite.cases[i], best);
                if (!e.explained) {
                    continue;
                }
                summary += "  " + visible_text(suite.cases[i].name) + " at margin " + std::to_string(best) + ": " +
                           visible_text(e.severity) + "; " + visible_text(e.summary) + "\n";
                explained += explained.size() > 1 ? ",{\"name\":" : "{\"name\":";
                append_json_string(&explained, suite.cases[i].name);
                explained += ",\"margin\":" + std::to_string(best) + ",\"summary\":";
                append_json_string(&explained, e.summary);
                explained += ",\"cause\":";
                if (e.cause.empty()) {
                    explained += "null";
                } else {
                    append_json_string(&explained, e.cause);
                }
                explained += "}";
            }
            explained += "]";
        }
    }
    out += summary;
    std::fwrite(out.data(), 1, out.size(), stdout);

    bool trouble = false;
    if (json != nullptr) {
        std::string last = "{\"summary\":true,\"suggested\":";
        last += suggested <= kHighestMargin ? std::to_string(suggested) : "null";
        last += ",\"conflicting\":" + conflicting + ",\"explained\":" + explained + "}\n";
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
    if (trouble) {
        return kExitTrouble;
    }
    return suggested <= kHighestMargin ? kExitPassed : kExitFailed;
}
