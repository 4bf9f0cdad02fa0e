// spectcmp-batch --calibrate on pairs whose answers are known, every answer
// held against spectcmp itself at that margin.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "fixtures.h"
#include "support.h"

namespace {

// Runs the batch tool's --calibrate on sound files made in a temporary directory and checks its
// printed report, its JSON Lines and its exit status. The first test parses the JSON into a map of
// pair name, margin and answer, then runs spectcmp at each of those margins and compares the two.
// The later tests use signals whose scores are known, so the smallest passing margin of a pair can
// be worked out by hand. They cover the explanations, the suggested margin, and manifests that mix
// good pairs with pairs expected to fail.
const std::string kSpectcmp = SPECTCMP_BINARY;
const std::string kBatch = SPECTCMP_BATCH_BINARY;

struct Answer {
    std::string outcome;  // passed, failed, failed-length, read-error, open-error
    int drop;
};

// The answers at every margin, by pair name, from the JSON Lines.
std::map<std::string, std::map<int, Answer>> answers_of(const std::string& json)
{
    std::map<std::string, std::map<int, Answer>> answers;
    // The regexes are static so that they are compiled once; the iterator below also keeps a
    // pointer to the one it is given, which must therefore outlive it.
    static const std::regex pair_line("\\{\"name\":\"([^\"]*)\".*\"margins\":\\{([^}]*(\\}[^}]*)*)\\}\\}");
    static const std::regex margin("\"(-?[0-9]+)\":\\{\"outcome\":\"([a-z-]+)\",\"drop\":([0-9]+)\\}");
    std::size_t start = 0;
    while (start < json.size()) {
        const std::size_t end = json.find('\n', start);
        const std::string line = json.substr(start, end - start);
        // A last line without a newline gives npos: substr then takes the rest, and start moves to
        // the end so that the loop stops.
        start = end == std::string::npos ? json.size() : end + 1;
        std::smatch m;
        // Only lines that begin with a name describe a pair. The summary line begins with another
        // key and is skipped.
        if (!std::regex_search(line, m, std::regex("^\\{\"name\":\"([^\"]*)\""))) {
            continue;
        }
        // Answers are keyed by name, so two pairs of the same name would be merged into one entry;
        // manifests read this way need distinct names.
        auto& margins = answers[m[1]];
        for (std::sregex_iterator it(line.begin(), line.end(), margin), stop; it != stop; ++it) {
            margins[std::stoi((*it)[1])] = Answer{(*it)[2], std::stoi((*it)[3])};
        }
    }
    return answers;
}

// What spectcmp's last line says, as a calibration answer.
Answer spectcmp_answer(const RunResult& r)
{
    // The search starts at the character before the final newline, so it finds the newline that
    // ends the line before. For "a\nfailed\n", of size 9, it starts at 7, finds 1, and the line is
    // "failed\n". With a single line nothing is found and the whole output is taken.
    const std::size_t last = r.out.rfind('\n', r.out.size() - 2);
    const std::string line = r.out.substr(last == std::string::npos ? 0 : last + 1);
    if (line.rfind("passed on drop ", 0) == 0) {
        // "passed on drop " has 15 characters, so the number starts at 15; stoi stops at the
        // newline.
        return {"passed", std::stoi(line.substr(15))};
    }
    if (line == "failed\n") {
        // The drops given for outcomes other than passed are not compared by the test, which looks
        // at the drop only after a pass.
        return {"failed", 9};
    }
    if (line == "failed (length)\n") {
        return {"failed-length", -1};
    }
    if (line.find("Not able to read") != std::string::npos) {
        return {"read-error", -1};
    }
    // Reached by any last line not recognised above, not by a match on the text of an open error.
    return {"open-error", -1};
}

TEST(Calibrate, EveryAnswerIsWhatSpectcmpDoesAtThatMargin)
{
    TempDir dir;
    const Samples tone = ten_bin_tone(60);
    Samples speech;  // scores that wander: a delay and noise change them
    for (int b = 0; b < 70; ++b) {
        const Samples block = b % 3 == 0 ? impulse_train(1) : ten_bin_tone(1);
        speech.insert(speech.end(), block.begin(), block.end());
    }
    const Samples a = concat(speech, noise(10 * kBlock, 9));
    Samples noisy = a;
    for (std::size_t i = 0; i < noisy.size(); ++i) {
        noisy[i] = static_cast<short>(noisy[i] / 2 + static_cast<int>(i * 7919 % 200) - 100);
    }
    Samples shorter = concat(Samples(3, 500), a);  // three leading values, and ...
    shorter.resize(a.size() - 1);                   // ... short at drop 3 and beyond
    write_sound(dir.path("a.wav"), a);
    write_sound(dir.path("delayed.wav"), concat(Samples(3, 500), a));
    write_sound(dir.path("noisy.wav"), noisy);
    write_sound(dir.path("shorter.wav"), shorter);
    write_sound(dir.path("tiny.wav"), Samples(a.begin(), a.begin() + 20 * kBlock));
    // Two channels: the drops of a file B of several channels compare the
    // streams of drop 0, and a file B of one channel after a file A of two
    // is compared in one pass.
    const auto stereo = [](const Samples& left, const Samples& right) {
        Samples both;
        for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
            both.push_back(left[i]);
            both.push_back(right[i]);
        }
        return both;
    };
    const Samples a2 = stereo(a, noisy);
    Samples shorter2 = a2;
    shorter2.resize(a2.size() - 2);  // one frame short: the last block is missing at every drop
    write_sound(dir.path("a2.wav"), a2, 2);
    write_sound(dir.path("noisy2.wav"), stereo(noisy, a), 2);
    write_sound(dir.path("delayed2.wav"), stereo(concat(Samples(3, 500), a), concat(Samples(3, 500), noisy)), 2);
    write_sound(dir.path("shorter2.wav"), shorter2, 2);
    write_sound(dir.path("a-twice.wav"), stereo(a, a), 2);
    write_sound(dir.path("a2-delayed-mono.wav"), concat(Samples(3, 500), a2));  // a2's values, 3 late
    const std::map<std::string, std::pair<std::string, std::string>> files = {
        {"identical", {"a.wav", "a.wav"}},
        {"delayed", {"a.wav", "delayed.wav"}},
        {"noisy", {"a.wav", "noisy.wav"}},
        {"shorter", {"a.wav", "shorter.wav"}},
        {"no-window", {"tiny.wav", "a.wav"}},
        {"missing", {"a.wav", "missing.wav"}},
        {"stereo-identical", {"a2.wav", "a2.wav"}},
        {"stereo-noisy", {"a2.wav", "noisy2.wav"}},
        {"stereo-delayed", {"a2.wav", "delayed2.wav"}},
        {"stereo-shorter", {"a2.wav", "shorter2.wav"}},
        {"mono-against-stereo", {"a.wav", "a-twice.wav"}},
        {"stereo-against-mono", {"a2.wav", "a2-delayed-mono.wav"}},
    };
    const std::string manifest = dir.path("good.tsv");
    std::string lines;
    for (const auto& [name, pair] : files) {
        lines += "0\t" + pair.first + "\t" + pair.second + "\t" + name + "\n";
    }
    write_bytes(manifest, lines);
    // With a length tolerance, file B's end within it ends an attempt as
    // file A's does: the shorter copy passes at drop 3 too.
    for (const std::vector<std::string>& options : {std::vector<std::string>{},
                                                     std::vector<std::string>{"--length-tolerance", "1"}}) {
        SCOPED_TRACE(options.empty() ? "without a tolerance" : "with a length tolerance");
        const std::string json = dir.path("calibration.json");
        std::vector<std::string> args = options;
        args.insert(args.begin(), {"--calibrate", "--json", json});
        args.push_back(manifest);
        const RunResult r = run(kBatch, args);
        EXPECT_EQ(r.status, 1) << r.out;  // the missing file: no margin passes them all
        EXPECT_NE(r.out.find("\nidentical            smallest 0  passes at 0-32 (drop 0)\n"), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("\nmissing              passes at no margin: open error: "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("no margin passes every pair: "), std::string::npos);

        const auto answers = answers_of(read_file(json));
        ASSERT_EQ(answers.size(), files.size());
        for (const auto& [name, margins] : answers) {
            ASSERT_EQ(margins.size(), 34u) << name;  // -1 to 32
            const std::string file_a = dir.path(files.at(name).first);
            const std::string file_b = dir.path(files.at(name).second);
            for (const auto& [margin, answer] : margins) {
                SCOPED_TRACE(name + " at margin " + std::to_string(margin));
                std::vector<std::string> compared = options;
                compared.insert(compared.end(), {std::to_string(margin), file_a, file_b});
                const Answer truth = spectcmp_answer(run(kSpectcmp, compared));
                EXPECT_EQ(answer.outcome, truth.outcome);
                if (truth.outcome == "passed") {
                    EXPECT_EQ(answer.drop, truth.drop);
                }
            }
            EXPECT_NE(margins.at(-1).outcome, "passed");  // max_diff is never below 0
            // The line's ranges are the answers' runs of margins that pass on
            // one drop: "0-5 (drop 3), 6-32 (drop 0)", never one range over
            // two drops.
            std::string ranges;
            for (auto m = margins.begin(); m != margins.end(); ++m) {
                if (m->second.outcome != "passed") {
                    continue;
                }
                auto last = m;
                while (std::next(last) != margins.end() && std::next(last)->second.outcome == "passed" &&
                       std::next(last)->second.drop == m->second.drop) {
                    ++last;
                }
                ranges += (ranges.empty() ? "" : ", ") + std::to_string(m->first) +
                          (last != m ? "-" + std::to_string(last->first) : "") + " (drop " +
                          std::to_string(m->second.drop) + ")";
                m = last;
            }
            if (!ranges.empty()) {
                const std::size_t at = r.out.find(name + " ");
                ASSERT_NE(at, std::string::npos) << r.out;
                const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
                EXPECT_EQ(line.substr(line.find("passes at ") + 10), ranges) << line;
            }
        }
        // The delayed copy passes on drop 3 at the smallest margins, and on
        // another drop above them.
        EXPECT_NE(r.out.find("(drop 3), "), std::string::npos) << r.out;
        // The known answers: a copy passes at 0, the delayed copy at drop 3.
        EXPECT_EQ(answers.at("identical").at(0).outcome, "passed");
        EXPECT_EQ(answers.at("delayed").at(0).drop, 3);
        EXPECT_EQ(answers.at("no-window").at(0).outcome, "passed");
        EXPECT_EQ(answers.at("missing").at(32).outcome, "open-error");
        EXPECT_EQ(answers.at("shorter").at(32).outcome, options.empty() ? "failed-length" : "passed");
        // Nothing is skipped on two channels: the copy one frame short runs
        // out at drop 0, a pair that passes does so on drop 0.
        EXPECT_EQ(answers.at("stereo-identical").at(0).outcome, "passed");
        EXPECT_EQ(answers.at("stereo-shorter").at(32).outcome, options.empty() ? "failed-length" : "passed");
        EXPECT_EQ(answers.at("stereo-shorter").at(32).drop, 0);
        EXPECT_EQ(answers.at("stereo-against-mono").at(0).drop, 3);  // file B of one channel: its values skipped
        for (const std::string name : {"stereo-noisy", "stereo-delayed", "mono-against-stereo"}) {
            for (const auto& [margin, answer] : answers.at(name)) {
                EXPECT_TRUE(answer.outcome != "passed" || answer.drop == 0) << name << " at " << margin;
            }
        }
    }
}

// The pairs that do not pass at the margin most pairs pass at are explained
// there, as spectcmp --explain explains them.
TEST(Calibrate, ExplainsThePairsThatDoNotPassWhereTheMostDo)
{
    TempDir dir;
    const OutcomeFiles files = write_outcome_files(dir);
    const std::string manifest = dir.path("good.tsv");
    // Two of the three pairs compare a file with itself, so most pairs pass at 0 and cut is the
    // one left to explain.
    write_bytes(manifest, "0\t" + files.good + "\t" + files.good + "\tsame\n0\t" + files.good + "\t" + files.good +
                              "\tagain\n0\t" + files.good + "\t" + files.cut + "\tcut\n");
    const std::string json = dir.path("calibration.jsonl");
    const RunResult r = run(kBatch, {"--calibrate", "--json", json, manifest});
    EXPECT_EQ(r.status, 1) << r.out;
    const RunResult explained = run(kSpectcmp, {"-q", "--explain", "0", files.good, files.cut});
    const auto field = [&explained](const std::string& key) {
        // Skips the label: "explain: " is 9 characters and the ": " after the key 2 more, hence
        // 11. The value runs to the end of its line.
        const std::size_t at = explained.out.find("explain: " + key + ": ") + key.size() + 11;
        return explained.out.substr(at, explained.out.find('\n', at) - at);
    };
    // Heading and explanation are searched for as one string, so they must be on adjacent lines.
    // The wording comes from spectcmp's own run, so the two programs have to agree on it.
    EXPECT_NE(r.out.find("these do not: cut\n  cut at margin 0: " + field("severity") + "; " + field("summary") +
                         "\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(read_file(json).find("\"explained\":[{\"name\":\"cut\",\"margin\":0,\"summary\":\"no window of drop 0"),
              std::string::npos);
}

TEST(Calibrate, SuggestsTheSmallestMarginThatPassesEveryPair)
{
    TempDir dir;
    const Samples a = concat(ten_bin_tone(40), impulse_train(40));
    write_sound(dir.path("a.wav"), a);
    write_sound(dir.path("delayed.wav"), concat(Samples(3, 500), a));
    const std::string manifest = dir.path("good.tsv");
    write_bytes(manifest, "7\ta.wav\ta.wav\n-3\ta.wav\tdelayed.wav\n");  // the margins are ignored
    const RunResult r = run(kBatch, {"--calibrate", manifest});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("suggested margin: 0 (the smallest that passes all 2 pairs)\n"), std::string::npos)
        << r.out;

