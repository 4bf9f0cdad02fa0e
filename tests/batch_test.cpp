// spectcmp-batch end to end, on a corpus of pairs written with libsndfile
// into a temporary folder: every pair against the real spectcmp binary, the
// lines, the reports (the JUnit file against its schema, the JSON Lines
// parsed by Python's json module), shards, bad manifests and command lines,
// log names, many pairs at once, and the progress line on a terminal.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "batch/command_line.h"
#include "batch_support.h"
#include "fixtures.h"
#include "support.h"

namespace {

using batch_support::last_line_of;
using batch_support::lines_of;
using batch_support::squeezed;
using batch_support::case_output;
using batch_support::CaseOutput;

// These five paths are fixed when the tests are compiled and reach run() unchanged. std::string
// constants let them be joined and passed in argument lists, and run_on_terminal also needs kBatch
// to outlive the argument vector that points into it.
const std::string kBatch = SPECTCMP_BATCH_BINARY;
const std::string kSpectcmp = SPECTCMP_BINARY;
const std::string kXmllint = SPECTCMP_XMLLINT;
const std::string kPython = SPECTCMP_PYTHON3;
const std::string kSchema = SPECTCMP_JUNIT_SCHEMA;

// One manifest line.
struct Pair {
    // The margin is kept as text because the manifest carries text: "+0" and "-1" have to reach
    // the program as spelled. An empty name means that the line has no fourth field, and the
    // program then names the pair by its line number.
    std::string margin, a, b, name;
};

// Nothing is escaped here, so a tab or a line break inside a field would split it or end the line.
// The pair {"0", "a.wav", "b.wav", "x"} becomes the fields 0, a.wav, b.wav and x with a tab
// between neighbours and a line feed at the end.
std::string manifest_text(const std::vector<Pair>& pairs)
{
    std::string text;
    for (const Pair& p : pairs) {
        // The fourth tab goes with the name. A tab with nothing after it would be a NAME that is
        // present but empty, which the program refuses, as
        // BadManifestLinesAreRefusedBeforeAnythingRuns checks.
        text += p.margin + "\t" + p.a + "\t" + p.b + (p.name.empty() ? "" : "\t" + p.name) + "\n";
    }
    return text;
}

// The line of standard output that starts the pair `name`'s line (the
// verdict, then the name), or "".
std::string line_of(const std::string& out, const std::string& name)
{
    for (const std::string& line : lines_of(out)) {
        // The name starts at the first non-space after the first space, since the verdict is
        // padded to a fixed column. On a line without a space the inner find gives npos, the outer
        // search then gives npos too, and the line is passed over.
        const std::size_t name_at = line.find_first_not_of(' ', line.find(' '));
        // Two spaces must follow the name, which holds off longer names with the same beginning:
        // "case" does not match the line of "case-2". Callers pass the name as the program shows
        // it, with its escapes, not as the manifest spells it.
        if (name_at != std::string::npos && line.compare(name_at, name.size() + 2, name + "  ") == 0) {
            return line;
        }
    }
    return "";
}

// A JSON Lines file read by Python's json module: one map per object, from
// key ("file_a.rate" for nested keys) to the value as JSON ("\"passed\"", 3,
// null). Any line that is not one JSON object fails the test.
using JsonObject = std::map<std::string, std::string>;

std::vector<JsonObject> read_json_lines(const std::string& path)
{
    // Python prints one row for each value: the object's number, the key and the value, parted by
    // tabs. Objects inside an object are opened one level deep, which gives keys such as
    // file_a.rate. json.dumps writes a tab or line break inside a value as an escape, so a value
    // cannot disturb the rows. Numbers come back in Python's own form: 0.160000 in the report
    // would be compared as 0.16.
    const std::string script =
        "import json, sys\n"
        "for i, line in enumerate(open(sys.argv[1], encoding='utf-8')):\n"
        "    assert line.endswith('\\n'), 'line %d does not end' % i\n"
        "    o = json.loads(line)\n"
        "    assert isinstance(o, dict), 'line %d is not an object' % i\n"
        "    for k, v in o.items():\n"
        "        for kk, vv in (v.items() if isinstance(v, dict) else [(None, v)]):\n"
        "            key = k if kk is None else k + '.' + kk\n"
        "            print('%d\\t%s\\t%s' % (i, key, json.dumps(vv, ensure_ascii=False)))\n";
    const RunResult r = run(kPython, {"-c", script, path});
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a parse error the rows printed so far are still returned, so callers check the number
    // of objects before they index into them.
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<JsonObject> objects;
    for (const std::string& line : lines_of(r.out)) {
        const std::size_t tab1 = line.find('\t');
        const std::size_t tab2 = line.find('\t', tab1 + 1);
        const std::size_t index = std::stoul(line.substr(0, tab1));
        // The vector grows to the object's number, so objects[i] is line i of the report. An
        // object without keys prints no row: it leaves an empty map between its neighbours, or no
        // map at all when it comes last.
        if (objects.size() <= index) {
            objects.resize(index + 1);
        }
        objects[index][line.substr(tab1 + 1, tab2 - tab1 - 1)] = line.substr(tab2 + 1);
    }
    return objects;
}

// Only the quotes are added. A text with a quote or a backslash has to be passed with its JSON
// escapes already in place.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The verdict word for spectcmp's last line.
std::string verdict_for(const std::string& last)
{
    // rfind with position 0 looks only at the start of the text, so this is a prefix test that
    // never searches the whole line. The drop number, or the file name and the reason, may follow
    // freely.
    if (last.rfind("passed on drop ", 0) == 0) {
        return "passed";
    }
    if (last.rfind("ERROR : failed Not able to open ", 0) == 0) {
        return "open-error";
    }
    if (last.rfind("ERROR : failed Not able to read ", 0) == 0) {
        return "read-error";
    }
    // The length verdict is compared whole. Everything that matched nothing before counts as
    // "failed", an empty last line included, so a run that printed nothing shows up as a
    // difference from the batch's verdict.
    return last == "failed (length)" ? "failed-length" : "failed";
}

// xmllint's answer to an XPath expression on `path`.
std::string xpath(const std::string& path, const std::string& expression)
{
    // xmllint's status is not looked at. An expression that it cannot evaluate gives a text that
    // differs from the one expected, which fails the caller's comparison.
    std::string out = run(kXmllint, {"--xpath", expression, path}).out;
    // Just one line break is taken off, so a text that itself ends in a line break keeps its own.
    if (!out.empty() && out.back() == '\n') {
        out.pop_back();  // xmllint ends its answer with a line break
    }
    return out;
}

void expect_valid_junit(const std::string& path)
{
    // --noout keeps xmllint from printing the document back. With --schema the status also tells
    // whether the document follows the schema, and standard error names the element that does not.
    const RunResult r = run(kXmllint, {"--noout", "--schema", kSchema, path});
    EXPECT_EQ(r.status, 0) << r.err;
}

// Counts of the summary line: pairs, passed, failed, erred, mismatched, unmatched.
std::vector<long> summary_counts(const std::string& out)
{
    const std::string line = last_line_of(out);
    EXPECT_EQ(line.rfind("summary: ", 0), 0u) << line;
    std::vector<long> counts;
    // 9 is the length of "summary: ". After it, the words that begin with a digit are taken in
    // order and the labels between them are skipped.
    std::istringstream in(line.substr(9));
    for (std::string word; in >> word;) {
        if (std::isdigit(static_cast<unsigned char>(word[0]))) {
            // stol stops at the first character that is not a digit, so a comma right after a
            // number does no harm.
            counts.push_back(std::stol(word));
        }
    }
    return counts;
}

// Runs the batch with the sharding variables of the CI engines removed,
// then `variables` ("NAME=value") set.
RunResult run_batch_with_environment(const std::vector<std::string>& variables, const std::vector<std::string>& args)
{
    // This builds a command for env: the -u options first, then the NAME=value settings, then the
    // program and its arguments. env expects that order. The tests may themselves run as one shard
    // of a CI job, and without the removal that job's variables would pass on to the batch and
    // change which pairs it takes.
    std::vector<std::string> command;
    for (const char* name : {"GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_STATUS_FILE", "CI_NODE_INDEX",
                             "CI_NODE_TOTAL", "SLURM_ARRAY_TASK_ID", "SLURM_ARRAY_TASK_MIN", "SLURM_ARRAY_TASK_COUNT",
                             "SLURM_ARRAY_TASK_STEP"}) {
        command.push_back("-u");
        command.push_back(name);
    }
    // Settings come after the removals, so a case can set a variable that was just removed and
    // gets exactly the values it lists.
    command.insert(command.end(), variables.begin(), variables.end());
    command.push_back(kBatch);
    command.insert(command.end(), args.begin(), args.end());
    return run("/usr/bin/env", command);
}

// The corpus: pairs that end every way a comparison can, over several
// formats, rates and channel counts. Paths in the manifest are relative to
// its folder.
class Batch : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture object for each test, so each test writes its own corpus into
    // its own folder and may add to it or overwrite it. The lengths are given in blocks of kBlock
    // samples; at 8000 Hz a block lasts 0.004 s, so 40 blocks are 0.160 s.
    void SetUp() override
    {
        std::filesystem::create_directories(dir_.path("corpus/sub"));
        const Samples train = impulse_train(40);
        write_sound(path("train.wav"), train);
        write_sound(path("train-copy.flac"), train, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
        // Three samples stand before the same signal. At margin 1 the comparison with train.wav
        // fails at drops 0, 1 and 2 and passes at drop 3, which makes this the pair that needs
        // more than one attempt.
        write_sound(path("delayed3.wav"), concat(Samples(3, 1000), train));
        write_sound(path("silent.wav"), silence(40 * kBlock));
        // Four blocks shorter than train.wav and otherwise built the same way, so the windows that
        // both files have agree and the difference is the length alone: 36 blocks are 0.144 s
        // against 0.160 s.
        write_sound(path("cut.wav"), impulse_train(36));
        write_broken_flac(path("broken.flac"), train);
        // 2000 letters x have no header that libsndfile knows, so the file exists but cannot be
        // opened as sound. That gives an open error with another reason than a missing file.
        write_bytes(path("garbage.wav"), std::string(2000, 'x'));
        write_sound(path("stereo-44k.wav"), train, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100);
        write_sound(path("three.wav"), silence(3 * 40 * kBlock), 3);
        write_sound(path("sub/tone-24.aiff"), ten_bin_tone(40), 1, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 48000);
        write_sound(path("sub/tone.au"), ten_bin_tone(40), 1, SF_FORMAT_AU | SF_FORMAT_PCM_16, 48000);
        write_sound(path("float.wav"), ten_bin_tone(40), 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        write_sound(path("noise.ogg"), noise(60 * kBlock, 3), 1, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100);
        write_sound(path("noise.wav"), noise(60 * kBlock, 3), 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100);
        // With 20 blocks the file ends before block 32, the first block at which the failing pairs
        // here report a difference. The pair no-window therefore passes at max_diff 0 although its
        // other file is silent.
        write_sound(path("short.wav"), impulse_train(20));
        write_sound(path("long.wav"), impulse_train(100));
        // Block 40 of early-a scores 26 against silence: max_diff 1a at count 40.
        Samples early = silence(41 * kBlock);
        // These two samples are the only ones in early-a that are not zero, and both lie in its
        // last block. The pair "early" runs at margin 25, one below the score of 26, so it fails
        // in that block alone and would pass at 26.
        early[40 * kBlock] = 6400;
        early[40 * kBlock + 2] = 3840;
        write_sound(path("early-a.wav"), early);
        write_sound(path("early-b.wav"), silence(42 * kBlock));
    }

    // spectcmp, when run directly, needs this full path. The manifest holds the bare name and
    // leaves it to the batch to join the folder; the tests compare the two results.
    std::string path(const std::string& name) const { return dir_.path("corpus/" + name); }

    // Every outcome, by name.
    std::vector<Pair> corpus() const
    {
        // The order matters. Tests read report objects by number, such as 3 for "early", 10 for
        // "mismatch" and 12 for "aiff-au", and pairs that a test appends start at 17. A new pair
        // put in the middle shifts those numbers, and any new pair changes the totals that several
        // tests write out, so they have to be adapted together.
        return {
            {"0", "train.wav", "train-copy.flac", "pass"},
            {"1", "train.wav", "delayed3.wav", "later-drop"},
            {"2", "train.wav", "silent.wav", "fail"},
            {"25", "early-a.wav", "early-b.wav", "early"},
            {"0", "train.wav", "cut.wav", "length"},
            {"0", "nowhere.wav", "train.wav", "missing-a"},
            {"0", "train.wav", "nowhere.wav", "missing-b"},
            {"0", "train.wav", "garbage.wav", "garbage-b"},
            {"0", "broken.flac", "train.wav", "broken-a"},
            {"0", "train.wav", "broken.flac", "broken-b"},
            {"0", "train.wav", "stereo-44k.wav", "mismatch"},
            {"0", "three.wav", "three.wav", "three-channels"},
            {"0", "sub/tone-24.aiff", "sub/tone.au", "aiff-au"},
            {"3", "noise.wav", "noise.ogg", "vorbis"},
            {"0", "float.wav", "sub/tone.au", "float"},
            {"-1", "silent.wav", "silent.wav", "negative"},
            {"+0", "short.wav", "silent.wav", "no-window"},
        };
    }

    // The manifest goes into the corpus folder because relative paths in it are taken from its own
    // folder. A second call with the same name replaces the first file. The default name also
    // matters: the JUnit report calls its suite "suite", which is suite.tsv without the ending.
    std::string write_manifest(const std::vector<Pair>& pairs, const std::string& name = "suite.tsv") const
    {
        const std::string manifest = path(name);
        write_bytes(manifest, manifest_text(pairs));
        return manifest;
    }

    // The inputs stay in corpus/, while the logs and reports that the tests ask for go beside it.
    // LogNamesStayInTheFolderAndAreUnique relies on this when it lists the top folder to find
    // stray files.
    TempDir dir_;
};

// Each pair gives what spectcmp gives for it: its log holds spectcmp's
// output byte for byte, and its status and verdict line are spectcmp's.
TEST_F(Batch, EveryPairGivesWhatSpectcmpGives)
{
    const std::vector<Pair> pairs = corpus();
    const std::string manifest = write_manifest(pairs);
    const std::string logs = dir_.path("logs");
    const std::string json = dir_.path("report.jsonl");
    // Four jobs let pairs finish out of order, while the loop below takes object i as the result
    // of pair i. The test therefore also checks that the report keeps the manifest's order.
    const RunResult r = run(kBatch, {"-j", "4", "--logs", logs, "--json", json, manifest});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    const std::vector<JsonObject> objects = read_json_lines(json);
    // ASSERT, because the loop indexes objects by the pair's number and must not run past a short
    // report.
    ASSERT_EQ(objects.size(), pairs.size());
    std::vector<long> expected = {static_cast<long>(pairs.size()), 0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        SCOPED_TRACE(pairs[i].name);
        const RunResult single = run(kSpectcmp, {pairs[i].margin, path(pairs[i].a), path(pairs[i].b)});
        EXPECT_EQ(read_file(logs + "/" + pairs[i].name + ".log"), single.out);
        // A copy, since operator[] cannot be used on a const map. A key that the report lacks
        // reads as an empty string, which equals none of the JSON values expected below, so a
        // missing key fails the check instead of throwing.
        JsonObject o = objects[i];
        EXPECT_EQ(o["name"], quoted(pairs[i].name));
        EXPECT_EQ(o["status"], std::to_string(single.status));
        const std::string verdict_line = last_line_of(single.out);
        EXPECT_EQ(o["message"], quoted(verdict_line));
        EXPECT_EQ(o["verdict"], quoted(verdict_for(verdict_line)));
        // The space after the verdict matters: without it a line that begins with "failed-length"
        // would also be accepted for "failed".
        EXPECT_EQ(line_of(r.out, pairs[i].name).rfind(verdict_for(verdict_line) + " ", 0), 0u);
        const std::string verdict = verdict_for(verdict_line);
        // The slots follow the summary line: 1 passed, 2 failed, 3 erred. "open-error" and
        // "read-error" contain "error" and go to 3; "failed" and "failed-length" go to 2.
        ++expected[verdict == "passed" ? 1 : verdict.find("error") != std::string::npos ? 3 : 2];
        // A mismatch is counted besides the verdict and not instead of it, so a pair can add to
        // slot 1 and to slot 4.
        expected[4] += o["mismatch"] == "true" ? 1 : 0;
    }
    EXPECT_EQ(summary_counts(r.out), expected);
    // The numbers above were derived from spectcmp's own runs, so they would follow any change in
    // both programs. The fixed ones make sure that the corpus still reaches each outcome: 7
    // passed, 5 failed and 5 erred make the 17 pairs, and 2 of these also mismatch.
    EXPECT_EQ(expected, (std::vector<long>{17, 7, 5, 5, 2, 0}));
}

// --quiet-logs: each pair's log is what spectcmp -q prints, no score line;
// JUnit's last lines are still the scores.
TEST_F(Batch, QuietLogsHoldWhatSpectcmpQuietPrints)
{
    const std::vector<Pair> pairs = corpus();
    const std::string manifest = write_manifest(pairs);
    const std::string logs = dir_.path("quiet");
    const std::string junit = dir_.path("junit.xml");
    const RunResult r = run(kBatch, {"-j", "4", "--quiet-logs", logs, "--junit", junit, manifest});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.name);
        // The expected log comes from spectcmp itself with -q and the same margin text, so this
        // test does not need to know what the quiet output looks like.
        const RunResult single = run(kSpectcmp, {"-q", pair.margin, path(pair.a), path(pair.b)});
        const std::string log = read_file(logs + "/" + pair.name + ".log");
        EXPECT_EQ(log, single.out);
        // The line feed in front ties the search to the start of a line, so a file name or a
        // message that contains the word would not count.
        EXPECT_EQ(log.find("\nscoreA "), std::string::npos);
    }
    // The same run must still give JUnit the score lines. If the reports took their last lines
    // from the quiet logs, this search would find nothing.
    EXPECT_NE(read_file(junit).find("\nscoreA "), std::string::npos);
}

