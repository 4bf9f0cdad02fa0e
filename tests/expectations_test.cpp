// spectcmp-batch on suites with known-bad copies (EXPECT fail, --dirs
// --expect-fail), with the checks the score cannot make (--strict,
// --length-tolerance, and the manifest's fields), with folders paired by
// stem, and with shards from the environment: every output, on files whose
// verdicts are known, written with libsndfile into a temporary folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "batch_support.h"
#include "fixtures.h"
#include "support.h"

namespace {

using namespace batch_support;

const std::string kBatch = SPECTCMP_BATCH_BINARY;
const std::string kSpectcmp = SPECTCMP_BINARY;
const std::string kXmllint = SPECTCMP_XMLLINT;
const std::string kPython = SPECTCMP_PYTHON3;
const std::string kSchema = SPECTCMP_JUNIT_SCHEMA;

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

class Expectations : public ::testing::Test {
protected:
    void SetUp() override
    {
        const Samples train = impulse_train(40);
        write_sound(path("train.wav"), train);
        write_sound(path("copy.flac"), train, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
        write_sound(path("delayed3.wav"), concat(Samples(3, 1000), train));
        write_sound(path("silent.wav"), silence(40 * kBlock));
        write_sound(path("cut.wav"), impulse_train(36));
        write_sound(path("rate.wav"), train, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100);
        write_sound(path("longer.wav"), concat(train, silence(8000)));  // 1 s more at 8 kHz
    }

    std::string path(const std::string& name) const { return dir_.path(name); }

    std::string manifest(const std::string& text) const
    {
        write_bytes(path("suite.tsv"), text);
        return path("suite.tsv");
    }

    TempDir dir_;
};

// A known-bad copy that the comparison fails, on its scores, on file B's
// length or on a check, is a success of the suite (expected-fail); one it
// passes fails the suite (unexpected-pass), with the margin and the drop;
// an open error is an error either way. Lines, summary, JSON Lines, JUnit
// and the page each show them as their own kind.
TEST_F(Expectations, KnownBadCopiesAreTheirOwnKindInEveryOutput)
{
    const std::string text = "0\ttrain.wav\tcopy.flac\tgood\n"
                             "2\ttrain.wav\tsilent.wav\tsilent\tfail\n"
                             "0\ttrain.wav\tcut.wav\tcut\tfail\n"
                             "0\ttrain.wav\trate.wav\trelabelled\tfail\tstrict\n"
                             "0\ttrain.wav\tdelayed3.wav\tdelayed\tfail\n"
                             "0\ttrain.wav\tnowhere.wav\tmissing\tfail\n"
                             "0\ttrain.wav\ttrain.wav\tsame\tpass\n";
    const std::string json = path("report.jsonl");
    const std::string junit = path("junit.xml");
    const std::string report = path("report");
    const RunResult r =
        run(kBatch, {"-j", "3", "--json", json, "--junit", junit, "--report", report, manifest(text)});
    EXPECT_EQ(r.status, 1) << r.out << r.err;  // the copy that passed, and the error
    EXPECT_EQ(r.err, "");
    const struct {
        const char* name;
        std::string line;
        std::string verdict;
        std::string message;
    } expected[] = {
        {"good", "passed good drop 0 max_diff 0", "passed", "passed on drop 0"},
        // An expected failure is explained as a failure is: a suite sees why.
        {"silent",
         "expected-fail silent drop 9 max_diff 32 exceeded at block 32 (0.128 s) of drop 0 passes at >= 32 (drop 0) "
         "B is quieter across the band: each of the 17 bins that count (0 Hz-4.0 kHz) counts less often in B (0% of "
         "windows) than in A (100%)",
         "expected-fail", "failed"},
        {"cut",
         "expected-fail cut drop 0 max_diff 0 passes at no margin: file B runs out (failed (length)) at every drop "
         "that stays within the margin no window of drop 0 differs by more than margin 0: file B runs out at block 36 "
         "(0.144 s of file A's 0.160 s)",
         "expected-fail", "failed (length)"},
        {"relabelled",
         "expected-fail relabelled sample rates differ: 8000 Hz and 44100 Hz mismatch: rate 8000 vs 44100 Hz",
         "expected-fail", "mismatched: sample rates differ: 8000 Hz and 44100 Hz"},
        {"delayed",
         "unexpected-pass delayed drop 3 max_diff 0 passed, but is expected to fail (margin 0, drop 3)",
         "unexpected-pass", "passed, but is expected to fail (margin 0, drop 3)"},
        {"missing", "open-error missing drop 0 file B: System error : No such file or directory.", "open-error",
         "ERROR : failed Not able to open wav file named '" + path("nowhere.wav") +
             "' : System error : No such file or directory./"},
        {"same", "passed same drop 0 max_diff 0", "passed", "passed on drop 0"},
    };
    const std::vector<JsonObject> objects = json_objects(kPython, json);
    ASSERT_EQ(objects.size(), std::size(expected));
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const auto& e = expected[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(pair_line_of(r.out, e.name), e.line);
        JsonObject o = objects[i];
        EXPECT_EQ(o["verdict"], quoted(e.verdict));
        EXPECT_EQ(o["message"], quoted(e.message));
    }
    // Padded for "unexpected-pass": the names stand in one column.
    for (const std::string& line : lines_of(r.out)) {
        if (line.rfind("time: ", 0) != 0 && line.rfind("summary: ", 0) != 0) {
            EXPECT_EQ(line.find_first_not_of(' ', line.find(' ')), 17u) << line;
        }
    }
    EXPECT_EQ(last_line_of(r.out),
              "summary: 7 pairs, 2 passed, 3 failed as expected, 1 failed, 1 erred, 1 mismatched, 0 unmatched");
    JsonObject relabelled = objects[3];
    EXPECT_EQ(relabelled["attempts"], "0");
    EXPECT_EQ(relabelled["drop"], "null");
    EXPECT_EQ(relabelled["file_b.rate"], "44100");
    EXPECT_EQ(relabelled["rate_differs"], "true");

    // JUnit: an expected failure passes, and its facts say why; every
    // testcase names its pair's expectation.
    EXPECT_EQ(run(kXmllint, {"--noout", "--schema", kSchema, junit}).status, 0);
    EXPECT_EQ(xpath_of(kXmllint, junit, "string(/testsuite/@failures)"), "1");
    EXPECT_EQ(xpath_of(kXmllint, junit, "string(/testsuite/@errors)"), "1");
    const auto facts = [&](const std::string& name) {
        return case_output(kXmllint, junit, "//testcase[@name='" + name + "']").facts;
    };
    for (const char* name : {"silent", "cut", "relabelled"}) {
        const std::string testcase = std::string("//testcase[@name='") + name + "']";
        EXPECT_EQ(xpath_of(kXmllint, junit, "count(" + testcase + "/*[self::failure or self::error])"), "0") << name;
        EXPECT_EQ(facts(name).at("verdict"), "expected-fail");
        EXPECT_EQ(facts(name).at("expect"), "fail");
    }
    EXPECT_EQ(facts("relabelled").at("check"), "sample rates differ: 8000 Hz and 44100 Hz");
    EXPECT_EQ(facts("silent").at("severity"), "passes at >= 32 (drop 0)");
    EXPECT_EQ(facts("silent").at("exceeded_drop"), "0");
    EXPECT_EQ(facts("cut").count("summary"), 1u);
    EXPECT_EQ(facts("relabelled").count("summary"), 0u);  // a check failed it: nothing to explain
    EXPECT_EQ(xpath_of(kXmllint, junit, "string(//testcase[@name='delayed']/failure/@type)"), "unexpected-pass");
    EXPECT_EQ(xpath_of(kXmllint, junit, "string(//testcase[@name='delayed']/failure/@message)"),
              "passed, but is expected to fail (margin 0, drop 3)");
    EXPECT_EQ(facts("delayed").at("expect"), "fail");
    EXPECT_EQ(xpath_of(kXmllint, junit, "string(//testcase[@name='missing']/error/@type)"), "open-error");
    EXPECT_EQ(facts("good").at("expect"), "pass");
    for (std::size_t i = 0; i < objects.size(); ++i) {
        EXPECT_EQ(objects[i].at("expect"), quoted(expected[i].verdict == "passed" ? "pass" : "fail"))
            << expected[i].name;
    }

    // The page: their count, their verdicts in the filter and the pairs'
    // data (an expected failure drawn as the success it is), the details
    // only of the copy that passed (and of the pairs that did not succeed).
    const std::string page = read_file(report + "/index.html");
    EXPECT_NE(page.find("<a class=\"passed\" id=\"count-expected\" href=\"#verdict=expected-fail\">3 failed as "
                        "expected</a>"),
              std::string::npos);
    EXPECT_NE(page.find("<a class=\"failed\" id=\"count-failed\" href=\"#verdict=failing\">1 failed</a>"),
              std::string::npos);
    EXPECT_NE(page.find("<option>expected-fail</option><option>unexpected-pass</option>"), std::string::npos);
    EXPECT_NE(page.find("<option>mismatched</option>"), std::string::npos);
    EXPECT_NE(page.find("\"verdict\":\"expected-fail\",\"cls\":\"passed\""), std::string::npos);
    EXPECT_NE(page.find("\"verdict\":\"unexpected-pass\",\"cls\":\"failed\""), std::string::npos);
    EXPECT_NE(page.find("<p class=\"message\">passed, but is expected to fail (margin 0, drop 3)</p>"),
              std::string::npos);
    EXPECT_EQ(page.find("<h3>silent "), std::string::npos);
    // Their explanations folded: no pictures, the table's columns empty.
    EXPECT_NE(page.find("<details class=\"expected\" id=\"pair-1\" data-position=\"1\"><summary>silent <span "
                        "class=\"passed\">expected-fail</span></summary>\n<p class=\"explain-summary\">B is quieter"),
              std::string::npos);
    EXPECT_NE(page.find("<details class=\"expected\" id=\"pair-2\""), std::string::npos);
    EXPECT_EQ(page.find("<details class=\"expected\" id=\"pair-3\""), std::string::npos);
    EXPECT_NE(page.find("\"name\":\"silent\",\"verdict\":\"expected-fail\",\"cls\":\"passed\",\"margin\":2,"
                        "\"sev\":-1,\"severity\":\"\",\"summary\":\"\""),
              std::string::npos);

    // Without the copy that passes and the missing file: status 0.
    const std::string good_only = text.substr(0, text.find("0\ttrain.wav\tdelayed3.wav"));
    const RunResult ok = run(kBatch, {manifest(good_only)});
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_EQ(last_line_of(ok.out),
              "summary: 4 pairs, 1 passed, 3 failed as expected, 0 failed, 0 erred, 1 mismatched, 0 unmatched");
}

// A suite without known-bad copies and without checks gives what it gave:
// EXPECT pass written out changes nothing, no line, report or page learns a
// new word but the expectation every record carries, and the checks, when
// they hold, change no log.
TEST_F(Expectations, WithoutThemEveryOutputIsAsItWas)
{
    const std::string plain = "0\ttrain.wav\tcopy.flac\tgood\n2\ttrain.wav\tsilent.wav\tsilent\n";
    const std::string spelled = "0\ttrain.wav\tcopy.flac\tgood\tpass\n2\ttrain.wav\tsilent.wav\tsilent\tpass\tstrict\n";
    std::string outputs[2];
    for (int i = 0; i < 2; ++i) {
        const std::string logs = path("logs");
        const std::string json = path("report.jsonl");
        const std::string report = path("report");
        const RunResult r = run(kBatch, {"-j", "1", "--logs", logs, "--json", json, "--report", report,
                                         manifest(i == 0 ? plain : spelled)});
        EXPECT_EQ(r.status, 1);
        std::string text = lines_of(r.out)[0] + "\n" + lines_of(r.out)[1] + "\n" + last_line_of(r.out) + "\n";
        for (JsonObject o : json_objects(kPython, json)) {
            o.erase("seconds");
            EXPECT_EQ(o["expect"], quoted("pass"));  // a pair's expectation, written out or not
            o.erase("expect");
            for (const auto& [key, value] : o) {
                text += key + "=" + value + "\n";
            }
        }
        std::string page = read_file(report + "/index.html");
        page = page.substr(page.find("<select"), page.find("</select>") - page.find("<select"));
        outputs[i] = text + page + read_file(logs + "/good.log") + read_file(logs + "/silent.log");
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    const std::size_t expect = outputs[0].find("expect");
    EXPECT_EQ(expect, std::string::npos) << outputs[0].substr(expect < 200 ? 0 : expect - 200, 400);
    EXPECT_EQ(outputs[0].find("mismatched<"), std::string::npos);
    EXPECT_NE(outputs[0].find("summary: 2 pairs, 1 passed, 1 failed, 0 erred, 0 mismatched, 0 unmatched\n"),
              std::string::npos);
}

// The checks, for every pair from the command line and per pair in the
// manifest (whose length tolerance wins): a pair that breaks one is
// mismatched, with spectcmp's line in its log; a file B that runs out
// within the tolerance is compared as far as both files go.
TEST_F(Expectations, ChecksComeFromTheCommandLineAndTheManifest)
{
    const std::string text = "0\ttrain.wav\trate.wav\trate\n"
                             "0\ttrain.wav\tlonger.wav\tlonger\n"
                             "0\ttrain.wav\tlonger.wav\tlonger-allowed\tpass\tlength-tolerance=1\n"
                             "0\ttrain.wav\tcopy.flac\tcopy\n"
                             "0\ttrain.wav\tcut.wav\tcut\n"  // 16 ms short
                             "0\ttrain.wav\tcut.wav\tcut-tight\tpass\tlength-tolerance=0.01\n"
                             "-1\ttrain.wav\tcut.wav\tcut-below\n";  // fails at every drop, explained
    const std::string logs = path("logs");
    const std::string junit = path("junit.xml");
    const std::string json = path("run.jsonl");
    const RunResult r = run(kBatch, {"--strict", "--length-tolerance", "0.5", "--logs", logs, "--junit", junit,
                                     "--json", json, "--report", path("report"), "-j", "2", manifest(text)});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(pair_line_of(r.out, "rate"),
              "mismatched rate sample rates differ: 8000 Hz and 44100 Hz mismatch: rate 8000 vs 44100 Hz");
    EXPECT_EQ(pair_line_of(r.out, "longer"),
              "mismatched longer file B is 1.000 s longer than file A (tolerance 0.500 s)");
    EXPECT_EQ(pair_line_of(r.out, "longer-allowed"), "passed longer-allowed drop 0 max_diff 0");
    EXPECT_EQ(pair_line_of(r.out, "copy"), "passed copy drop 0 max_diff 0");
    EXPECT_EQ(pair_line_of(r.out, "cut"), "passed cut drop 0 max_diff 0");
    EXPECT_EQ(pair_line_of(r.out, "cut-tight"),
              "mismatched cut-tight file B is 0.016 s shorter than file A (tolerance 0.010 s)");
    EXPECT_EQ(last_line_of(r.out), "summary: 7 pairs, 3 passed, 4 failed, 0 erred, 3 mismatched, 0 unmatched");
    // Its explanation says how drop 0 ended, in the run's JSON and in a
    // merge of its results.
    const std::string ended = "\"attempt_end\":\"file B ran out, within the length tolerance\"";
    EXPECT_NE(read_file(json).find(ended), std::string::npos) << read_file(json);
    const RunResult merged = run(kBatch, {"--merge", "--manifest", path("suite.tsv"), "--json", path("merged.jsonl"),
                                          path("report")});
    EXPECT_EQ(merged.status, 1) << merged.err;
    EXPECT_NE(read_file(path("merged.jsonl")).find(ended), std::string::npos);
    EXPECT_EQ(read_file(logs + "/cut.log"),
              run(kSpectcmp, {"--strict", "--length-tolerance", "0.5", "0", path("train.wav"), path("cut.wav")}).out);
    EXPECT_EQ(read_file(logs + "/cut.log"), run(kSpectcmp, {"0", path("cut.wav"), path("cut.wav")}).out);
    EXPECT_EQ(read_file(logs + "/rate.log"),
              run(kSpectcmp, {"--strict", "--length-tolerance", "0.5", "0", path("train.wav"), path("rate.wav")}).out);
    EXPECT_EQ(read_file(logs + "/longer-allowed.log"),
              run(kSpectcmp, {"--strict", "--length-tolerance", "1", "0", path("train.wav"), path("longer.wav")}).out);
    EXPECT_EQ(run(kXmllint, {"--noout", "--schema", kSchema, junit}).status, 0);
    EXPECT_EQ(xpath_of(kXmllint, junit, "string(//testcase[@name='longer']/failure/@type)"), "mismatched");
    EXPECT_EQ(xpath_of(kXmllint, junit, "string(//testcase[@name='longer']/failure)"),
              "file B is 1.000 s longer than file A (tolerance 0.500 s)");
    EXPECT_EQ(case_output(kXmllint, junit, "//testcase[@name='longer']").log,
              "mismatched: file B is 1.000 s longer than file A (tolerance 0.500 s)\n");

    const RunResult bad = run(kBatch, {"--length-tolerance", "half", manifest(text)});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "spectcmp-batch: --length-tolerance 'half': expected seconds, a decimal number of 0 or more "
                       "(see spectcmp-batch --help)\n");
}

// --dirs: known-bad copies by shell patterns over the relative path ('*'
// crosses '/'), a pattern that matches nothing refused; --match-stem pairs
// ref/x.wav with out/x.flac, and two files of one stem are refused, named.
TEST_F(Expectations, FoldersMarkKnownBadCopiesByPatternAndPairByStem)
{
    namespace fs = std::filesystem;
    const std::string ref = path("ref");
    const std::string out = path("out");
    fs::create_directories(ref + "/bad");
    fs::create_directories(out + "/bad");
    const Samples train = impulse_train(40);
    for (const char* name : {"/tone.wav", "/bad/quiet.wav", "/bad/lowpass.wav"}) {
        write_sound(ref + name, train);
    }
    write_sound(out + "/tone.flac", train, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    write_sound(out + "/bad/quiet.flac", silence(40 * kBlock), 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    write_sound(out + "/bad/lowpass.flac", train, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);  // passes: not caught
    write_sound(out + "/extra.flac", train, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);

    const RunResult r = run(kBatch, {"--dirs", ref, out, "--margin", "2", "--match-stem", "--expect-fail", "*quiet*",
                                     "--expect-fail", "bad/low*", "-j", "1"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(pair_line_of(r.out, "tone.wav"), "passed tone.wav drop 0 max_diff 0");
    EXPECT_EQ(pair_line_of(r.out, "bad/quiet.wav").rfind("expected-fail bad/quiet.wav drop 9 ", 0), 0u);
    EXPECT_EQ(pair_line_of(r.out, "bad/lowpass.wav"),
              "unexpected-pass bad/lowpass.wav drop 0 max_diff 0 passed, but is expected to fail (margin 2, drop 0)");
    EXPECT_NE(r.out.find("unmatched output: " + out + "/extra.flac\n"), std::string::npos);
    EXPECT_EQ(last_line_of(r.out),
              "summary: 3 pairs, 1 passed, 1 failed as expected, 1 failed, 0 erred, 0 mismatched, 1 unmatched");

    const struct {
        std::vector<std::string> args;
        std::string err;
    } refused[] = {
        {{"--dirs", ref, out, "--margin", "2", "--match-stem", "--expect-fail", "*.ogg"},
         "spectcmp-batch: --expect-fail '*.ogg' matches no file under '" + ref + "'\n"},
        {{"--dirs", ref, out, "--margin", "2", "--expect-fail", ""}, "spectcmp-batch: --expect-fail needs a value"},
        {{"--expect-fail", "*", path("suite.tsv")},
         "spectcmp-batch: --expect-fail is for --dirs: a manifest marks its pairs with EXPECT fail"},
        {{"--match-stem", path("suite.tsv")}, "spectcmp-batch: --match-stem is for --dirs: a manifest names both files"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.err);
        const RunResult bad = run(kBatch, c.args);
        EXPECT_EQ(bad.status, 2);
        EXPECT_EQ(bad.out, "");
        EXPECT_EQ(bad.err.rfind(c.err, 0), 0u) << bad.err;
    }

    // Two outputs of one stem: neither is chosen.
    write_sound(out + "/tone.ogg", train, 1, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    const RunResult two = run(kBatch, {"--dirs", ref, out, "--margin", "2", "--match-stem"});
    EXPECT_EQ(two.status, 2);
    EXPECT_EQ(two.err, "spectcmp-batch: --match-stem: '" + out + "/tone.flac' and '" + out +
                           "/tone.ogg' have one stem, 'tone'\n");
    // Without --match-stem, the relative paths pair as before.
    const RunResult plain = run(kBatch, {"--dirs", ref, out, "--margin", "2"});
    EXPECT_EQ(pair_line_of(plain.out, "tone.wav"), "missing-output tone.wav no output file '" + out + "/tone.wav'");
}

// --shard auto with no shard variable runs the whole suite and says so in
// the summary; --shard required refuses to.
TEST_F(Expectations, ShardAutoSaysWhenItFoundNoVariablesAndRequiredRefuses)
{
    const std::string suite = manifest("0\ttrain.wav\tcopy.flac\ta\n0\ttrain.wav\ttrain.wav\tb\n");
    const std::vector<std::string> unset = {"-u", "GTEST_SHARD_INDEX", "-u", "GTEST_TOTAL_SHARDS", "-u",
                                            "CI_NODE_INDEX", "-u", "CI_NODE_TOTAL", "-u", "SLURM_ARRAY_TASK_ID"};
    const auto batch = [&](const std::vector<std::string>& variables, const std::string& mode) {
        std::vector<std::string> command = unset;
        command.insert(command.end(), variables.begin(), variables.end());
        command.insert(command.end(), {kBatch, "--shard", mode, suite});
        return run("/usr/bin/env", command);
    };
    const RunResult none = batch({}, "auto");
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(last_line_of(none.out), "summary: 2 pairs, 2 passed, 0 failed, 0 erred, 0 mismatched, 0 unmatched; "
                                      "no shard variables were found: the whole suite ran");
    const RunResult set = batch({"CI_NODE_INDEX=2", "CI_NODE_TOTAL=2"}, "auto");
    EXPECT_EQ(last_line_of(set.out), "summary: 1 pairs, 1 passed, 0 failed, 0 erred, 0 mismatched, 0 unmatched");
    const RunResult set_required = batch({"CI_NODE_INDEX=2", "CI_NODE_TOTAL=2"}, "required");
    EXPECT_EQ(set_required.status, 0);
    EXPECT_EQ(last_line_of(set_required.out), last_line_of(set.out));
    const RunResult required = batch({}, "required");
    EXPECT_EQ(required.status, 2);
    EXPECT_EQ(required.out, "");
    EXPECT_EQ(required.err.rfind("spectcmp-batch: --shard required: no shard variables are set (", 0), 0u)
        << required.err;
    EXPECT_EQ(batch({"GTEST_SHARD_INDEX=0"}, "required").status, 2);  // incomplete, as for auto
}

}  // namespace