    const RunResult bad = run(kBatch, {"--calibrate", "--junit", dir.path("j.xml"), manifest});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--calibrate takes a manifest, -j, --json, --strict, --length-tolerance and the level options, not --junit"),
              std::string::npos)
        << bad.err;
}

}  // namespace

namespace {

// Good pairs and bad ones (EXPECT fail) whose smallest passing margins are
// known: a range that separates them, its middle suggested; then the
// overlap, once a bad pair passes where every good one does, and a bad
// pair that errs; the checks, per pair, count as failures at every margin.
TEST(Calibrate, SeparatesGoodPairsFromBadOnesOrShowsWhereTheyOverlap)
{
    TempDir dir;
    write_sound(dir.path("train.wav"), impulse_train(40));             // scores 32
    write_sound(dir.path("tone.wav"), ten_bin_tone(40));               // scores 10
    write_sound(dir.path("silent.wav"), silence(40 * kBlock));         // scores 0
    write_sound(dir.path("tone-44k.wav"), ten_bin_tone(40), 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100);
    const std::string good_and_bad = "0\ttone.wav\ttone.wav\tcopy\n"            // 0
                                     "0\ttone.wav\tsilent.wav\tquiet\n"         // 10
                                     "0\ttrain.wav\tsilent.wav\tsilent\tfail\n"  // 32
                                     "0\ttrain.wav\ttone.wav\ttone\tfail\n"      // 22
                                     "0\ttone.wav\ttone-44k.wav\trelabelled\tfail\tstrict\n";
    const std::string manifest = dir.path("suite.tsv");
    const std::string json = dir.path("calibration.jsonl");
    write_bytes(manifest, good_and_bad);
    const RunResult range = run(kBatch, {"--calibrate", "--json", json, manifest});
    EXPECT_EQ(range.status, 0) << range.out;
    EXPECT_EQ(range.out,
              "copy        good  smallest 0  passes at 0-32 (drop 0)\n"
              "quiet       good  smallest 10  passes at 10-32 (drop 0)\n"
              "silent      bad   smallest 32  passes at 32 (drop 0)\n"
              "tone        bad   smallest 22  passes at 22-32 (drop 0)\n"
              "relabelled  bad   passes at no margin: mismatched: sample rates differ: 8000 Hz and 44100 Hz\n"
              "margins 10-21 separate the 2 good pairs from the 3 bad ones: they pass every good pair and fail "
              "every bad one\n"
              "suggested margin: 15 (the middle of 10-21: the most room on both sides, for a good output a little "
              "worse and a bad copy a little closer than any here)\n");
    const std::string calibration = read_file(json);
    EXPECT_NE(calibration.find("{\"name\":\"silent\",\"expect\":\"fail\",\"smallest\":32,"), std::string::npos);
    EXPECT_NE(calibration.find("\"margins\":{\"-1\":{\"outcome\":\"mismatched\",\"drop\":0},"), std::string::npos);
    EXPECT_NE(calibration.find("{\"summary\":true,\"good\":2,\"bad\":3,\"separated\":true,\"ranges\":[{\"from\":10,"
                               "\"to\":21}],\"suggested\":15}\n"),
              std::string::npos)
        << calibration;
    // At the suggestion, a run passes: every good pair passes, every bad one fails.
    std::string at_suggestion;
    for (const std::string& line : {std::string("15\ttone.wav\ttone.wav\tcopy\n"), std::string("15\ttone.wav\tsilent.wav\tquiet\n"),
                                    std::string("15\ttrain.wav\tsilent.wav\tsilent\tfail\n"), std::string("15\ttrain.wav\ttone.wav\ttone\tfail\n"),
                                    std::string("15\ttone.wav\ttone-44k.wav\trelabelled\tfail\tstrict\n")}) {
        at_suggestion += line;
    }
    write_bytes(dir.path("run.tsv"), at_suggestion);
    EXPECT_EQ(run(kBatch, {dir.path("run.tsv")}).status, 0);

    // Without the check the relabelled copy passes at 0, and a bad pair
    // that errs separates at no margin.
    write_bytes(manifest, good_and_bad.substr(0, good_and_bad.rfind("\tstrict")) + "\n" +
                              "0\ttone.wav\tnowhere.wav\tmissing\tfail\n");
    const RunResult overlap = run(kBatch, {"--calibrate", "--json", json, manifest});
    EXPECT_EQ(overlap.status, 1);
    const std::string summary = overlap.out.substr(overlap.out.find("no margin separates"));
    EXPECT_EQ(summary,
              "no margin separates the 2 good pairs from the 4 bad ones\n"
              "smallest margin that passes every good pair: 10\n"
              "bad pairs that pass at 10, each from its own smallest:\n"
              "  relabelled (from 0)\n"
              "bad pairs that err, and separate at no margin: missing\n"
              "fewest misclassified: 2 of 6 pairs, at margin 10: relabelled, missing\n");
    EXPECT_NE(read_file(json).find("{\"summary\":true,\"good\":2,\"bad\":4,\"separated\":false,\"ranges\":[],"
                                   "\"suggested\":null,\"smallest_good\":10,\"passing_bad\":[{\"name\":\"relabelled\","
                                   "\"smallest\":0}],\"passing_bad_groups\":[{\"group\":\"\",\"good\":2,\"bad\":4,\"passing\":["
                                   "{\"name\":\"relabelled\",\"smallest\":0}],\"ranges\":[],\"suggested\":null}],"
                                   "\"erring_bad\":[\"missing\"],\"fewest\":{\"margin\":10,"
                                   "\"misclassified\":[\"relabelled\",\"missing\"]}}\n"),
              std::string::npos)
        << read_file(json);
    // The same check from the command line.
    const RunResult strict = run(kBatch, {"--calibrate", "--strict", manifest});
    EXPECT_NE(strict.out.find("relabelled  bad   passes at no margin: mismatched: "), std::string::npos) << strict.out;
    EXPECT_NE(strict.out.find("bad pairs that err, and separate at no margin: missing\n"), std::string::npos);

    // Good pairs alone: today's output, whatever the manifest's EXPECT says.
    write_bytes(manifest, "0\ttone.wav\ttone.wav\tcopy\tpass\n0\ttone.wav\tsilent.wav\tquiet\n");
    EXPECT_EQ(run(kBatch, {"--calibrate", manifest}).out,
              "copy   smallest 0  passes at 0-32 (drop 0)\n"
              "quiet  smallest 10  passes at 10-32 (drop 0)\n"
              "suggested margin: 10 (the smallest that passes all 2 pairs)\n");
}

// In an overlap, the bad pairs that pass are listed one a line under the
// group of their names (the part before the last '/'), each group with the
// margin it alone would take; the JSON has the same.
TEST(Calibrate, ListsTheBadPairsThatPassByGroup)
{
    TempDir dir;
    write_sound(dir.path("train.wav"), impulse_train(40));             // scores 32
    write_sound(dir.path("tone.wav"), ten_bin_tone(40));               // scores 10
    write_sound(dir.path("silent.wav"), silence(40 * kBlock));         // scores 0
    write_sound(dir.path("tone-44k.wav"), ten_bin_tone(40), 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100);
    const std::string manifest = dir.path("suite.tsv");
    const std::string json = dir.path("calibration.jsonl");
    write_bytes(manifest,
                "0\ttone.wav\ttone.wav\tclip1/copy\n"
                "0\ttone.wav\tsilent.wav\tclip1/quiet\n"          // the good pairs pass from 10
                "0\ttrain.wav\ttone.wav\tclip1/tone\tfail\n"      // from 22: caught at 10
                "0\ttrain.wav\ttrain.wav\tclip2/copy\n"
                "0\ttone.wav\ttone-44k.wav\tclip2/relabelled\tfail\n"  // from 0, as its copy
                "0\ttone.wav\tsilent.wav\tclip2/silent\tfail\n"   // from 10
                "0\ttone.wav\ttone.wav\tcodec/a/copy\n"
                "0\ttone.wav\tsilent.wav\tcodec/a/quiet\tfail\n"  // from 10: 0-9 separate the group
                "0\ttone.wav\ttone-44k.wav\trelabelled\tfail\n");
    const RunResult r = run(kBatch, {"--calibrate", "--json", json, manifest});
    EXPECT_EQ(r.status, 1);
    ASSERT_NE(r.out.find("no margin separates"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.find("no margin separates")),
              "no margin separates the 4 good pairs from the 5 bad ones\n"
              "smallest margin that passes every good pair: 10\n"
              "bad pairs that pass at 10, each from its own smallest, by group, with the margin each group alone "
              "would take:\n"
              "  clip2: 2 of its 2 bad pairs; alone, no margin separates its 1 good pair from them\n"
              "    clip2/relabelled (from 0)\n"
              "    clip2/silent (from 10)\n"
              "  codec/a: 1 of its 1 bad pair; alone, margins 0-9 separate its 1 good pair from them: suggested "
              "margin 4\n"
              "    codec/a/quiet (from 10)\n"
              "  (no group): 1 of its 1 bad pair; no good pair of its own: its bad pairs fail below 0\n"
              "    relabelled (from 0)\n"
              "fewest misclassified: 3 of 9 pairs, at margin 0: clip1/quiet, clip2/relabelled, relabelled\n");
    EXPECT_NE(read_file(json).find(
                  "\"passing_bad_groups\":[{\"group\":\"clip2\",\"good\":1,\"bad\":2,\"passing\":[{\"name\":"
                  "\"clip2/relabelled\",\"smallest\":0},{\"name\":\"clip2/silent\",\"smallest\":10}],\"ranges\":[],"
                  "\"suggested\":null},{\"group\":\"codec/a\",\"good\":1,\"bad\":1,\"passing\":[{\"name\":"
                  "\"codec/a/quiet\",\"smallest\":10}],\"ranges\":[{\"from\":0,\"to\":9}],\"suggested\":4},"
                  "{\"group\":\"\",\"good\":0,\"bad\":1,\"passing\":[{\"name\":\"relabelled\",\"smallest\":0}],"
                  "\"ranges\":[{\"from\":-1,\"to\":-1}],\"suggested\":null}],\"erring_bad\":[]"),
              std::string::npos)
        << read_file(json);
}

}  // namespace