// The figures of each pair's line, for the attempt that decided it.
TEST_F(Batch, PairLinesShowTheDecidingAttempt)
{
    const std::string manifest = write_manifest(corpus());
    const RunResult r = run(kBatch, {"-j", "3", manifest});
    const std::string open_missing = "System error : No such file or directory.";
    // The expected lines are written with single spaces and compared with the squeezed output, so
    // the padding of the columns does not enter here; it is checked at the end. Times follow from
    // the block number: block 40 of 32 samples at 8000 Hz begins at 40 * 32 / 8000 = 0.160 s. A
    // pair that failed names drop 9, its last attempt, while the place of the difference is given
    // for drop 0.
    const struct {
        const char* name;
        std::string line;
    } expected[] = {
        {"pass", "passed pass drop 0 max_diff 0"},
        {"later-drop", "passed later-drop drop 3 max_diff 0"},
        // A failing pair adds how badly it failed and why.
        {"fail", "failed fail drop 9 max_diff 32 exceeded at block 32 (0.128 s) of drop 0 passes at >= 32 (drop 0) B is quieter "
                 "across the band: each of the 17 bins that count (0 Hz-4.0 kHz) counts less often in B (0% of "
                 "windows) than in A (100%)"},
        {"early", "failed early drop 9 max_diff 26 exceeded at block 40 (0.160 s) of drop 0 passes at >= 26 (drop 0) B is "
                  "quieter across the band: each of the 14 bins that count (0 Hz-4.0 kHz) counts less often in B (0% "
                  "of windows) than in A (11%); over the margin only at 0.160-0.164 s"},
        {"length", "failed-length length drop 0 max_diff 0 passes at no margin: file B runs out (failed (length)) at "
                   "every drop that stays within the margin no window of drop 0 differs by more than margin 0: file "
                   "B runs out at block 36 (0.144 s of file A's 0.160 s)"},
        {"missing-a", "open-error missing-a drop 0 file A: " + open_missing},
        {"missing-b", "open-error missing-b drop 0 file B: " + open_missing},
        {"garbage-b", "open-error garbage-b drop 0 file B: " + open_error_text(path("garbage.wav"))},
        {"broken-a", "read-error broken-a drop 0 max_diff 0 file A: " + read_error_text(path("broken.flac"))},
        {"broken-b", "read-error broken-b drop 0 max_diff 0 file B: " + read_error_text(path("broken.flac"))},
        {"mismatch", "passed mismatch drop 0 max_diff 0 mismatch: rate 8000 vs 44100 Hz, channels 1 vs 2"},
        {"aiff-au", "passed aiff-au drop 0 max_diff 0"},
        {"negative", "failed negative drop 9 max_diff 0 exceeded at block 32 (0.128 s) of drop 0 passes at >= 0 (drop 0) margin -1 "
                     "is below 0, which every window exceeds; no bin counts in either file"},
        {"no-window", "passed no-window drop 0 max_diff 0"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(squeezed(line_of(r.out, e.name)), e.line);
    }
    // Verdicts and names line up in columns.
    const std::string line = line_of(r.out, "pass");
    // "passed " does not contain "pass ", so the first match is the name and not the verdict.
    // Column 16 equals the 14 characters of "missing-output" and two spaces, though no pair in
    // this run has that verdict.
    EXPECT_EQ(line.find("pass "), 16u);
    // Names are padded to the longest one in the run. "three-channels" has 14 characters, so the
    // figures start at 16 + 14 + 2 = 32. A longer name in the corpus would move this column.
    EXPECT_EQ(line.find("drop"), 16u + std::string("three-channels").size() + 2);
    EXPECT_EQ(r.err, "");
}

// Values are read back through xmllint and not searched for in the raw file, so the test compares
// what a reader of the XML gets, after its escapes are undone. The three added pairs bring
// characters with a meaning in XML, a log longer than 40 lines, and a file name with the sequence
// that ends a CDATA section.
TEST_F(Batch, JUnitReportFollowsTheSchemaAndTheVerdicts)
{
    std::vector<Pair> pairs = corpus();
    pairs.push_back({"0", "train.wav", "train.wav", "odd <name> & \"quotes\" \xC3\xBC"});
    pairs.push_back({"0", "long.wav", "long.wav", "long"});
    pairs.push_back({"0", "train.wav", "no]]>such.wav", "cdata-end"});  // ]]> may not stand in XML text
    const std::string manifest = write_manifest(pairs);
    const std::string junit = dir_.path("junit.xml");
    const RunResult r = run(kBatch, {"--junit", junit, manifest});
    EXPECT_EQ(r.status, 1);
    expect_valid_junit(junit);
    // The XML declaration has 38 characters and its line feed makes 39. It must be the very first
    // thing in the file, as XML allows it nowhere else.
    EXPECT_EQ(read_file(junit).substr(0, 39), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");

    EXPECT_EQ(xpath(junit, "string(/testsuite/@name)"), "suite");
    // 17 pairs of the corpus and the 3 added ones. Of the added ones only cdata-end errs, because
    // its second file does not exist, so the errors go from 5 to 6 and the failures stay at 5.
    EXPECT_EQ(xpath(junit, "string(/testsuite/@tests)"), "20");
    EXPECT_EQ(xpath(junit, "string(/testsuite/@failures)"), "5");
    EXPECT_EQ(xpath(junit, "string(/testsuite/@errors)"), "6");
    EXPECT_EQ(xpath(junit, "count(//testcase[failure])"), "5");
    EXPECT_EQ(xpath(junit, "count(//testcase[error])"), "6");
    // Suite order, whatever order the pairs finished in.
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        // The parentheses make the index count over the whole document, and XPath counts from 1,
        // hence i + 1.
        EXPECT_EQ(xpath(junit, "string((//testcase)[" + std::to_string(i + 1) + "]/@name)"), pairs[i].name);
    }
    // A failure's message is its explanation: the summary and the severity.
    EXPECT_EQ(xpath(junit, "string(//testcase[@name='fail']/failure/@message)"),
              "B is quieter across the band: each of the 17 bins that count (0 Hz-4.0 kHz) counts less often in B (0% "
              "of windows) than in A (100%); passes at >= 32 (drop 0)");
    // The element's text holds the verdict and the figures, while the explanation is in its
    // message attribute. The double spaces are those of the report and are not squeezed here.
    EXPECT_EQ(xpath(junit, "string(//testcase[@name='fail']/failure)"),
              "failed\ndrop 9  max_diff 32  exceeded at block 32 (0.128 s) of drop 0");
    EXPECT_EQ(xpath(junit, "string(//testcase[@name='length']/failure/@message)"),
              "no window of drop 0 differs by more than margin 0: file B runs out at block 36 (0.144 s of file A's "
              "0.160 s); passes at no margin: file B runs out (failed (length)) at every drop that stays within the "
              "margin");
    EXPECT_EQ(xpath(junit, "string(//testcase[@name='missing-b']/error/@message)"),
              "ERROR : failed Not able to open wav file named '" + path("nowhere.wav") +
                  "' : System error : No such file or directory./");
    EXPECT_EQ(xpath(junit, "string(//testcase[@name='broken-a']/error/@type)"), "read-error");
    // A passing testcase has neither a failure nor an error child; the union in the brackets
    // covers both with one count.
    EXPECT_EQ(xpath(junit, "count(//testcase[@name='pass']/*[self::failure or self::error])"), "0");

    // Every testcase's system-out begins with the pair's facts, one a line,
    // then a blank line and the log's tail: all of a short log, the last 40
    // lines of a long one after a count of the rest.
    const auto output = [&](const std::string& name) {
        // The name stands in single quotes inside the XPath expression, so this works only for
        // names without a single quote.
        return case_output(kXmllint, junit, "//testcase[@name='" + name + "']");
    };
    const CaseOutput early = output("early");
    EXPECT_EQ(early.facts.at("verdict"), "failed");
    EXPECT_EQ(early.facts.at("expect"), "pass");
    // The smallest margin that passes is the score of the worst window, 26, since a window fails
    // only when it is above the margin.
    EXPECT_EQ(early.facts.at("smallest_passing_margin"), "26");
    EXPECT_EQ(early.facts.at("first_over_seconds"), "0.160000");
    EXPECT_EQ(early.facts.at("exceeded_block"), "40");
    // The facts are also in a map, which sorts them by name and so loses their order. The separate
    // list of names keeps the order in the report and shows that no fact was added or left out.
    EXPECT_EQ(early.fact_names,
              (std::vector<std::string>{"verdict", "expect", "drop", "max_diff", "exceeded_block", "exceeded_seconds",
                                        "exceeded_drop", "severity", "smallest_passing_margin", "passing_drop", "summary",
                                        "explained_drop", "explained_max_diff", "first_over_block",
                                        "first_over_seconds", "spans_over_margin", "windows_over_margin",
                                        "seconds_over_margin"}));
    // A failing pair's explanation comes between its facts and its log's
    // lines, as spectcmp --explain prints it; a pass has none.
    const RunResult explained = run(kSpectcmp, {"--explain", "25", path("early-a.wav"), path("early-b.wav")});
    std::string explain_lines;
    std::vector<std::string> usual_lines;
    for (const std::string& line : lines_of(explained.out)) {
        if (line.rfind("explain: ", 0) == 0) {
            // lines_of takes the line feeds off, so each one is put back to give the text as it
            // stood. Lines that do not belong to the explanation are collected apart, as they are
            // the log that a run without --explain would print.
            explain_lines += line + "\n";
        } else {
            usual_lines.push_back(line);
        }
    }
    // Without this check, the comparison that follows could pass with two empty texts.
    EXPECT_NE(explain_lines.find("explain: bin 0 "), std::string::npos);
    EXPECT_EQ(early.explanation, explain_lines);
    EXPECT_EQ(early.levels, "");
    // The pair has to have more than 40 lines for the shortening to be seen, and the subtraction
    // below would wrap around on fewer. With the 111 lines that the JSON test counts for this
    // pair, the note says 71 earlier lines.
    ASSERT_GT(usual_lines.size(), 40u);
    EXPECT_EQ(early.log.rfind("[" + std::to_string(usual_lines.size() - 40) + " earlier lines not shown]\n", 0), 0u);
    // 7 is the length of "failed" and its line feed: the shortened log keeps the end, with the
    // verdict, and drops the beginning.
    EXPECT_EQ(early.log.substr(early.log.size() - 7), "failed\n");
    // No margin lets this pair pass, as the file runs out at the drops that stay within it. The
    // fact is left out in that case, not given with an empty value.
    EXPECT_EQ(output("length").facts.count("smallest_passing_margin"), 0u);
    EXPECT_EQ(output("mismatch").facts.at("mismatch"), "rate 8000 vs 44100 Hz, channels 1 vs 2");
    EXPECT_EQ(output("missing-b").facts.at("verdict"), "open-error");
    const CaseOutput pass = output("pass");
    // These four facts are the whole list for a plain pass; the ones about exceeding and
    // explaining appear only when there is something to tell.
    EXPECT_EQ(pass.fact_names, (std::vector<std::string>{"verdict", "expect", "drop", "max_diff"}));
    EXPECT_EQ(pass.facts.at("verdict"), "passed");
    EXPECT_EQ(pass.explanation, "");

    const std::string later = run(kSpectcmp, {"1", path("train.wav"), path("delayed3.wav")}).out;
    // This log is short, so it has to arrive whole and without the note about earlier lines.
    // Comparing it with spectcmp's output byte for byte shows both.
    EXPECT_EQ(output("later-drop").log, later);
    const std::string passing = run(kSpectcmp, {"0", path("train.wav"), path("train-copy.flac")}).out;
    EXPECT_EQ(pass.log, passing);
    const std::vector<std::string> long_log = lines_of(run(kSpectcmp, {"0", path("long.wav"), path("long.wav")}).out);
    ASSERT_GT(long_log.size(), 40u);
    // The expected tail is built from spectcmp's own output: the note with the number of lines
    // left out, then the last 40 lines, each with its line feed restored.
    std::string tail = "[" + std::to_string(long_log.size() - 40) + " earlier lines not shown]\n";
    for (std::size_t i = long_log.size() - 40; i < long_log.size(); ++i) {
        tail += long_log[i] + "\n";
    }
    EXPECT_EQ(output("long").log, tail);
    // Text that needs escaping comes back as it was.
    EXPECT_EQ(xpath(junit, "count(//testcase[@name='odd <name> & \"quotes\" \xC3\xBC'])"), "1");
    EXPECT_NE(case_output(kXmllint, junit, "//testcase[@name='cdata-end']").log.find("no]]>such.wav"),
              std::string::npos);
}

// The objects are addressed by their place in the corpus, which is why the pair with quotes and a
// backslash is added at the end, as number 17. Comparisons use JSON text: a string needs its
// quotes, and a value that does not apply is null and not absent.
TEST_F(Batch, JsonLinesHoldEveryFigureAndTheFilesFacts)
{
    std::vector<Pair> pairs = corpus();
    pairs.push_back({"0", "train.wav", "train.wav", "say \"hi\" \\ back"});
    const std::string manifest = write_manifest(pairs);
    const std::string json = dir_.path("report.jsonl");
    // The status is not checked, as the corpus holds failing pairs and the report is what matters
    // here. If no report had been written, the count below would differ and stop the test.
    run(kBatch, {"--json", json, manifest});
    std::vector<JsonObject> o = read_json_lines(json);
    ASSERT_EQ(o.size(), pairs.size());
    for (std::size_t i = 0; i < o.size(); ++i) {
        EXPECT_EQ(o[i]["index"], std::to_string(i));
        // index counts pairs from 0 and line counts manifest lines from 1. They differ by exactly
        // one here because write_manifest adds no comments or blank lines.
        EXPECT_EQ(o[i]["line"], std::to_string(i + 1));
        // No log folder was asked for, so there is no log to name.
        EXPECT_EQ(o[i]["log"], "null");
        EXPECT_EQ(o[i]["expect"], quoted("pass"));
    }
    JsonObject early = o[3];
    EXPECT_EQ(early["verdict"], quoted("failed"));
    EXPECT_EQ(early["margin"], "25");
    // The drops 0 to 9 were all tried, which makes ten attempts with 9 as the last. The pair that
    // passes on drop 3 has four, for the drops 0 to 3.
    EXPECT_EQ(early["attempts"], "10");
    EXPECT_EQ(early["drop"], "9");
    EXPECT_EQ(early["max_diff"], "26");
    EXPECT_EQ(early["exceeded_block"], "40");
    EXPECT_EQ(early["exceeded_seconds"], "0.16");
    // Each of the ten attempts prints 11 lines and the verdict adds one: 111 in all.
    EXPECT_EQ(early["lines"], std::to_string(10 * 11 + 1));
    EXPECT_EQ(early["file_a.path"], quoted(path("early-a.wav")));
    EXPECT_EQ(early["file_a.container"], quoted("WAV (Microsoft)"));
    EXPECT_EQ(early["file_a.encoding"], quoted("Signed 16 bit PCM"));
    // libsndfile's format number: the container WAV is 0x010000 and signed 16 bit PCM is 0x0002,
    // combined into one value and written with six digits.
    EXPECT_EQ(early["file_a.format"], quoted("0x010002"));
    EXPECT_EQ(early["file_a.rate"], "8000");
    EXPECT_EQ(early["file_a.channels"], "1");
    EXPECT_EQ(early["file_a.frames"], std::to_string(41 * kBlock));
    EXPECT_EQ(early["file_b.frames"], std::to_string(42 * kBlock));
    // 42 blocks of 32 samples are 1344 frames, and 1344 / 8000 is 0.168 s.
    EXPECT_EQ(early["file_b.seconds"], "0.168");

    JsonObject later = o[1];
    EXPECT_EQ(later["message"], quoted("passed on drop 3"));
    // Earlier attempts of this pair did exceed the margin, but the field tells of the attempt that
    // decided it, and that one passed.
    EXPECT_EQ(later["exceeded_block"], "null");
    EXPECT_EQ(later["attempts"], "4");

    JsonObject length = o[4];
    EXPECT_EQ(length["verdict"], quoted("failed-length"));
    EXPECT_EQ(length["message"], quoted("failed (length)"));
    EXPECT_EQ(length["status"], "1");

    JsonObject missing = o[6];
    EXPECT_EQ(missing["verdict"], quoted("open-error"));
    EXPECT_EQ(missing["error_file"], quoted("B"));
    EXPECT_EQ(missing["error"], quoted("System error : No such file or directory."));
    EXPECT_EQ(missing["max_diff"], "null");
    // File A exists and could be opened, yet its facts are null too: once B cannot be opened, no
    // facts are given for either file.
    EXPECT_EQ(missing["file_a.rate"], "null");

    JsonObject mismatch = o[10];
    EXPECT_EQ(mismatch["verdict"], quoted("passed"));
    EXPECT_EQ(mismatch["mismatch"], "true");
    EXPECT_EQ(mismatch["rate_differs"], "true");
    EXPECT_EQ(mismatch["channels_differ"], "true");
    EXPECT_EQ(mismatch["file_b.rate"], "44100");
    EXPECT_EQ(mismatch["file_b.channels"], "2");
    // A pair with equal rates and channels says false, not null, so a reader can filter on the
    // field without a special case.
    EXPECT_EQ(o[0]["mismatch"], "false");

    JsonObject aiff = o[12];
    EXPECT_EQ(aiff["file_a.container"], quoted("AIFF (Apple/SGI)"));
    EXPECT_EQ(aiff["file_a.encoding"], quoted("Signed 24 bit PCM"));
    EXPECT_EQ(aiff["file_b.container"], quoted("AU (Sun/NeXT)"));
    EXPECT_EQ(o[13]["file_b.encoding"], quoted("Vorbis"));
    EXPECT_EQ(o[14]["file_a.encoding"], quoted("32 bit float"));
    // A backslash shows as two, as in the lines.
    EXPECT_EQ(o[17]["name"], quoted("say \\\"hi\\\" \\\\\\\\ back"));
}

// Names that differ only in U+FFFE or U+FFFF, or in a backslash of what
// looks like an escape, are as many testcases and records, in a run and
// in the merge of its shards, each as the lines show it.
TEST_F(Batch, NamesStayApartInEveryReportAndThroughAMerge)
{
    const std::vector<Pair> pairs = {{"0", "train.wav", "train.wav", "p\xEF\xBF\xBE"},
                                     {"0", "train.wav", "train.wav", "p\xEF\xBF\xBF"},
                                     {"0", "train.wav", "train.wav", "p\\ufffe"},
                                     {"0", "train.wav", "train.wav", "p\xEF\xBF\xBD"}};
    // The raw U+FFFE is shown as an escape with one backslash, while a backslash that is part of
    // the name is doubled. That doubling is what keeps the first and the third name apart.
    const std::vector<std::string> shown = {"p\\ufffe", "p\\uffff", "p\\\\ufffe", "p\xEF\xBF\xBD"};
    const std::string manifest = write_manifest(pairs);
    const std::string shards[] = {dir_.path("shard-0"), dir_.path("shard-1")};
    // Pairs are dealt out by index modulo the number of shards, so shard 0 holds the first and the
    // third name and shard 1 the other two. The merge therefore has to interleave the shards to
    // get back the manifest's order.
    ASSERT_EQ(run(kBatch, {"--shard", "0/2", "--report", shards[0], manifest}).status, 0);
    ASSERT_EQ(run(kBatch, {"--shard", "1/2", "--report", shards[1], manifest}).status, 0);
    // One set of checks serves both ways of making the reports, so a merge that escaped a name
    // twice, or undid an escape, would differ from the plain run.
    for (const bool merged : {false, true}) {
        SCOPED_TRACE(merged ? "merged" : "one run");
        const std::string junit = dir_.path(merged ? "merged.xml" : "run.xml");
        const std::string json = dir_.path(merged ? "merged.jsonl" : "run.jsonl");
        const RunResult r =
            merged ? run(kBatch, {"--merge", "--manifest", manifest, "--junit", junit, "--json", json, shards[0],
                                  shards[1]})
                   : run(kBatch, {"--junit", junit, "--json", json, manifest});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        expect_valid_junit(junit);
        const std::vector<JsonObject> o = read_json_lines(json);
        ASSERT_EQ(o.size(), pairs.size());
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            EXPECT_EQ(squeezed(line_of(r.out, shown[i])), "passed " + shown[i] + " drop 0 max_diff 0");
            EXPECT_EQ(xpath(junit, "string((//testcase)[" + std::to_string(i + 1) + "]/@name)"), shown[i]);
            // JSON writes each backslash of the shown name as two. The third name has two
            // backslashes as shown and thus four in the report's string.
            std::string json_name;
            for (const char c : shown[i]) {
                json_name += c == '\\' ? "\\\\" : std::string(1, c);
            }
            EXPECT_EQ(o[i].at("name"), "\"" + json_name + "\"");
        }
    }
}

