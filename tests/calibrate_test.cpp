// spectcmp-batch --calibrate on pairs whose answers are known, every answer
// held against spectcmp itself at that margin.

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "fixtures.h"
#include "support.h"

namespace {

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
    static const std::regex pair_line("\\{\"name\":\"([^\"]*)\".*\"margins\":\\{([^}]*(\\}[^}]*)*)\\}\\}");
    static const std::regex margin("\"(-?[0-9]+)\":\\{\"outcome\":\"([a-z-]+)\",\"drop\":([0-9]+)\\}");
    std::size_t start = 0;
    while (start < json.size()) {
        const std::size_t end = json.find('\n', start);
        const std::string line = json.substr(start, end - start);
        start = end == std::string::npos ? json.size() : end + 1;
        std::smatch m;
        if (!std::regex_search(line, m, std::regex("^\\{\"name\":\"([^\"]*)\""))) {
            continue;
        }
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
    const std::size_t last = r.out.rfind('\n', r.out.size() - 2);
    const std::string line = r.out.substr(last == std::string::npos ? 0 : last + 1);
    if (line.rfind("passed on drop ", 0) == 0) {
        return {"passed", std::stoi(line.substr(15))};
    }
    if (line == "failed\n") {
        return {"failed", 9};
    }
    if (line == "failed (length)\n") {
        return {"failed-length", -1};
    }
    if (line.find("Not able to read") != std::string::npos) {
        return {"read-error", -1};
    }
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
    const std::string manifest = dir.path("good.tsv");
    write_bytes(manifest,
                "0\ta.wav\ta.wav\tidentical\n"
                "0\ta.wav\tdelayed.wav\tdelayed\n"
                "0\ta.wav\tnoisy.wav\tnoisy\n"
                "0\ta.wav\tshorter.wav\tshorter\n"
                "0\ttiny.wav\ta.wav\tno-window\n"
                "0\ta.wav\tmissing.wav\tmissing\n");
    const std::string json = dir.path("calibration.json");
    const RunResult r = run(kBatch, {"--calibrate", "--json", json, manifest});
    EXPECT_EQ(r.status, 1) << r.out;  // the missing file: no margin passes them all
    EXPECT_NE(r.out.find("identical  smallest 0  passes at 0-32 (drop 0)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("missing    passes at no margin: open error: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("no margin passes every pair: "), std::string::npos);

    const auto answers = answers_of(read_file(json));
    const std::map<std::string, std::string> files = {
        {"identical", "a.wav"}, {"delayed", "delayed.wav"}, {"noisy", "noisy.wav"},
        {"shorter", "shorter.wav"}, {"no-window", "a.wav"}, {"missing", "missing.wav"}};
    ASSERT_EQ(answers.size(), files.size());
    for (const auto& [name, margins] : answers) {
        ASSERT_EQ(margins.size(), 34u) << name;  // -1 to 32
        const std::string file_a = dir.path(name == "no-window" ? "tiny.wav" : "a.wav");
        const std::string file_b = dir.path(files.at(name));
        for (const auto& [margin, answer] : margins) {
            SCOPED_TRACE(name + " at margin " + std::to_string(margin));
            const Answer truth = spectcmp_answer(run(kSpectcmp, {std::to_string(margin), file_a, file_b}));
            EXPECT_EQ(answer.outcome, truth.outcome);
            if (truth.outcome == "passed") {
                EXPECT_EQ(answer.drop, truth.drop);
            }
        }
        EXPECT_NE(margins.at(-1).outcome, "passed");  // max_diff is never below 0
    }
    // The known answers: a copy passes at 0, the delayed copy at drop 3.
    EXPECT_EQ(answers.at("identical").at(0).outcome, "passed");
    EXPECT_EQ(answers.at("delayed").at(0).drop, 3);
    EXPECT_EQ(answers.at("no-window").at(0).outcome, "passed");
    EXPECT_EQ(answers.at("missing").at(32).outcome, "open-error");
}

// The pairs that do not pass at the margin most pairs pass at are explained
// there, as spectcmp --explain explains them.
TEST(Calibrate, ExplainsThePairsThatDoNotPassWhereTheMostDo)
{
    TempDir dir;
    const OutcomeFiles files = write_outcome_files(dir);
    const std::string manifest = dir.path("good.tsv");
    write_bytes(manifest, "0\t" + files.good + "\t" + files.good + "\tsame\n0\t" + files.good + "\t" + files.good +
                              "\tagain\n0\t" + files.good + "\t" + files.cut + "\tcut\n");
    const std::string json = dir.path("calibration.jsonl");
    const RunResult r = run(kBatch, {"--calibrate", "--json", json, manifest});
    EXPECT_EQ(r.status, 1) << r.out;
    const RunResult explained = run(kSpectcmp, {"-q", "--explain", "0", files.good, files.cut});
    const auto field = [&explained](const std::string& key) {
        const std::size_t at = explained.out.find("explain: " + key + ": ") + key.size() + 11;
        return explained.out.substr(at, explained.out.find('\n', at) - at);
    };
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
    EXPECT_NE(bad.err.find("--calibrate takes a manifest, -j and --json, not --junit"), std::string::npos)
        << bad.err;
}

}  // namespace
