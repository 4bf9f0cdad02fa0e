// spectcmp-batch's explanations of failing pairs whose cause is known: the
// facts (bins, seconds, severity) in the JSON Lines, read by Python's json
// module; JUnit's failure messages; the logs left as spectcmp prints them
// without --explain; one "where" (the explained attempt's first window
// over the margin) in every output, and the explanations of known-bad
// copies that failed as expected.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "explain_fixtures.h"
#include "batch_support.h"
#include "support.h"

namespace {

using batch_support::case_output;
using batch_support::CaseOutput;

// Builds WAV pairs whose difference is known in advance, has spectcmp-batch compare them in one
// run, and checks that each output of that run gives the right reason for each failure. The
// fixtures become files and manifest lines, the run turns these into JSON Lines, a JUnit file,
// logs and standard output, and the Python script and the loop after it read them back. The
// fixture's name ties the stages together: it names the pair, its files and its log, and it
// selects the script's branch, so renaming a fixture can silently drop its specific checks.
const std::string kBatch = SPECTCMP_BATCH_BINARY;
const std::string kSpectcmp = SPECTCMP_BINARY;
const std::string kPython = SPECTCMP_PYTHON3;
const std::string kXmllint = SPECTCMP_XMLLINT;

// Checks every fixture's facts in the report; prints what does not hold.
const char* const kChecks = R"py(
import json, sys
pairs = {}
for line in open(sys.argv[1], encoding='utf-8'):
    o = json.loads(line)
    pairs[o['name']] = o
bad = []
def check(name, ok, what):
    if not ok:
        bad.append('%s: %s' % (name, what))

for name, o in pairs.items():
    e = o['explanation']
    if name.endswith('-same'):
        check(name, o['verdict'] == 'passed' and e is None, 'a passing pair is not explained')
        continue
    check(name, e is not None, 'explained')
    if e is None:
        continue
    folded = e['folded']
    a = [f['share_a'] for f in folded]
    b = [f['share_b'] for f in folded]
    check(name, len(e['bins']) == 32 and len(folded) == 17, '32 bins, 17 folded')
    check(name, len(e['means']['a']) == 32 and len(e['means']['b']) == 32, 'both files means')
    check(name, e['means']['block'] == e['first_over']['block'], 'the means are at the first window over the margin')
    check(name, e['smallest_passing'] > o['margin'] and e['passing_drop'] == 0 and e['passes_above'],
          'how badly: %r' % e['severity'])
    check(name, e['severity'] == 'passes at >= %d (drop 0)' % e['smallest_passing'], e['severity'])
    check(name, e['drop'] == 0 and e['attempt_end'] == 'file A ran out', 'drop 0, to its end')
    check(name, abs(e['first_over']['seconds'] - e['first_over']['block'] * 32 / 44100 /
                    pairs[name]['file_a']['channels']) < 1e-6, 'seconds of the first window over the margin')
    if name == 'lowpass':
        check(name, all(a[j] > 0.9 and b[j] < 0.06 for j in range(6, 17)), 'high bins in A, not B: %r %r' % (a, b))
        check(name, all(abs(a[j] - b[j]) < 0.02 for j in range(0, 4)), 'low bins alike')
        check(name, e['summary'].startswith('bins 5-16 (6.9-22.1 kHz) counted in A in 96%'), e['summary'])
    elif name == 'dropout':
        spans = e['spans']
        check(name, spans['count'] == 1 and len(spans['kept']) == 1, 'one span')
        s = spans['kept'][0]
        check(name, 1.0 <= s['from_seconds'] <= 1.025 and 1.095 <= s['to_seconds'] <= 1.125, 'span %r' % s)
        check(name, e['first_over']['seconds'] == s['from_seconds'], 'the span starts at the first window over')
        check(name, abs(spans['seconds'] - (s['to_seconds'] - s['from_seconds'])) < 1e-5, 'its length')
    elif name.startswith('half-amplitude'):
        check(name, all(b[j] <= a[j] for j in range(17)), 'every bin less often in B')
        check(name, e['summary'].startswith('B is quieter across the band'), e['summary'])
        length = name.endswith('-length')
        check(name, o['verdict'] == ('failed-length' if length else 'failed'), o['verdict'])
        check(name, e['length_after_scores'] == length, 'the length only ended the search')
        check(name, (e['cause'] or '').endswith('which only ended the search') == length, repr(e['cause']))
    elif name == 'noise':
        check(name, all(a[j] == 0 and b[j] > 0.8 for j in range(6, 17)), 'bins without a tone count in B')
        check(name, e['summary'].startswith('bins 6-16 (8.3-22.1 kHz) counted in A in 0% of windows, in B in 9'),
              e['summary'])
    elif name == 'stereo-band':
        f13 = folded[13]
        check(name, f13['mix'] == 'L-R' and f13['hz'] == 3 * 44100 / 16, 'bin 13: %r' % f13)
        check(name, f13['share_a'] == 0 and f13['share_b'] == 1, 'the difference counts in B alone')
        check(name, folded[3]['mix'] == 'L+R' and folded[3]['hz'] == f13['hz'] and a[3] == b[3] == 1,
              'the sum counts alike')
        check(name, e['bins'][19]['mix'] == 'L-R' and e['bins'][19]['windows_b'] == e['windows'], 'bin 19')
        check(name, e['frequencies'] == {'rate': 44100, 'channels': 2, 'per_channel': True,
                                          'basis': e['frequencies']['basis']}, repr(e['frequencies']))
# The page's whole trace draws every window of the explained drop 0.
import re
for line in open(sys.argv[2], encoding='utf-8').read().splitlines()[1:]:
    kept = json.loads(line)
    r = kept['result']
    e = r['explanation']
    if e is None:
        continue
    m = re.search(r'<g class="attempt" data-drop="0"[^>]*data-scores="([0-9]+)"', r.get('plot_svg', ''))
    check('pair %d' % kept['position'], m is not None and int(m.group(1)) == e['windows'],
          'the trace draws %s windows of %d' % (m and m.group(1), e['windows']))
for line in bad:
    print(line)
)py";