// The shards of a suite, run one by one, give the whole suite's reports
// between them, and their summaries add up to its summary. Their JUnit
// files, joined as plain text under one <testsuites>, are one valid document.
TEST_F(Batch, ShardsAddUpToTheWholeSuite)
{
    const std::vector<Pair> pairs = corpus();
    const std::string manifest = write_manifest(pairs);
    const std::string whole_json = dir_.path("whole.jsonl");
    const RunResult whole = run(kBatch, {"--json", whole_json, manifest});
    const std::vector<long> whole_counts = summary_counts(whole.out);

    // One sum for each count of the summary line, starting at zero, to be compared with the
    // summary of the run that was not split.
    std::vector<long> sum(whole_counts.size(), 0);
    // A multiset and not a set: a pair that ran in two shards appears twice, and the comparison at
    // the end then fails.
    std::multiset<std::string> names;
    std::string merged = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n";
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const std::string junit = dir_.path("shard" + std::to_string(k) + ".xml");
        const std::string json = dir_.path("shard" + std::to_string(k) + ".jsonl");
        const RunResult r = run(kBatch, {"--shard", std::to_string(k) + "/3", "--junit", junit, "--json", json, manifest});
        expect_valid_junit(junit);
        const std::vector<long> counts = summary_counts(r.out);
        for (std::size_t i = 0; i < counts.size() && i < sum.size(); ++i) {
            sum[i] += counts[i];
        }
        for (JsonObject& o : read_json_lines(json)) {
            // index is the pair's number in the whole suite, also in a shard's report. With three
            // shards, shard 1 holds the numbers 1, 4, 7, 10, 13 and 16.
            EXPECT_EQ(std::stoul(o["index"]) % 3, static_cast<unsigned long>(k));
            names.insert(o["name"]);
        }
        EXPECT_NE(r.out.find(", shard " + std::to_string(k) + "/3 ("), std::string::npos);
        const std::string text = read_file(junit);
        // The first line, the XML declaration, is cut off, because a declaration inside a document
        // is not allowed. The file itself writes one at the very start of the joined text.
        merged += text.substr(text.find('\n') + 1);
    }
    merged += "</testsuites>\n";
    EXPECT_EQ(sum, whole_counts);
    std::multiset<std::string> all;
    for (const Pair& p : pairs) {
        all.insert(quoted(p.name));
    }
    EXPECT_EQ(names, all);
    const std::string merged_path = dir_.path("merged.xml");
    write_bytes(merged_path, merged);
    expect_valid_junit(merged_path);
    EXPECT_EQ(xpath(merged_path, "count(//testcase)"), std::to_string(pairs.size()));

    // A shard may hold no pair at all.
    const RunResult empty = run(kBatch, {"--shard", "40/41", manifest});
    // With 41 shards, number 40 would take the pairs 40, 81 and so on, and there are only 17. That
    // is a success with zero counts, unlike a manifest that lists no pairs, which is refused.
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(summary_counts(empty.out), (std::vector<long>{0, 0, 0, 0, 0, 0}));
}

