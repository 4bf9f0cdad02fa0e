// spectcmp-batch's explanations of failing pairs whose cause is known: the
// facts (bins, seconds, severity) in the JSON Lines, read by Python's json
// module; JUnit's failure messages; the logs left as spectcmp prints them
// without --explain.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "explain_fixtures.h"
#include "support.h"

namespace {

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

}  // namespace