TEST(BatchExplain, ReportsSayWhyEachKnownCauseFailed)
{
    TempDir dir;
    std::string manifest;
    std::vector<ExplainFixture> fixtures = explain_fixtures();
    for (const ExplainFixture& f : fixtures) {
        std::string a;
        std::string b;
        write_fixture(dir, f, &a, &b);
        manifest += std::to_string(f.margin) + "\t" + a + "\t" + b + "\t" + f.name + "\n";
        manifest += "0\t" + a + "\t" + a + "\t" + f.name + "-same\n";
    }
    const std::string suite = dir.path("suite.tsv");
    write_bytes(suite, manifest);
    const std::string json = dir.path("report.jsonl");
    const std::string junit = dir.path("junit.xml");
    const std::string logs = dir.path("logs");
    const std::string report = dir.path("report");
    const RunResult r = run(kBatch, {"-j", "4", "--json", json, "--junit", junit, "--logs", logs, "--report", report, suite});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    const RunResult checked = run(kPython, {"-c", kChecks, json, report + "/results.jsonl"});
    EXPECT_EQ(checked.status, 0) << checked.err;
    EXPECT_EQ(checked.out, "");

    for (const ExplainFixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        // Each log is spectcmp's output without --explain, byte for byte.
        const std::string a = dir.path(f.name + "-a.wav");
        const std::string b = dir.path(f.name + "-b.wav");
        EXPECT_EQ(read_file(logs + "/" + f.name + ".log"), run(kSpectcmp, {std::to_string(f.margin), a, b}).out);
        // The line says how badly, and why.
        const std::size_t at = r.out.find(f.name + "  ");
        ASSERT_NE(at, std::string::npos);
        const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
        EXPECT_NE(line.find("  passes at >= "), std::string::npos) << line;
        if (!kXmllint.empty()) {
            const RunResult message = run(kXmllint, {"--xpath", "string(//testcase[@name='" + f.name +
                                                                    "']/failure/@message)", junit});
            EXPECT_NE(message.out.find("; passes at >= "), std::string::npos) << message.out;
            if (f.name == "half-amplitude-length") {
                EXPECT_EQ(message.out.rfind("B is quieter across the band", 0), 0u) << message.out;
                EXPECT_NE(message.out.find("drop 0 failed on the scores"), std::string::npos) << message.out;
                EXPECT_NE(line.find("which only ended the search"), std::string::npos) << line;
            }
        }
    }
}