// --shard auto reads the engine's variables; GoogleTest's runner is told
// through the status file that the program shards.
TEST_F(Batch, ShardAutoFollowsTheEngineThatStartedIt)
{
    const std::vector<Pair> pairs = corpus();  // 17 pairs
    const std::string manifest = write_manifest(pairs);
    const std::string status_file = dir_.path("shard-status");
    // Expected counts follow from index modulo shards over 17 pairs. Shard 1 of 4 takes 1, 5, 9
    // and 13, so 4 pairs; shard 0 of 2 takes the nine even numbers. Slurm's shard is (ID - MIN) /
    // STEP: 12 - 10 is 2 of 3, and 8 / 4 is 2 of 4. In the last case GoogleTest's variables win;
    // by the CI_NODE ones it would be shard 1 of 2, with 8 pairs.
    const struct {
        const char* engine;
        std::vector<std::string> variables;
        long pairs;  // in the shard
        const char* shard;
    } cases[] = {
        {"none", {}, 17, ""},
        {"GoogleTest", {"GTEST_SHARD_INDEX=1", "GTEST_TOTAL_SHARDS=4", "GTEST_SHARD_STATUS_FILE=" + status_file}, 4, "1/4"},
        {"GitLab counts from 1", {"CI_NODE_INDEX=1", "CI_NODE_TOTAL=2"}, 9, "0/2"},
        {"GitLab outside a parallel job", {"CI_NODE_TOTAL=1"}, 17, ""},
        {"Slurm", {"SLURM_ARRAY_TASK_ID=12", "SLURM_ARRAY_TASK_MIN=10", "SLURM_ARRAY_TASK_COUNT=3"}, 5, "2/3"},
        {"Slurm with a step",
         {"SLURM_ARRAY_TASK_ID=8", "SLURM_ARRAY_TASK_MIN=0", "SLURM_ARRAY_TASK_COUNT=4", "SLURM_ARRAY_TASK_STEP=4"},
         4, "2/4"},
        {"GoogleTest first", {"GTEST_SHARD_INDEX=0", "GTEST_TOTAL_SHARDS=2", "CI_NODE_INDEX=2", "CI_NODE_TOTAL=2"}, 9, "0/2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.engine);
        const RunResult r = run_batch_with_environment(c.variables, {"--shard", "auto", manifest});
        // The first number of the summary is the count of pairs in this shard, not in the
        // manifest.
        EXPECT_EQ(summary_counts(r.out)[0], c.pairs);
        if (c.shard[0] != '\0') {
            EXPECT_NE(r.out.find(std::string(", shard ") + c.shard + " ("), std::string::npos) << r.out;
        } else {
            // When nothing asks for a split, the output must not mention a shard at all; "0/1"
            // would not do.
            EXPECT_EQ(r.out.find(", shard "), std::string::npos);
        }
        EXPECT_EQ(r.err, "");
    }
    // The GoogleTest case above named this file, and the program has to create it. The runner
    // reads its presence as the sign that the program understood the sharding variables.
    EXPECT_TRUE(std::filesystem::exists(status_file));

    // Each entry is a half-set or contradictory environment. Numbers are judged after conversion
    // to a count from 0: CI_NODE_INDEX=0 becomes shard -1, and Slurm's 3 - 1 = 2 is past the last
    // of two shards. A task number below the array's minimum is reported as an array with gaps.
    const struct {
        std::vector<std::string> variables;
        const char* message;
    } bad[] = {
        {{"GTEST_SHARD_INDEX=1"}, "GTEST_TOTAL_SHARDS is not set"},
        {{"GTEST_SHARD_INDEX=4", "GTEST_TOTAL_SHARDS=4"}, "shard 4 of 4"},
        {{"GTEST_SHARD_INDEX=x", "GTEST_TOTAL_SHARDS=4"}, "GTEST_SHARD_INDEX='x' is not a decimal number"},
        {{"GTEST_SHARD_INDEX=0", "GTEST_TOTAL_SHARDS=2", "GTEST_SHARD_STATUS_FILE=" + dir_.path("no/such/file")},
         "cannot touch GTEST_SHARD_STATUS_FILE"},
        {{"CI_NODE_INDEX=0", "CI_NODE_TOTAL=2"}, "shard -1 of 2"},
        {{"CI_NODE_INDEX=1"}, "CI_NODE_TOTAL is not set"},
        {{"SLURM_ARRAY_TASK_ID=3", "SLURM_ARRAY_TASK_MIN=1", "SLURM_ARRAY_TASK_COUNT=2"}, "shard 2 of 2"},
        {{"SLURM_ARRAY_TASK_ID=3", "SLURM_ARRAY_TASK_MIN=5", "SLURM_ARRAY_TASK_COUNT=2"}, "an array with gaps"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.message);
        const RunResult r = run_batch_with_environment(b.variables, {"--shard", "auto", manifest});
        // The refusal leaves standard output empty. Running the whole suite instead would repeat
        // the same pairs in each of the engine's jobs.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(b.message), std::string::npos) << r.err;
        // Exactly one line feed means exactly one line of message.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    }
}

// A manifest with a bad line is refused whole, before anything runs: the
// line's number and why, status 2, no report and no log folder.
// A vector path the processor cannot run, or no path at all, is refused as
// spectcmp refuses it.
TEST_F(Batch, UnknownVectorPathIsRefused)
{
    const std::string manifest = write_manifest(corpus());
    // The variable is given to the child through the run options, so the environment of the test
    // program itself stays as it is.
    RunOptions options;
    options.environment = {"SPECTCMP_VECTOR_PATH=sse9"};
    const RunResult r = run_with(kBatch, {manifest}, options);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // The whole text is compared, so a vector path that is added or renamed in the program needs a
    // change here too.
    EXPECT_EQ(r.err, "spectcmp-batch: SPECTCMP_VECTOR_PATH: no vector path is called 'sse9' (generic, avx2, avx512)\n");
}

// Most cases put a good line first, so the reported number has to be 2 and a program that always
// said 1 would be caught. The limits are tried one step outside: 2147483648 and -2147483649 do not
// fit a 32-bit int.
TEST_F(Batch, BadManifestLinesAreRefusedBeforeAnythingRuns)
{
    const std::string good = "0\ttrain.wav\ttrain.wav\n";
    const struct {
        std::string text;
        int line;
        const char* why;
    } cases[] = {
        {good + "0\ttrain.wav\n", 2, "2 fields, expected 3 or more"},
        {"# comment\n\n" + std::string("0 train.wav train.wav\n"), 3, "1 field, expected 3 or more"},
        // EXPECT, and the checks after it
        {good + "0\ttrain.wav\ttrain.wav\tname\textra\n", 2, "bad EXPECT 'extra': expected pass or fail"},
        {good + "0\ttrain.wav\ttrain.wav\tname\t\n", 2, "bad EXPECT ''"},
        {good + "0\ttrain.wav\ttrain.wav\tname\tFail\n", 2, "bad EXPECT 'Fail'"},
        {good + "0\ttrain.wav\ttrain.wav\tname\tfail\tloose\n", 2,
         "bad check 'loose': expected strict, length-tolerance=SECONDS or levels=DB"},
        // The level comparison's tolerance, and MARGIN - (it alone), which needs one
        {good + "0\ttrain.wav\ttrain.wav\tname\tpass\tlevels=3\tlevels=4\n", 2, "levels is given twice"},
        {good + "0\ttrain.wav\ttrain.wav\tname\tpass\tlevels=-1\n", 2, "bad levels '-1'"},
        {good + "0\ttrain.wav\ttrain.wav\tname\tpass\tlevels=\n", 2, "bad levels ''"},
        {good + "0\ttrain.wav\ttrain.wav\tname\tpass\tlevels=nan\n", 2, "bad levels 'nan'"},
        {good + "0\ttrain.wav\ttrain.wav\tname\tpass\tlevels=3dB\n", 2, "bad levels '3dB'"},
        {good + "-\ttrain.wav\ttrain.wav\tname\n", 2, "MARGIN - (the level comparison alone) needs levels=DB"},
        {good + "-\ttrain.wav\ttrain.wav\tname\tpass\tstrict\n", 2, "MARGIN - (the level comparison alone)"},
        {good + "--\ttrain.wav\ttrain.wav\tname\tpass\tlevels=3\n", 2, "bad MARGIN '--'"},
        {good + "0\ttrain.wav\ttrain.wav\tname\tpass\tstrict\tstrict\n", 2, "strict is given twice"},
        {good + "0\ttrain.wav\ttrain.wav\tname\tpass\tlength-tolerance=1\tlength-tolerance=2\n", 2,
         "length-tolerance is given twice"},
        {good + "0\ttrain.wav\ttrain.wav\tname\tpass\tlength-tolerance=-1\n", 2, "bad length-tolerance '-1'"},
        {good + "0\ttrain.wav\ttrain.wav\tname\tpass\tlength-tolerance=1e3\n", 2, "bad length-tolerance '1e3'"},
        {good + "0\ttrain.wav\ttrain.wav\tname\tpass\tlength-tolerance=\n", 2, "bad length-tolerance ''"},
        {good + "0\ttrain.wav\ttrain.wav\tname\tpass\tlength-tolerance=0.1234567891\n", 2,
         "bad length-tolerance '0.1234567891'"},
        {good + "1.5\ttrain.wav\ttrain.wav\n", 2, "bad MARGIN '1.5'"},
        {good + "\ttrain.wav\ttrain.wav\n", 2, "bad MARGIN ''"},
        {good + " 1\ttrain.wav\ttrain.wav\n", 2, "bad MARGIN ' 1'"},
        {good + "+\ttrain.wav\ttrain.wav\n", 2, "bad MARGIN '+'"},
        {good + "2147483648\ttrain.wav\ttrain.wav\n", 2, "bad MARGIN '2147483648'"},
        {good + "-2147483649\ttrain.wav\ttrain.wav\n", 2, "bad MARGIN '-2147483649'"},
        {good + "0\t\ttrain.wav\n", 2, "FILE_A is empty"},
        {good + "0\ttrain.wav\t\n", 2, "FILE_B is empty"},
        {good + "0\ttrain.wav\ttrain.wav\t\n", 2, "NAME is empty"},
        {"0\ttrain.wav\ttrain.wav\tx\n0\ttrain.wav\ttrain.wav\tx\n", 2,
         "duplicate name 'x', already the name of line 1"},
        {"0\ttrain.wav\ttrain.wav\t2\n0\ttrain.wav\ttrain.wav\n", 2,
         "duplicate name '2' (the line number), already the name of line 1"},
        {good + "0\ttrain\xFF.wav\ttrain.wav\n", 2, "is not valid UTF-8"},
        {good + "0\ttrain.wav\ttrain.wav\tbell\a\n", 2, "NAME holds a control character (U+0007)"},
        {good + "0\ttrain.wav\ttrain.wav\tnext\xC2\x85line\n", 2, "NAME holds a control character (U+0085)"},
        {good + "0\ttrain.wav\ttrain.wav\tline\xE2\x80\xA8separator\n", 2, "NAME holds a control character (U+2028)"},
        {good + "0\ttrain.wav\ttrain.wav\tevil\xE2\x80\xAEvaw.doc\n", 2, "NAME holds a control character (U+202E)"},
        {good + "0\ttrain.wav\ttrain.wav\tisolate\xE2\x81\xA6x\n", 2, "NAME holds a control character (U+2066)"},
        {good + "x\x1b[2J\ttrain.wav\ttrain.wav\n", 2, "bad MARGIN 'x\\x1b[2J'"},  // shown, not obeyed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The same file is overwritten for each case. The log folder and the report keep their
        // names too, so the checks that they do not exist also cover the cases before.
        const std::string manifest = path("bad.tsv");
        write_bytes(manifest, c.text);
        const std::string logs = dir_.path("bad-logs");
        const std::string json = dir_.path("bad.jsonl");
        const RunResult r = run(kBatch, {"--logs", logs, "--json", json, manifest});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        const std::string expected = "spectcmp-batch: " + manifest + ":" + std::to_string(c.line) + ": " + c.why;
        // Only the start of the message is compared, as some entries give just the first part of
        // the reason.
        EXPECT_EQ(r.err.rfind(expected, 0), 0u) << r.err;
        EXPECT_NE(r.err.find("nothing was run"), std::string::npos);
        // The good first line could have run. No folder and no report means that the whole
        // manifest was read before the first output was created.
        EXPECT_FALSE(std::filesystem::exists(logs));
        EXPECT_FALSE(std::filesystem::exists(json));
    }

    // Every bad line is listed, in order.
    write_bytes(path("bad.tsv"), "x\ta\tb\n" + good + "0\ta\n");
    const RunResult both = run(kBatch, {path("bad.tsv")});
    EXPECT_EQ(lines_of(both.err).size(), 3u);
    EXPECT_NE(both.err.find(":1: bad MARGIN 'x'"), std::string::npos);
    EXPECT_NE(both.err.find(":3: 2 fields"), std::string::npos);

    // A long list stops after 20 lines and counts the rest.
    std::string many_bad;
    for (int i = 0; i < 30; ++i) {
        many_bad += "x\ta\tb\n";
    }
    write_bytes(path("bad.tsv"), many_bad);
    const std::vector<std::string> listed = lines_of(run(kBatch, {path("bad.tsv")}).err);
    // 20 listed lines, one line that counts the other 10, and the closing line.
    ASSERT_EQ(listed.size(), 22u);
    // listed counts from 0, so element 19 is the twentieth and last line shown.
    EXPECT_NE(listed[19].find(":20: bad MARGIN"), std::string::npos);
    EXPECT_EQ(listed[20], "spectcmp-batch: 10 more bad lines not shown");

    // A manifest with no pairs, and one that cannot be read.
    write_bytes(path("empty.tsv"), "# nothing\n\n");
    const RunResult empty = run(kBatch, {path("empty.tsv")});
    // A suite without pairs is refused and not passed, so a manifest that has lost its content
    // does not look like a success.
    EXPECT_EQ(empty.status, 2);
    EXPECT_NE(empty.err.find("lists no pairs"), std::string::npos);
    const RunResult unreadable = run(kBatch, {path("no-such.tsv")});
    EXPECT_EQ(unreadable.status, 2);
    EXPECT_EQ(unreadable.err, "spectcmp-batch: cannot read the manifest '" + path("no-such.tsv") +
                                  "': No such file or directory\n");
}

// What a manifest may hold: CR LF line ends, a byte order mark, comments,
// blank lines, absolute paths, paths from its own folder, and names that
// default to the line number.
TEST_F(Batch, ManifestLinesAsWritten)
{
    const std::string text = "\xEF\xBB\xBF# a suite\r\n\r\n   \r\n0\ttrain.wav\tsub/../train-copy.flac\r\n"
                             "-0\t" + path("train.wav") + "\t./delayed3.wav\tabsolute\r\n"
                             "0007\tsub/tone-24.aiff\tsub/tone.au\tspaces in name \r\n"
                             "0\t-\ttrain.wav\n";
    // A real sound file named "-" in the corpus folder. It serves the manifest's last line here
    // and the run from that folder below; both have to read this file and not standard input.
    write_bytes(path("-"), read_file(path("train.wav")));
    write_bytes(path("ok.tsv"), text);
    const std::string json = dir_.path("ok.jsonl");
    const RunResult r = run(kBatch, {"--json", json, path("ok.tsv")});
    std::vector<JsonObject> o = read_json_lines(json);
    ASSERT_EQ(o.size(), 4u);
    EXPECT_EQ(o[0]["name"], quoted("4"));
    EXPECT_EQ(o[0]["line"], "4");
    // The manifest's folder is put in front and the rest is kept as written, so "sub/.." stays in
    // the path.
    EXPECT_EQ(o[0]["file_b.path"], quoted(path("sub/../train-copy.flac")));
    EXPECT_EQ(o[0]["verdict"], quoted("passed"));
    EXPECT_EQ(o[1]["name"], quoted("absolute"));
    EXPECT_EQ(o[1]["file_a.path"], quoted(path("train.wav")));
    // Margins are reported as numbers: "-0" becomes 0 and "0007" below becomes 7.
    EXPECT_EQ(o[1]["margin"], "0");
    EXPECT_EQ(o[1]["message"], quoted("passed on drop 3"));
    // The trailing space belongs to the name and stays. Only the carriage return of the line end
    // is removed, and no field is trimmed.
    EXPECT_EQ(o[2]["name"], quoted("spaces in name "));
    EXPECT_EQ(o[2]["margin"], "7");
    EXPECT_EQ(o[3]["file_a.path"], quoted(path("-")));  // a file named "-", not standard input
    EXPECT_EQ(o[3]["verdict"], quoted("passed"));
    EXPECT_EQ(r.err, "");

    // From standard input, relative paths are taken from the current folder.
    RunOptions from_stdin;
    // The manifest "-" means standard input, which is a pipe here. Its paths are absolute, so the
    // folder in which the tests run does not matter.
    from_stdin.stdin_pipe = true;
    from_stdin.stdin_bytes = "0\t" + path("train.wav") + "\t" + path("train-copy.flac") + "\tpiped\n";
    const RunResult piped = run_with(kBatch, {"-"}, from_stdin);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(squeezed(line_of(piped.out, "piped")), "passed piped drop 0 max_diff 0");
    // There too a path "-" is a file of that name, never standard input.
    from_stdin.stdin_bytes = "0\t-\ttrain.wav\tdash\n";
    // The shell gets the folder as $0 and the program as $1, which avoids quoting either inside
    // the script. It changes the folder first, since the manifest on standard input is read with
    // paths from the current one, and exec hands the pipe on to the program.
    const RunResult dash = run_with("/bin/sh", {"-c", "cd \"$0\" && exec \"$1\" -", dir_.path("corpus"), kBatch},
                                    from_stdin);
    EXPECT_EQ(dash.status, 0) << dash.out << dash.err;
    EXPECT_EQ(squeezed(line_of(dash.out, "dash")), "passed dash drop 0 max_diff 0");
}

// Log names keep to [A-Za-z0-9._-], never leave the folder, and never
// collide, even where letter case is ignored.
TEST_F(Batch, LogNamesStayInTheFolderAndAreUnique)
{
    const std::string a = "train.wav";
    // The same sound file is used on both sides throughout, so each pair passes and each log has
    // the same content; only the names differ.
    const std::vector<Pair> pairs = {
        {"0", a, a, "../escape"},
        {"0", a, a, "sub/dir/name"},
        {"0", a, a, "sub_dir_name"},
        {"0", a, a, ".."},
        {"0", a, a, "."},
        {"0", a, a, ".hidden"},
        {"0", a, a, "caf\xC3\xA9 \xE2\x82\xAC"},
        {"0", a, a, "Case"},
        {"0", a, a, "case"},
        {"0", a, a, "case-2"},
        {"0", a, a, "mixed"},
        {"0", a, a, "MIXED"},  // after its lower case, as "Case" came before "case"
        {"0", a, a, std::string(300, 'n')},
    };
    const std::string manifest = write_manifest(pairs);
    const std::string logs = dir_.path("logs");
    const std::string json = dir_.path("logs.jsonl");
    const RunResult r = run(kBatch, {"--logs", logs, "--json", json, manifest});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // A character outside the allowed set becomes one underscore, counted by character and not by
    // byte: the accented letter, the space and the euro sign give three. Leading dots are replaced
    // too, so neither "." nor ".." remains. A name already taken, with letter case ignored, gets
    // "-2": "case" becomes "case-2", so the pair really called "case-2" becomes "case-2-2". 300
    // letters are cut to 200.
    const std::vector<std::string> expected = {
        "___escape.log", "sub_dir_name.log", "sub_dir_name-2.log", "__.log", "_.log", "_hidden.log",
        "caf___.log",    "Case.log",         "case-2.log",         "case-2-2.log", "mixed.log",
        "MIXED-2.log",   std::string(200, 'n') + ".log",
    };
    std::vector<JsonObject> o = read_json_lines(json);
    ASSERT_EQ(o.size(), expected.size());
    std::set<std::string> listed;
    for (const auto& entry : std::filesystem::directory_iterator(logs)) {
        listed.insert(entry.path().filename().string());
    }
    // The folder's listing is compared as a set, so an extra file or two logs written over each
    // other would both be noticed.
    EXPECT_EQ(listed, std::set<std::string>(expected.begin(), expected.end()));
    const std::string log = run(kSpectcmp, {"0", path(a), path(a)}).out;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The report must name the file that was really written, as the log's name cannot always
        // be told from the pair's name.
        EXPECT_EQ(o[i]["log"], quoted(logs + "/" + expected[i]));
        EXPECT_EQ(read_file(logs + "/" + expected[i]), log);
    }
    // Nothing was written beside the folder.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path(""))) {
        const std::string name = entry.path().filename().string();
        // The pair "../escape" would have put its file right here if the slash and the dots had
        // been kept.
        EXPECT_TRUE(name == "corpus" || name == "logs" || name == "logs.jsonl") << name;
    }
}