namespace {

// Two seconds of two tones (1 and 5 kHz, a quarter of full scale each) at
// 44.1 kHz, times `gain`; without the upper one when `low_pass`.
std::vector<short> two_tones(double gain, bool low_pass)
{
    constexpr int kRate = 44100;
    constexpr double kPi = 3.14159265358979323846;
    std::vector<short> values(2 * kRate);
    for (std::size_t n = 0; n < values.size(); ++n) {
        const double t = static_cast<double>(n) / kRate;
        const double v = 0.25 * std::sin(2 * kPi * 1000 * t) + (low_pass ? 0 : 0.25 * std::sin(2 * kPi * 5000 * t));
        values[n] = static_cast<short>(std::lround(32767 * gain * v));
    }
    return values;
}

}  // namespace

// With level tolerances, each pair's smallest passing tolerance is the one
// at which spectcmp --levels passes it and 0.01 dB less fails it (or none
// passes up to 200 dB), and the suggestion lies between the good pairs'
// and the bad ones'; a bad pair as good as a good one shows the overlap.
TEST(Calibrate, SuggestsALevelToleranceBetweenGoodPairsAndBadOnes)
{
    TempDir dir;
    const int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    write_sound(dir.path("tone.wav"), two_tones(1, false), 1, format, 44100);
    write_sound(dir.path("same.wav"), two_tones(1, false), 1, format, 44100);
    write_sound(dir.path("softer.wav"), two_tones(0.891, false), 1, format, 44100);  // -1 dB
    write_sound(dir.path("quiet.wav"), two_tones(0.5, false), 1, format, 44100);     // -6 dB
    write_sound(dir.path("low.wav"), two_tones(1, true), 1, format, 44100);
    const std::string lines = "-\ttone.wav\tsame.wav\tsame\tpass\tlevels=3\n"
                              "0\ttone.wav\tsofter.wav\tsofter\n"
                              "-\ttone.wav\tquiet.wav\tquiet\tfail\tlevels=3\n"
                              "-\ttone.wav\tlow.wav\tlow\tfail\n";
    const std::string manifest = dir.path("suite.tsv");
    const std::string json = dir.path("calibration.jsonl");
    write_bytes(manifest, lines);
    const RunResult r = run(kBatch, {"--calibrate", "--levels", "2", "--json", json, manifest});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::map<std::string, std::string> smallest;  // by name: "6.02", or "" for none
    std::map<std::string, std::string> difference;  // ... for none: the difference that catches it, or ""
    static const std::regex levels("^(\\S+)\\s+(good|bad)\\s+.*levels: passes at (>= ([0-9.]+) dB|no tolerance)");
    static const std::regex catches("a tolerance below ([0-9.]+) dB catches it by its difference\\)$");
    for (std::size_t start = 0; start < r.out.size();) {
        const std::size_t end = r.out.find('\n', start);
        const std::string line = r.out.substr(start, end - start);
        start = end + 1;
        std::smatch m;
        if (std::regex_search(line, m, levels)) {
            const std::string name = m[1];
            smallest[name] = m[4];
            difference[name] = std::regex_search(line, m, catches) ? m[1].str() : "";
        }
    }
    ASSERT_EQ(smallest.size(), 4u) << r.out;
    EXPECT_EQ(smallest["same"], "0.00");
    EXPECT_EQ(smallest["quiet"], "") << "a gain beyond its tolerance passes at no tolerance";
    EXPECT_EQ(difference["quiet"], "") << "... and bounds no range";
    // The low-pass copy is failed at every tolerance: by its difference
    // below it, by the gain it then reads above it.
    EXPECT_EQ(smallest["low"], "");
    ASSERT_NE(difference["low"], "") << r.out;
    for (const auto& [name, db] : smallest) {
        SCOPED_TRACE(name);
        const std::string b = dir.path(name + ".wav");
        if (db.empty()) {
            EXPECT_EQ(run(kSpectcmp, {"--levels", "200", dir.path("tone.wav"), b}).status, 1);
            continue;
        }
        EXPECT_EQ(run(kSpectcmp, {"--levels", db, dir.path("tone.wav"), b}).status, 0);
        const double less = std::stod(db) - 0.01;
        if (less >= 0) {
            EXPECT_EQ(run(kSpectcmp, {"--levels", std::to_string(less), dir.path("tone.wav"), b}).status, 1);
        }
    }
    const double good = std::stod(smallest["softer"]);
    const double bad = std::stod(difference["low"]);
    EXPECT_GT(good, 0.9);
    EXPECT_LT(good, 1.1);
    EXPECT_GT(bad, 10);  // the low-pass copy's difference reaches the floor's range (20 dB)
    char expected[256];
    std::snprintf(expected, sizeof expected,
                  "level tolerances from %.2f dB to below %.2f dB separate the 2 good pairs from the 2 bad ones\n"
                  "suggested level tolerance: %.2f dB (the middle: the most room on both sides)\n",
                  good, bad, std::floor((good + bad) * 50 + 1e-9) / 100);
    EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
    const std::string calibration = read_file(json);
    EXPECT_NE(calibration.find("{\"name\":\"quiet\",\"expect\":\"fail\",\"smallest\":null,\"levels\":{\"smallest\":"
                               "null,\"why\":\"B is quieter by 6.02 dB in every band (gain)\"}}\n"),
              std::string::npos)
        << calibration;
    EXPECT_NE(calibration.find(",\"levels\":{\"good\":2,\"bad\":2,\"passing_none\":[],\"from\":"), std::string::npos)
        << calibration;
    // The softer copy is a known-bad one too: no level tolerance separates.
    write_bytes(manifest, lines + "0\ttone.wav\tsofter.wav\tsofter-bad\tfail\tlevels=2\n");
    const RunResult overlap = run(kBatch, {"--calibrate", "--levels", "2", manifest});
    EXPECT_EQ(overlap.status, 1);
    EXPECT_NE(overlap.out.find("no level tolerance separates the 2 good pairs from the 3 bad ones\n"
                               "smallest level tolerance that passes every good pair: " +
                               smallest["softer"] + " dB\nbad pairs that pass at " + smallest["softer"] +
                               " dB, each from its own smallest: softer-bad (from " + smallest["softer"] + ")\n"),
              std::string::npos)
        << overlap.out;
}