// What each output says of a pair's "where" and explanation, one line a
// pair and output: NAME, OUTPUT, the block, the seconds (or -1), the drop,
// then the explanation's drop, first block and seconds, and its summary
// (-1 -1 -1 and "" without one).
const char* const kWheres = R"py(
import json, re, sys
lines, results, merged, page, names = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
def explained(e):
    if not e:
        return [-1, -1, -1, '']
    first = e.get('first_over')
    if isinstance(first, dict):
        return [e['drop'], first['block'], first['seconds'] if first['seconds'] is not None else -1, e['summary']]
    return [e['drop'], e['first_over'], e.get('first_over_seconds', -1), e['summary']]
def show(name, output, values):
    print('\t'.join([name, output] + [str(-1 if v is None else v) for v in values]))
for path, output in ((lines, 'lines'), (merged, 'merged')):
    for line in open(path, encoding='utf-8'):
        o = json.loads(line)
        show(o['name'], output, [o['exceeded_block'], o['exceeded_seconds'], o['exceeded_drop']] + explained(o['explanation']))
for line in list(open(results, encoding='utf-8'))[1:]:
    o = json.loads(line)
    r = o['result']
    show(names[o['position']], 'results', [r['exceeded_block'], -1, r['exceeded_drop']] + explained(r.get('explanation')))
text = open(page, encoding='utf-8').read()
data = re.search(r'<script type="application/json" id="pair-data">(.*?)</script>', text, re.S).group(1)
for o in json.loads(data):
    m = re.match(r'^block ([0-9]+) \(([0-9.]+) s\) of drop ([0-9])$', o['first'])
    values = [o['exceeded'], m.group(2), m.group(3)] if m else [o['exceeded'], -1, -1, o['first']]
    show(o['name'], 'page', values + [-1, -1, -1, o['summary']])
)py";

struct Where {
    long long block = -1;
    double seconds = -1;
    int drop = -1;
    int explained_drop = -1;
    long long first_over = -1;
    double first_seconds = -1;
    std::string summary;
};

// The tone copy, as a pair that should pass and as a known-bad copy, and the
// low-pass copy as a known-bad copy: run once with every report, and
// merged once, for the tests below.
struct WhereRun {
    TempDir dir;
    RunResult run;
    std::string junit;
    std::string page;
    std::map<std::string, std::map<std::string, Where>> where;  // by pair, then output
};

const std::vector<std::string> kWherePairs = {"tone", "tone-known-bad", "lowpass-known-bad"};

const WhereRun& where_run()
{
    static const std::unique_ptr<WhereRun> w = [] {
        auto made = std::make_unique<WhereRun>();
        TempDir& dir = made->dir;
        std::string manifest;
        std::string a;
        std::string b;
        const ExplainFixture tone = tone_fixture();
        write_fixture(dir, tone, &a, &b);
        manifest += std::to_string(tone.margin) + "\t" + a + "\t" + b + "\ttone\n";
        manifest += std::to_string(tone.margin) + "\t" + a + "\t" + b + "\ttone-known-bad\tfail\n";
        const ExplainFixture lowpass = lowpass_fixture();
        write_fixture(dir, lowpass, &a, &b);
        manifest += std::to_string(lowpass.margin) + "\t" + a + "\t" + b + "\tlowpass-known-bad\tfail\n";
        const std::string suite = dir.path("suite.tsv");
        write_bytes(suite, manifest);
        made->junit = dir.path("junit.xml");
        const std::string report = dir.path("report");
        made->page = report + "/index.html";
        made->run = run(kBatch, {"--json", dir.path("lines.jsonl"), "--junit", made->junit, "--report", report, suite});
        const RunResult merged = run(kBatch, {"--merge", "--manifest", suite, "--json", dir.path("merged.jsonl"),
                                              "--report", dir.path("merged"), report});
        EXPECT_EQ(merged.status, 1) << merged.err;
        std::vector<std::string> args = {"-c", kWheres, dir.path("lines.jsonl"), report + "/results.jsonl",
                                         dir.path("merged.jsonl"), made->page};
        args.insert(args.end(), kWherePairs.begin(), kWherePairs.end());
        const RunResult read = run(kPython, args);
        EXPECT_EQ(read.status, 0) << read.err;
        std::istringstream in(read.out);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string name;
            std::string output;
            Where x;
            std::getline(fields, name, '\t');
            std::getline(fields, output, '\t');
            fields >> x.block >> x.seconds >> x.drop >> x.explained_drop >> x.first_over >> x.first_seconds;
            fields.get();
            std::getline(fields, x.summary);
            made->where[name][output] = x;
        }
        return made;
    }();
    return *w;
}