// Each relation between the two folders occurs once: a file equal in both, one that differs, one
// only in the reference folder and one only in the output folder. The pair's name is the path
// below the folder, with its subfolder.
TEST_F(Batch, FoldersArePairedByRelativePath)
{
    const std::string ref = dir_.path("ref");
    const std::string out = dir_.path("out");
    std::filesystem::create_directories(ref + "/voice");
    std::filesystem::create_directories(out + "/voice");
    const Samples train = impulse_train(40);
    write_sound(ref + "/a.wav", train);
    write_sound(out + "/a.wav", train);
    write_sound(ref + "/voice/b.wav", train);
    write_sound(out + "/voice/b.wav", silence(40 * kBlock));
    write_sound(ref + "/voice/lost.wav", train);
    write_sound(out + "/voice/extra.wav", train);
    const std::string json = dir_.path("dirs.jsonl");
    const std::string junit = dir_.path("dirs.xml");
    const RunResult r = run(kBatch, {"--dirs", ref, out, "--margin", "2", "--json", json, "--junit", junit});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(squeezed(line_of(r.out, "a.wav")), "passed a.wav drop 0 max_diff 0");
    // The explanation is long and checked elsewhere, so the line is compared over its first 110
    // characters, which end within a word.
    EXPECT_EQ(squeezed(line_of(r.out, "voice/b.wav")).substr(0, 110),
              "failed voice/b.wav drop 9 max_diff 32 exceeded at block 32 (0.128 s) of drop 0 passes at >= 32 (drop 0) B is q");
    EXPECT_EQ(squeezed(line_of(r.out, "voice/lost.wav")),
              "missing-output voice/lost.wav no output file '" + out + "/voice/lost.wav'");
    EXPECT_NE(r.out.find("\nunmatched output: " + out + "/voice/extra.wav\n"), std::string::npos);
    // The reference without an output is a pair and counts as failed, which gives 3 pairs and 2
    // failures. The output without a reference is no pair and appears only in the last number.
    EXPECT_EQ(summary_counts(r.out), (std::vector<long>{3, 1, 2, 0, 0, 1}));
    std::vector<JsonObject> o = read_json_lines(json);
    ASSERT_EQ(o.size(), 3u);
    EXPECT_EQ(o[0]["name"], quoted("a.wav"));
    EXPECT_EQ(o[1]["name"], quoted("voice/b.wav"));
    EXPECT_EQ(o[2]["verdict"], quoted("missing-output"));
    // There is no manifest here, so there is no line to name.
    EXPECT_EQ(o[2]["line"], "null");
    expect_valid_junit(junit);
    // With folders the suite takes its name from the output folder.
    EXPECT_EQ(xpath(junit, "string(/testsuite/@name)"), "out");
    EXPECT_EQ(xpath(junit, "string(//testcase[@name='voice/lost.wav']/failure/@type)"), "missing-output");

    // Identical folders pass.
    const RunResult same = run(kBatch, {"--dirs", ref, ref, "--margin", "0"});
    EXPECT_EQ(same.status, 0);
    // A folder compared with itself also pairs lost.wav, so all three files match and nothing is
    // unmatched.
    EXPECT_EQ(summary_counts(same.out), (std::vector<long>{3, 3, 0, 0, 0, 0}));
    const RunResult no_folder = run(kBatch, {"--dirs", dir_.path("none"), out, "--margin", "0"});
    EXPECT_EQ(no_folder.status, 2);
    EXPECT_NE(no_folder.err.find("is not a folder"), std::string::npos);

    // Folders nested past the system's path limit: nothing there can be
    // opened, so the suite is refused, not listed as pairs that err.
    const std::string level(200, 'd');
    // Each level is made and opened relative to the open folder above it. 25 names of 200
    // characters with their slashes make 5025 characters, more than the 4096 that Linux takes as
    // one path, so a single call with the full path would fail.
    std::vector<int> folders{open(ref.c_str(), O_DIRECTORY | O_RDONLY)};
    // The loop stops as soon as a folder cannot be opened, and the -1 then stays last in the list,
    // where the check after the loop finds it.
    for (int depth = 0; depth < 25 && folders.back() >= 0; ++depth) {
        mkdirat(folders.back(), level.c_str(), 0755);
        folders.push_back(openat(folders.back(), level.c_str(), O_DIRECTORY | O_RDONLY));
    }
    const bool made = folders.back() >= 0;
    const RunResult deep = run(kBatch, {"--dirs", ref, out, "--margin", "0"});
    // Each folder is closed and then removed by name through its parent, which is still open at
    // that moment. Going from the front would close the parents first and leave no way to reach
    // the rest.
    for (std::size_t i = folders.size(); i-- > 0;) {  // the deepest first, as no path reaches them
        if (folders[i] >= 0) {
            close(folders[i]);
        }
        if (i > 0 && folders[i - 1] >= 0) {
            unlinkat(folders[i - 1], level.c_str(), AT_REMOVEDIR);
        }
    }
    // This check waits until the nested folders are gone. An ASSERT leaves the test at once and
    // would otherwise leave a tree behind that no path can reach.
    ASSERT_TRUE(made);
    EXPECT_EQ(deep.status, 2);
    EXPECT_EQ(deep.out, "");
    EXPECT_NE(deep.err.find("File name too long"), std::string::npos) << deep.err.substr(0, 300);
}

// File names can hold any byte but '/' and NUL. The lines, the summary and
// the page show a control character escaped (a backslash too, so that the
// text reads back without doubt), the reports as their formats escape it;
// a FIFO is an erring pair, never opened.
TEST_F(Batch, FolderNamesAreTextInEveryOutput)
{
    const std::string ref = dir_.path("ref");
    const std::string out = dir_.path("out");
    std::filesystem::create_directories(ref);
    std::filesystem::create_directories(out);
    // Each name as every output shows it: the lines, the page, JSON Lines
    // and JUnit alike, one to one (names that differ only in bytes that are
    // not UTF-8, in U+FFFE or U+FFFF, or in an escape's backslash stay
    // apart).
    const struct {
        // The raw file name, with bytes that a terminal would obey or that are not UTF-8. Two
        // pairs of entries are close on purpose: the raw byte E9 is shown with one backslash,
        // while the name that spells "\xe9" with a real backslash is shown with two.
        std::string name;
        std::string shown;
    } names[] = {
        {"back\\slash.wav", "back\\\\slash.wav"},
        {"bidi\xE2\x80\xAEvaw.wav", "bidi\\u202evaw.wav"},
        {"c1\xC2\x85.wav", "c1\\u0085.wav"},
        {"cr\rline.wav", "cr\\rline.wav"},
        {"esc\x1b[31mred.wav", "esc\\x1b[31mred.wav"},
        {"latin\\xe9.wav", "latin\\\\xe9.wav"},
        {"latin\xE8.wav", "latin\\xe8.wav"},
        {"latin\xE9.wav", "latin\\xe9.wav"},
        {"lf\nline.wav", "lf\\nline.wav"},
        {"non\xEF\xBF\xBE.wav", "non\\ufffe.wav"},
        {"non\xEF\xBF\xBF.wav", "non\\uffff.wav"},
    };
    // JSON doubles the backslashes that the shown text already has. Nothing else needs an escape
    // here, as these names hold no quote and the shown form has no control characters left.
    const auto json_of = [](const std::string& shown) {  // the shown text as a JSON string's body
        std::string json;
        for (const char c : shown) {
            json += c == '\\' ? "\\\\" : std::string(1, c);
        }
        return json;
    };
    const Samples train = impulse_train(40);
    // Equal content on both sides lets each of these pairs pass, so the lines differ in nothing
    // but the name.
    for (const auto& n : names) {
        write_sound(ref + "/" + n.name, train);
        write_sound(out + "/" + n.name, train);
    }
    ASSERT_EQ(mkfifo((ref + "/fifo-a.wav").c_str(), 0600), 0);  // no writer: opening it would wait
    write_sound(out + "/fifo-a.wav", train);
    write_sound(ref + "/fifo-b.wav", train);
    ASSERT_EQ(mkfifo((out + "/fifo-b.wav").c_str(), 0600), 0);
    // The name with an escape character also has to be escaped on the line for unmatched outputs,
    // which is printed apart from the lines for pairs.
    write_sound(out + "/extra\x1b.wav", train);

    const std::string json = dir_.path("names.jsonl");
    const std::string junit = dir_.path("names.xml");
    const std::string report = dir_.path("report");
    RunOptions limited;
    // A program that did open a FIFO would wait for a writer that never comes. The limit turns
    // that into a failed test instead of one that hangs.
    limited.timeout_seconds = 60;
    const RunResult r = run_with(kBatch, {"--dirs", ref, out, "--margin", "0", "--json", json, "--junit", junit,
                                          "--report", report}, limited);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    for (const auto& n : names) {
        SCOPED_TRACE(n.shown);
        EXPECT_EQ(squeezed(line_of(r.out, n.shown)), "passed " + n.shown + " drop 0 max_diff 0");
    }
    EXPECT_EQ(squeezed(line_of(r.out, "fifo-a.wav")), "open-error fifo-a.wav file A: not a regular file (a FIFO)");
    EXPECT_EQ(squeezed(line_of(r.out, "fifo-b.wav")), "open-error fifo-b.wav file B: not a regular file (a FIFO)");
    EXPECT_NE(r.out.find("\nunmatched output: " + out + "/extra\\x1b.wav\n"), std::string::npos) << r.out;
    // 11 names and 2 FIFOs are 13 pairs. The FIFOs count as erred, not failed, and the extra
    // output is the one unmatched file.
    EXPECT_EQ(summary_counts(r.out), (std::vector<long>{13, 11, 0, 2, 0, 1}));
    // 13 lines for pairs, and three more for the unmatched output, the summary and the time. A raw
    // line feed from "lf\nline.wav" would add one.
    EXPECT_EQ(lines_of(r.out).size(), 13u + 3);

    // No output holds a control character, U+FFFE or U+FFFF raw, nor a
    // byte that is not UTF-8 or U+FFFD in its place.
    const std::string page = read_file(report + "/index.html");
    const std::string json_text = read_file(json);
    const std::string junit_text = read_file(junit);
    // The line feed is missing from this list because the outputs need it themselves; the count of
    // lines above covers it. U+FFFD is in the list because putting it in the place of unreadable
    // bytes would make different names look alike.
    const char* const raws[] = {"\x1b", "\r", "\xC2\x85", "\xE2\x80\xAE", "\xE8", "\xE9",
                                "\xEF\xBF\xBE", "\xEF\xBF\xBF", "\xEF\xBF\xBD"};
    // The texts are held by pointer, so the message can tell by address which output broke the
    // rule.
    for (const std::string* text : {&r.out, &page, &json_text, &junit_text}) {
        for (const char* raw : raws) {
            EXPECT_EQ(text->find(raw), std::string::npos)
                << (text == &page ? "the page" : text == &r.out ? "the lines" : text == &json_text ? "JSON" : "JUnit");
        }
    }
    // The page's rows come from its data: each name as the lines show it,
    // as a JSON string that no markup can end.
    for (const auto& n : names) {
        // Besides the usual JSON escapes, the page writes &, < and > by their code. The data
        // stands inside HTML, and a name with a closing tag could otherwise end the element that
        // holds it.
        std::string on_page;
        for (const char c : n.shown) {
            on_page += c == '\\' ? "\\\\" : c == '"' ? "\\\"" : c == '&' ? "\\u0026" : c == '<' ? "\\u003c"
                     : c == '>' ? "\\u003e" : std::string(1, c);
        }
        EXPECT_NE(page.find("\"name\":\"" + on_page + "\""), std::string::npos) << n.shown;
    }
    for (const auto& n : names) {
        EXPECT_NE(json_text.find("\"name\":\"" + json_of(n.shown) + "\""), std::string::npos) << n.shown;
    }

    // Each report reads back as the lines show the names.
    std::vector<JsonObject> o = read_json_lines(json);
    // The pairs come sorted by name, so the two FIFOs, at 5 and 6, follow the names that begin
    // with b, c and e.
    ASSERT_EQ(o.size(), 13u);
    // Four backslashes in this source are two in the JSON text and one in the shown name.
    EXPECT_EQ(o[2]["name"], quoted("c1\\\\u0085.wav"));
    EXPECT_EQ(o[3]["name"], quoted("cr\\\\rline.wav"));
    EXPECT_EQ(o[5]["verdict"], quoted("open-error"));
    EXPECT_EQ(o[5]["name"], quoted("fifo-a.wav"));
    EXPECT_EQ(o[5]["error_file"], quoted("A"));
    EXPECT_EQ(o[5]["error"], quoted("not a regular file (a FIFO)"));
    EXPECT_EQ(o[5]["message"], quoted("'" + ref + "/fifo-a.wav' is not a regular file (a FIFO)"));
    // The FIFO is turned away before the first attempt, hence 0 attempts and a null drop. A
    // missing file is reported differently, at drop 0, because there an attempt was begun.
    EXPECT_EQ(o[5]["attempts"], "0");
    EXPECT_EQ(o[5]["drop"], "null");
    EXPECT_EQ(o[6]["error_file"], quoted("B"));
    std::set<std::string> json_names;
    for (const JsonObject& object : o) {
        json_names.insert(object.at("name"));
    }
    // All 13 names are still distinct after escaping; two that fell together would make the set
    // smaller.
    EXPECT_EQ(json_names.size(), 13u);
    expect_valid_junit(junit);
    for (const auto& n : names) {
        // XPath strings know no backslash escapes, so the shown name goes in as it is. A count of
        // 1 means that it is there and that no other name was turned into it.
        EXPECT_EQ(xpath(junit, "count(//testcase[@name='" + n.shown + "'])"), "1") << n.shown;
    }
    EXPECT_EQ(xpath(junit, "string(//testcase[@name='fifo-b.wav']/error/@type)"), "open-error");
    EXPECT_EQ(xpath(junit, "string(//testcase[@name='fifo-b.wav']/error)"), "file B: not a regular file (a FIFO)");
}