// The explained attempt of the tone copy: drop 3, which aligns it, and its
// first window over the margin where the tone begins (0.6 s), not the last
// attempt's (drop 9, over the margin from its first window on).
const Where& explained_where(const std::string& name)
{
    const Where& e = where_run().where.at(name).at("lines");
    if (name.rfind("tone", 0) == 0) {
        EXPECT_EQ(e.explained_drop, 3);
        EXPECT_GE(e.first_seconds, 0.6 - 0.001);
        EXPECT_LE(e.first_seconds, 0.61);
    }
    return e;
}

std::string three_decimals(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

TEST(BatchWhere, TheLineNamesTheExplainedAttemptsFirstWindowOverTheMargin)
{
    const WhereRun& w = where_run();
    EXPECT_EQ(w.run.status, 1) << w.run.err;
    for (const std::string& name : kWherePairs) {
        SCOPED_TRACE(name);
        const Where& e = explained_where(name);
        const std::size_t at = w.run.out.find("  " + name + "  ");
        ASSERT_NE(at, std::string::npos) << w.run.out;
        const std::string line = w.run.out.substr(at, w.run.out.find('\n', at) - at);
        EXPECT_NE(line.find("  exceeded at block " + std::to_string(e.first_over) + " (" +
                            three_decimals(e.first_seconds) + " s) of drop " + std::to_string(e.explained_drop) +
                            "  "),
                  std::string::npos)
            << line;
        // A known-bad copy that failed as expected says why, as a failure does.
        EXPECT_NE(line.find("  passes at >= "), std::string::npos) << line;
        EXPECT_NE(line.find("  " + e.summary), std::string::npos) << line;
    }
    for (const std::string& line : batch_support::lines_of(w.run.out)) {
        if (line.find("known-bad") != std::string::npos) {
            EXPECT_EQ(line.rfind("expected-fail ", 0), 0u) << line;
        } else if (line.find("  tone  ") != std::string::npos) {
            EXPECT_EQ(line.rfind("failed ", 0), 0u) << line;
        }
    }
}

TEST(BatchWhere, JUnitNamesTheExplainedAttemptsFirstWindowOverTheMargin)
{
    if (kXmllint.empty()) {
        GTEST_SKIP() << "no xmllint";
    }
    const WhereRun& w = where_run();
    for (const std::string& name : kWherePairs) {
        SCOPED_TRACE(name);
        const Where& e = explained_where(name);
        const CaseOutput out = case_output(kXmllint, w.junit, "//testcase[@name='" + name + "']");
        EXPECT_EQ(out.facts.at("exceeded_block"), std::to_string(e.first_over));
        EXPECT_NEAR(std::stod(out.facts.at("exceeded_seconds")), e.first_seconds, 1e-6);
        EXPECT_EQ(out.facts.at("exceeded_drop"), std::to_string(e.explained_drop));
        EXPECT_EQ(out.facts.at("explained_drop"), std::to_string(e.explained_drop));
        EXPECT_EQ(out.facts.at("first_over_block"), std::to_string(e.first_over));
        EXPECT_EQ(out.facts.at("summary"), e.summary);
        const bool known_bad = name != "tone";
        EXPECT_EQ(run(kXmllint, {"--xpath", "count(//testcase[@name='" + name + "']/failure)", w.junit}).out.substr(0, 1),
                  known_bad ? "0" : "1");
    }
}

TEST(BatchWhere, JsonLinesAndResultsNameTheExplainedAttemptsFirstWindowOverTheMargin)
{
    const WhereRun& w = where_run();
    for (const std::string& name : kWherePairs) {
        SCOPED_TRACE(name);
        const Where& e = explained_where(name);
        EXPECT_NE(e.summary, "");
        for (const char* output : {"lines", "results", "merged"}) {
            SCOPED_TRACE(output);
            const Where& x = w.where.at(name).at(output);
            EXPECT_EQ(x.block, e.first_over);
            EXPECT_EQ(x.drop, e.explained_drop);
            if (std::string(output) != "results") {
                EXPECT_NEAR(x.seconds, e.first_seconds, 1e-6);
            }
            EXPECT_EQ(x.explained_drop, e.explained_drop);
            EXPECT_EQ(x.first_over, e.first_over);
            EXPECT_EQ(x.summary, e.summary);
        }
    }
}

TEST(BatchWhere, ThePageNamesTheExplainedAttemptsFirstWindowOverTheMargin)
{
    const WhereRun& w = where_run();
    const std::string page = read_file(w.page);
    for (std::size_t i = 0; i < kWherePairs.size(); ++i) {
        const std::string& name = kWherePairs[i];
        SCOPED_TRACE(name);
        const Where& e = explained_where(name);
        const Where& x = w.where.at(name).at("page");
        EXPECT_EQ(x.block, e.first_over);
        EXPECT_NEAR(x.seconds, e.first_seconds, 0.0005);
        EXPECT_EQ(x.drop, e.explained_drop);
        const std::string folded = "<details class=\"expected\" id=\"pair-" + std::to_string(i) + "\"";
        if (name == "tone") {
            EXPECT_EQ(x.summary, e.summary);  // in the table, and in its details
            EXPECT_EQ(page.find(folded), std::string::npos);
            continue;
        }
        // A known-bad copy that failed as expected: its explanation folded,
        // its summary and where in it.
        EXPECT_EQ(x.summary, "");
        const std::size_t at = page.find(folded);
        ASSERT_NE(at, std::string::npos);
        const std::string details = page.substr(at, page.find("</details>", at) - at);
        EXPECT_NE(details.find("<p class=\"explain-summary\">" + e.summary + "</p>"), std::string::npos) << details;
        EXPECT_NE(details.find("first over the margin at block " + std::to_string(e.first_over) + " (" +
                               three_decimals(e.first_seconds) + " s)"),
                  std::string::npos)
            << details;
    }
}

// The results of builds that placed "where" on the deciding attempt have no
// exceeded_drop: a merge gives their block as that attempt's.
TEST(BatchWhere, ResultsWithoutTheDropOfWhereAreTheDecidingAttempts)
{
    const WhereRun& w = where_run();
    const std::string old_report = w.dir.path("old-report");
    const std::string strip = "import json, os, sys\n"
                              "src, dst = sys.argv[1], sys.argv[2]\n"
                              "os.makedirs(dst)\n"
                              "lines = open(src + '/results.jsonl', encoding='utf-8').read().split('\\n')\n"
                              "out = [lines[0]]\n"
                              "for line in lines[1:]:\n"
                              "    if line:\n"
                              "        o = json.loads(line)\n"
                              "        o['result'].pop('exceeded_drop')\n"
                              "        out.append(json.dumps(o))\n"
                              "open(dst + '/results.jsonl', 'w', encoding='utf-8').write('\\n'.join(out) + '\\n')\n";
    const RunResult stripped = run(kPython, {"-c", strip, w.dir.path("report"), old_report});
    ASSERT_EQ(stripped.status, 0) << stripped.err;
    const std::string json = w.dir.path("old.jsonl");
    const RunResult merged = run(kBatch, {"--merge", "--manifest", w.dir.path("suite.tsv"), "--json", json,
                                          "--report", w.dir.path("old-merged"), old_report});
    ASSERT_EQ(merged.status, 1) << merged.err;
    const RunResult read = run(kPython, {"-c",
                                         "import json, sys\n"
                                         "for line in open(sys.argv[1], encoding='utf-8'):\n"
                                         "    o = json.loads(line)\n"
                                         "    print(o['name'], o['exceeded_drop'] == o['drop'])\n",
                                         json});
    EXPECT_EQ(read.out, "tone True\ntone-known-bad True\nlowpass-known-bad True\n") << read.err;
}

}  // namespace