// Command lines are refused with one line on standard error and nothing on standard output. The
// folders "a" and "b" need not exist, since these errors are found before any folder is read.
TEST_F(Batch, BadCommandLinesGetAMessageAndStatusTwo)
{
    const std::string manifest = write_manifest(corpus());
    // Values are tried in their different forms: apart, joined to a short option as in -jx, and
    // after an equals sign. Numbers lie just outside their ranges, such as shard 3 of 3, where the
    // last is 2. Using the manifest's own path as a log folder fails because a regular file
    // already has that name.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "no manifest given"},
        {{manifest, manifest}, "one manifest only"},
        {{"--frobnicate", manifest}, "unknown option '--frobnicate'"},
        {{"-j", "0", manifest}, "-j '0': expected a number of 1 to 4096"},
        {{"-jx", manifest}, "-j 'x'"},
        {{"--jobs=99999", manifest}, "--jobs '99999'"},
        {{manifest, "-j"}, "-j needs a value"},
        {{"--shard", "3/3", manifest}, "--shard '3/3': expected K/N"},
        {{"--shard", "1/0", manifest}, "--shard '1/0'"},
        {{"--shard", "one", manifest}, "--shard 'one'"},
        {{"--logs=", manifest}, "--logs needs a value"},
        {{"--margin", "2", manifest}, "--margin is for --dirs"},
        {{"--dirs", "a", "b"}, "--dirs needs --margin M"},
        {{"--dirs", "a", "b", "--margin", "x"}, "--margin 'x'"},
        {{"--dirs", "a"}, "--dirs needs two folders"},
        {{"--dirs", "a", "b", "--margin", "1", manifest}, "--dirs takes no manifest"},
        {{"--junit", dir_.path("no/such/folder/j.xml"), manifest}, "cannot write '"},
        {{"--logs", manifest, manifest}, "cannot make the log folder"},
        {{"--logs", "l", "--quiet-logs", "q", manifest}, "--logs and --quiet-logs: one log folder only"},
        {{"--quiet-logs", manifest, manifest}, "cannot make the log folder"},
        {{"--frobnicate\x1b[2J", manifest}, "unknown option '--frobnicate\\x1b[2J'"},  // shown, not obeyed
        // The level options, with spectcmp's ranges
        {{"--levels", "x", manifest}, "--levels 'x': expected decibels, a number of 0 or more"},
        {{"--levels=-1", manifest}, "--levels '-1'"},
        {{"--levels", "inf", manifest}, "--levels 'inf'"},
        {{"--levels-floor=1", manifest}, "--levels-floor '1': expected dBFS, a number from -200 to 0"},
        {{"--levels-range", "0", manifest}, "--levels-range '0': expected decibels, a number above 0"},
        {{"--max-delay", "11", manifest}, "--max-delay '11': expected seconds, a number from 0 to 10"},
        {{"--levels", "3", "--update-references", manifest}, "not --levels"},
        {{"--levels", "3", "--merge", "--manifest", manifest, "x"}, "not --levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const RunResult r = run(kBatch, c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // One line feed in all: the message is not followed by the usage text.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    const RunResult help = run(kBatch, {"--help"});
    // Help and version are answers and not errors, so they come on standard output with status 0.
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: spectcmp-batch", 0), 0u);
    const RunResult version = run(kBatch, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("spectcmp-batch ", 0), 0u);

    // Options after "--" are names, and "=" values work.
    const RunResult dashes = run(kBatch, {"--jobs=2", "--", manifest});
    // Status 1 shows that the pairs were compared and that some failed, as the corpus demands. A
    // refused command line would give 2.
    EXPECT_EQ(dashes.status, 1);
    EXPECT_NE(dashes.out.find(" with 2 jobs"), std::string::npos);
}

// The usage text and the table of options agree: every option the table
// knows is shown, taking a value there exactly when it takes one, and the
// option list shows no option the table does not know.
TEST(BatchCommandLine, TheUsageShowsEveryOptionAsTheTableTakesIt)
{
    // What the usage text shows of each option: whether a value follows it,
    // from the synopsis ("[-j N]", "--dirs REF_DIR OUT_DIR", "[--dry-run]")
    // and from the option list ("  -j N, --jobs N   ...").
    std::map<std::string, std::set<bool>> shown;
    // listed keeps what the option list says, while shown gathers a set of yes and no from both
    // places. If the synopsis and the list disagree about a value, the set holds both and cannot
    // equal the single answer expected at the end.
    std::map<std::string, bool> listed;
    // A value is written in capitals, such as N, REF_DIR or K/N, or as three dots. The closing
    // bracket is allowed because in "[-j N]" it sticks to the value. The empty word is ruled out
    // first, since all_of is true for it.
    const auto is_value = [](const std::string& word) {
        return word == "..." || (!word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
                                     return std::isupper(static_cast<unsigned char>(c)) || c == '_' || c == '/' ||
                                            c == ']' || c == '.';
                                 }));
    };
    std::istringstream text(usage_text());
    std::string line;
    bool in_list = false;
    while (std::getline(text, line)) {
        // The heading opens the list and an empty line closes it, so both also work as separators
        // and are not read any further.
        if (line == "Options:" || line.empty()) {
            in_list = line == "Options:";
            continue;
        }
        if (in_list && line.compare(0, 3, "  -") == 0) {
            // "NAME [VALUE][, NAME [VALUE]]", up to two spaces or the end.
            const std::string head = line.substr(2, line.find("  ", 2) - 2);
            std::istringstream names(head);
            std::string part;
            // "-j N, --jobs N" is split at the comma into two names, each with its own value.
            // Reading the words of a part skips the space after the comma, and value stays empty
            // when only a name is there.
            while (std::getline(names, part, ',')) {
                std::istringstream words(part);
                std::string name, value;
                words >> name >> value;
                listed[name] = !value.empty();
                shown[name].insert(!value.empty());
            }
            continue;
        }
        // What remains is the synopsis, recognised by the program's name. Other text, and
        // continued descriptions inside the list, is passed over so that an option mentioned in a
        // sentence is not taken for its syntax.
        if (line.find("spectcmp-batch ") == std::string::npos || in_list) {
            continue;
        }
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) {
            w.push_back(word);
        }
        for (std::size_t i = 0; i < w.size(); ++i) {
            // An optional part begins with a bracket that sticks to the option, as in "[-j"; it is
            // taken off before the name is compared.
            std::string name = w[i].front() == '[' ? w[i].substr(1) : w[i];
            if (name.compare(0, 1, "-") != 0 || name == "--help" || name == "-h" || name == "--version") {
                continue;
            }
            // A closing bracket right on the name, as in "[--dry-run]", means that the option ends
            // there and takes no value, whatever word comes next.
            const bool closed = name.back() == ']';
            if (closed) {
                name.pop_back();
            }
            shown[name].insert(!closed && i + 1 < w.size() && is_value(w[i + 1]));
        }
    }
    std::set<std::string> known;
    for (const OptionSummary& option : option_summaries()) {
        SCOPED_TRACE(option.name);
        // An option may have only one name; the other is then empty and is skipped.
        for (const std::string& name : {option.name, option.other_name}) {
            if (name.empty()) {
                continue;
            }
            known.insert(name);
            // An option that the usage text never shows gets an empty set from operator[], which
            // differs from the one expected, so a forgotten option fails here as well.
            EXPECT_EQ(shown[name], std::set<bool>{option.takes_value}) << name;
        }
    }
    // The other direction: an option that is still described but no longer in the table.
    for (const auto& [name, takes_value] : listed) {
        EXPECT_EQ(known.count(name), 1u) << name << " is in the usage text's options, not in the table";
    }
    // If the text changed so that the list was not recognised, the loop above would have nothing
    // to check and pass. The lower bound catches that.
    EXPECT_GE(listed.size(), 15u);
}

// Many pairs at once give what they give one at a time: each log and each
// report line the same, and no open error reported for another pair's file
// (libsndfile keeps the text of a failed open in one global value).
TEST_F(Batch, ManyPairsAtOnceGiveWhatTheyGiveOneAtATime)
{
    const std::vector<Pair> base = corpus();
    std::vector<Pair> pairs;
    // 12 rounds of the 17 pairs make 204. The round goes into the name because names must be
    // unique within a manifest. Each round repeats the missing, unreadable and broken files, so
    // different errors happen at the same time.
    for (int round = 0; round < 12; ++round) {
        for (const Pair& p : base) {
            pairs.push_back({p.margin, p.a, p.b, p.name + "-" + std::to_string(round)});
        }
    }
    const std::string manifest = write_manifest(pairs);
    std::string reports[2];
    int index = 0;
    for (const char* jobs : {"1", "16"}) {
        const std::string logs = dir_.path(std::string("logs-") + jobs);
        const std::string json = dir_.path(std::string("many-") + jobs + ".jsonl");
        const RunResult r = run(kBatch, {"-j", jobs, "--logs", logs, "--json", json, manifest});
        EXPECT_EQ(r.status, 1);
        // A line for each pair, the summary and the time.
        EXPECT_EQ(lines_of(r.out).size(), pairs.size() + 2);
        std::string report;
        for (JsonObject& o : read_json_lines(json)) {
            // The running time differs from run to run, and the log's path contains the number of
            // jobs. The lengths of the files have keys of their own, file_a.seconds and
            // file_b.seconds, and stay in the comparison.
            o.erase("seconds");
            o.erase("log");
            for (const auto& [key, value] : o) {
                // A map goes through its keys in sorted order, so equal objects always give equal
                // text.
                report += key + "=" + value + "\n";
            }
        }
        reports[index++] = report;
    }
    EXPECT_EQ(reports[0], reports[1]);
    for (const Pair& p : pairs) {
        // The logs are compared between the two runs, one job against 16. That each log is right
        // in itself is checked against spectcmp in EveryPairGivesWhatSpectcmpGives.
        EXPECT_EQ(read_file(dir_.path("logs-16/" + p.name + ".log")), read_file(dir_.path("logs-1/" + p.name + ".log")))
            << p.name;
    }
}

// No more jobs run than the open-file limit can serve, so that no pair
// fails for want of a descriptor, nor than there are pairs; the time line
// gives the jobs that ran.
TEST_F(Batch, JobsFitTheOpenFileLimit)
{
    std::vector<Pair> pairs;
    // 200 pairs are enough that the first case is bound by the open-file limit and the second by
    // the number of pairs.
    for (int i = 0; i < 200; ++i) {
        pairs.push_back({"0", "train.wav", "train-copy.flac", "p" + std::to_string(i)});
    }
    const std::string manifest = write_manifest(pairs);
    const struct {
        const char* open_files;
        const char* jobs;
        const char* ran;
    } cases[] = {
        {"200", "1000", " with 22 jobs"},     // (200 - 64) / 6
        {"4096", "4096", " with 200 jobs"},   // 672 the limit serves, 200 pairs
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jobs);
        // The shell sets the limit and then becomes the program through exec, so the limit holds
        // for that run and not for the tests. $0 is the program, $1 the manifest, $2 the limit and
        // $3 the jobs. If the limit cannot be set, && keeps the program from starting and the
        // status check fails.
        const RunResult r = run("/bin/sh", {"-c", "ulimit -n \"$2\" && exec \"$0\" -j \"$3\" \"$1\"", kBatch,
                                            manifest, c.open_files, c.jobs});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("time: "), std::string::npos);
        EXPECT_NE(r.out.find(c.ran), std::string::npos) << r.out;
        // All pairs pass, so none ran out of descriptors at the reduced number of jobs.
        EXPECT_EQ(summary_counts(r.out), (std::vector<long>{200, 200, 0, 0, 0, 0}));
    }
}

// A log that cannot be written makes the run end with status 2, after every
// pair was compared.
TEST_F(Batch, UnwritableOutputGivesStatusTwo)
{
    const std::string manifest = write_manifest({{"0", "train.wav", "train.wav", "x"}});
    const std::string logs = dir_.path("logs");
    std::filesystem::create_directories(logs + "/x.log");  // a folder where the log would go
    const RunResult r = run(kBatch, {"--logs", logs, manifest});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot write the log '" + logs + "/x.log'"), std::string::npos) << r.err;
    // The verdict is still printed. The status alone tells that the run's output is incomplete,
    // and 2 takes the place of the 0 that the passing pair would give.
    EXPECT_EQ(squeezed(line_of(r.out, "x")), "passed x drop 0 max_diff 0");

    // /dev/full accepts being opened and fails each write for lack of space. This reaches the
    // errors that appear only while writing or closing, which a path that cannot be opened would
    // not. The device does not exist on every system, hence the check.
    if (std::filesystem::exists("/dev/full")) {
        const RunResult full = run(kBatch, {"--json", "/dev/full", manifest});
        EXPECT_EQ(full.status, 2);
        EXPECT_NE(full.err.find("cannot write '/dev/full'"), std::string::npos) << full.err;
        RunOptions to_full;
        to_full.stdout_path = "/dev/full";
        const RunResult out_full = run_with(kBatch, {manifest}, to_full);
        // Here standard output itself cannot be written, and the message goes to standard error.
        EXPECT_EQ(out_full.status, 2);
        EXPECT_NE(out_full.err.find("cannot write the output"), std::string::npos) << out_full.err;
    }
}

// Runs `args` with standard error on a terminal of `columns` columns (0:
// unknown) and standard output into `out_path`; returns what the terminal
// received.
std::string run_on_terminal(const std::vector<std::string>& args, const std::string& out_path, int* status,
                            unsigned short columns = 0)
{
    // The argument list is built before the fork, so the child does not allocate memory. That
    // matters because ProgressLineOnlyOnATerminal calls this while another thread runs, and a lock
    // held by that thread would stay locked in the child. The pointers refer to kBatch and args,
    // which both live until the return.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(kBatch.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    int master = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    // forkpty gives the child a new terminal as standard input, output and error and leaves the
    // other end in master. The window size is set from the start, so the program finds it at its
    // first look.
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Standard output is moved to the file, so that only standard error and input remain on
        // the terminal and the verdict lines do not mix with the progress line.
        dup2(out, 1);
        execv(kBatch.c_str(), argv.data());
        // Reached only when execv failed. _exit ends the child without running the exit handlers
        // or writing out the buffers it inherited from the test program.
        _exit(127);
    }
    std::string screen;
    char buffer[4096];
    // The terminal is read to its end before the child is waited for. In the other order a child
    // that fills the terminal's buffer would block on its write while the parent waits for it.
    for (;;) {
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got > 0) {
            screen.append(buffer, static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the program has closed the terminal
        }
    }
    close(master);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return screen;
}

// A redraw starts with a carriage return and the sequence that erases to the end of the line. The
// test uses these four characters as the mark between one state of the progress line and the next.
TEST_F(Batch, ProgressLineOnlyOnATerminal)
{
    const std::string manifest = write_manifest(corpus());
    int status = -1;
    const std::string out = dir_.path("out.txt");
    const std::string screen = run_on_terminal({"-j", "2", manifest}, out, &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(screen.find("\r\033[Kspectcmp-batch: 0/17 done, 0 failed, 0:00 elapsed, time left unknown"),
              std::string::npos)
        << screen;
    // The progress line counts erring pairs as failed: 5 failed and 5 erred make 10.
    EXPECT_NE(screen.find("spectcmp-batch: 17/17 done, 10 failed, "), std::string::npos)
        << screen;
    EXPECT_EQ(screen.substr(screen.size() - 4), "\r\033[K");  // erased at the end
    // The lines for pairs, the summary and the time arrive in the file as usual, so the progress
    // line takes nothing away from them.
    EXPECT_EQ(lines_of(read_file(out)).size(), 17u + 2);

    // On a narrow terminal the line is cut to fit, so that it never wraps.
    const std::string narrow = run_on_terminal({manifest}, out, &status, 40);
    std::size_t drawn = 0;
    // Each round takes the text from one mark to the next, or to the end for the last one, and
    // leaves out the mark's own 4 characters.
    for (std::size_t at = narrow.find("\r\033[K"); at != std::string::npos; at = narrow.find("\r\033[K", at + 1)) {
        const std::size_t next = narrow.find("\r\033[K", at + 1);
        const std::size_t end = next == std::string::npos ? narrow.size() : next;
        // 39 and not 40: the last column stays free, as a character there can make a terminal move
        // on to the next line.
        EXPECT_LE(end - at - 4, 39u) << narrow.substr(at + 4, end - at - 4);
        ++drawn;
    }
    // More marks than pairs, so the limit was checked on the whole course of the run and not on a
    // single line.
    EXPECT_GT(drawn, 17u);

    // The time left is what the pairs still to come will take: none once
    // all are done, however long the run took. A pair whose FIFO is written
    // to after a second and a half makes the run last that long.
    const std::string fifo = path("late.fifo");
    // A FIFO that a manifest names is read like a file, unlike one found in a folder, which is
    // refused. That makes it usable here to hold a pair back.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string late = write_manifest({{"0", "train.wav", "train.wav", "quick"},
                                             {"0", "train.wav", "late.fifo", "late"}}, "late.tsv");
    // The writer has to run beside the test, because run_on_terminal returns only when the program
    // has ended. The file's bytes are read into the closure when the thread is made, so the delay
    // is not mixed with reading.
    std::thread writer([fifo, bytes = read_file(path("train.wav"))] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        feed_fifo(fifo, bytes).join();
    });
    const std::string slow = run_on_terminal({"-j", "2", late}, out, &status);
    // The thread is joined before anything can leave the test, since destroying a thread that is
    // still joinable ends the whole program.
    writer.join();
    EXPECT_EQ(status, 0);
    const std::string done = "spectcmp-batch: 2/2 done, 0 failed, ";
    // The last match is taken, as the finished state may be drawn more than once. The text from
    // there to the next carriage return is the two times.
    const std::size_t last = slow.rfind(done);
    ASSERT_NE(last, std::string::npos) << slow;
    const std::string times = slow.substr(last + done.size(), slow.find('\r', last) - last - done.size());
    // The run lasted at least a second and a half, so an elapsed time of 0:00 would mean that the
    // clock was not followed.
    EXPECT_NE(times.rfind("0:00 elapsed", 0), 0u) << times;
    EXPECT_EQ(times.substr(times.find(" elapsed, ")), " elapsed, about 0:00 left") << times;

    // Not a terminal: nothing on standard error.
    const RunResult r = run(kBatch, {manifest});
    // run() catches standard error in a pipe or file, not a terminal, and nothing else may appear
    // there for a suite whose failures are all reported on standard output.
    EXPECT_EQ(r.err, "");
}

}  // namespace
