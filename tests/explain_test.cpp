// The explanation of a failed comparison: spectcmp --explain on pairs whose
// cause is known (the facts it gives: bins, seconds, severity), the usual
// output left as it is, the explanation's calibration against
// calibrate_pair, the reference form against the default one, and the
// naming of the bins.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "explain_fixtures.h"
#include "fixtures.h"
#include "support.h"
#include "tool/bin_frequency.h"
#include "tool/calibration.h"
#include "tool/explain.h"

namespace {

const std::string kSpectcmp = SPECTCMP_BINARY;
const std::string kReference = SPECTCMP_REFERENCE_BINARY;

// The explain lines of an output, by key; folded bin j's shares (in
// percent) in a and b.
struct Explained {
    std::map<std::string, std::string> field;
    double a[kFoldedBins] = {};
    double b[kFoldedBins] = {};
    std::string usual;  // everything before the first explain line
    int lines = 0;
};

double percent_of(const std::string& text)
{
    if (text == "<1%") {
        return 0.5;
    }
    if (text == ">99%") {
        return 99.5;
    }
    return std::stod(text);
}

Explained explained(const std::string& out)
{
    Explained e;
    const std::size_t start = out.find("explain: ");
    e.usual = out.substr(0, start);
    static const std::regex key("^explain: ([a-z-]+): (.*)$");
    static const std::regex bin("^explain: bin ([0-9]+)(/[0-9]+)? \\(.*\\): A ([<>0-9]+%), B ([<>0-9]+%)$");
    std::size_t at = start;
    while (at != std::string::npos && at < out.size()) {
        const std::size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end - at);
        at = end == std::string::npos ? end : end + 1;
        EXPECT_EQ(line.rfind("explain: ", 0), 0u) << "a line after the explanation that is not one: " << line;
        ++e.lines;
        std::smatch m;
        if (std::regex_match(line, m, bin)) {
            const int j = std::stoi(m[1]);
            e.a[j] = percent_of(m[3]);
            e.b[j] = percent_of(m[4]);
        } else if (std::regex_match(line, m, key)) {
            e.field[m[1]] = m[2];
        }
    }
    return e;
}

Explained explain_run(const std::string& binary, int margin, const std::string& a, const std::string& b,
                      int* status = nullptr)
{
    const RunResult r = run(binary, {"--explain", std::to_string(margin), a, b});
    EXPECT_EQ(r.err, "");
    if (status != nullptr) {
        *status = r.status;
    }
    return explained(r.out);
}

// "bins 6-15 (8.3-20.7 kHz) counted in A in 62% of windows, in B in 3%":
// the first group's bins and shares.
struct Group {
    int from = -1;
    int to = -1;
    double a = -1;
    double b = -1;
    std::string names;
};

Group first_group(const std::string& summary)
{
    static const std::regex group("^bins? ([0-9]+)(-([0-9]+))? \\(([^)]*)\\) counted in A in ([<>0-9]+%) of windows, in B in ([<>0-9]+%)");
    std::smatch m;
    Group g;
    if (std::regex_search(summary, m, group)) {
        g.from = std::stoi(m[1]);
        g.to = m[3].matched ? std::stoi(m[3]) : g.from;
        g.names = m[4];
        g.a = percent_of(m[5]);
        g.b = percent_of(m[6]);
    }
    return g;
}

// "blocks 1398-1524 (1.014-1.107 s)": the span's seconds.
bool span_seconds(const std::string& text, double* from, double* to)
{
    static const std::regex seconds("\\(([0-9.]+)-([0-9.]+) s\\)");
    std::smatch m;
    if (!std::regex_search(text, m, seconds)) {
        return false;
    }
    *from = std::stod(m[1]);
    *to = std::stod(m[2]);
    return true;
}

TEST(Explain, SaysWhyEachKnownCauseFailed)
{
    TempDir dir;
    for (const ExplainFixture& f : explain_fixtures()) {
        SCOPED_TRACE(f.name);
        std::string a;
        std::string b;
        write_fixture(dir, f, &a, &b);
        int status = 0;
        const Explained e = explain_run(kSpectcmp, f.margin, a, b, &status);
        EXPECT_EQ(status, 1);
        const std::string& summary = e.field.at("summary");
        const std::string& severity = e.field.at("severity");
        std::smatch m;
        ASSERT_TRUE(std::regex_match(severity, m, std::regex("passes at >= ([0-9]+) \\(drop 0\\)"))) << severity;
        EXPECT_GT(std::stoi(m[1]), f.margin);
        EXPECT_EQ(e.field.at("attempt").rfind("drop 0 to its end: ", 0), 0u) << e.field.at("attempt");
        if (f.name == "lowpass") {
            // The high bins count in A, not in B; the low ones in both alike.
            const Group g = first_group(summary);
            EXPECT_LE(g.from, 6) << summary;
            EXPECT_EQ(g.to, 16) << summary;
            EXPECT_GE(g.a, 90) << summary;
            EXPECT_LE(g.b, 10) << summary;
            for (int j = 6; j <= 16; ++j) {
                EXPECT_GE(e.a[j], 90) << "bin " << j;
                EXPECT_LE(e.b[j], 6) << "bin " << j;
            }
            for (int j = 0; j <= 3; ++j) {
                EXPECT_NEAR(e.a[j], e.b[j], 2) << "bin " << j;
            }
            EXPECT_EQ(g.names, "6.9-22.1 kHz");
        } else if (f.name == "dropout") {
            // One span, over the 100 ms from 1.0 s on; the window reaches 23
            // ms back.
            EXPECT_EQ(e.field.at("spans").rfind("1, ", 0), 0u) << e.field.at("spans");
            double from = 0;
            double to = 0;
            ASSERT_TRUE(span_seconds(e.field.at("spans"), &from, &to)) << e.field.at("spans");
            EXPECT_GE(from, 1.0);
            EXPECT_LE(from, 1.025);
            EXPECT_GE(to, 1.095);
            EXPECT_LE(to, 1.125);
            std::smatch first;
            ASSERT_TRUE(std::regex_search(e.field.at("first-over"), first, std::regex("\\(([0-9.]+) s\\)")));
            EXPECT_DOUBLE_EQ(std::stod(first[1]), from);
            EXPECT_NE(summary.find("over the margin only at 1.0"), std::string::npos) << summary;
        } else if (f.name.rfind("half-amplitude", 0) == 0) {
            // Every bin that counts does so less often in B, and the words say
            // so, also where file B's end ended the search.
            EXPECT_EQ(summary.rfind("B is quieter across the band: each of the 4 bins that count (2.8-6.9 kHz)", 0), 0u)
                << summary;
            for (int j = 0; j < kFoldedBins; ++j) {
                EXPECT_LE(e.b[j], e.a[j]) << "bin " << j;
            }
            const bool length = f.name == "half-amplitude-length";
            EXPECT_EQ(e.usual.substr(e.usual.rfind('\n', e.usual.size() - 2) + 1),
                      length ? "failed (length)\n" : "failed\n");
            EXPECT_EQ(e.field.at("verdict"), length ? "failed (length) at margin 1 (drop 1)" : "failed at margin 1 (drop 9)");
            if (length) {
                EXPECT_EQ(e.field.at("cause"),
                          "drop 0 failed on the scores (max_diff 8 above margin 1); file B ran out at drop 1 "
                          "(failed (length)), which only ended the search");
            } else {
                EXPECT_EQ(e.field.count("cause"), 0u);
            }
        } else if (f.name == "noise") {
            // The bins without a tone count in B, never in A.
            const Group g = first_group(summary);
            EXPECT_EQ(g.from, 6) << summary;
            EXPECT_EQ(g.to, 16) << summary;
            EXPECT_EQ(g.a, 0) << summary;
            EXPECT_GE(g.b, 80) << summary;
            for (int j = 6; j <= 16; ++j) {
                EXPECT_EQ(e.a[j], 0) << "bin " << j;
                EXPECT_GE(e.b[j], 80) << "bin " << j;
            }
        } else if (f.name == "bursts") {
            // Each file's tones count as often as the other's, never in the
            // same windows.
            EXPECT_EQ(summary.rfind("every bin counts alike in A and B (at most ", 0), 0u) << summary;
            for (const int j : {2, 5, 9}) {
                EXPECT_NEAR(e.a[j], e.b[j], 3) << "bin " << j;
                EXPECT_GE(e.a[j], 40) << "bin " << j;
            }
        } else if (f.name == "stereo-band") {
            // B's channels differ at 8.3 kHz alone: its difference bin there
            // counts, A's does not; their sums count alike.
            EXPECT_EQ(summary, "bin 13 (L-R, 8.3 kHz) counted in A in 0% of windows, in B in 100%");
            EXPECT_EQ(e.a[13], 0);
            EXPECT_EQ(e.b[13], 100);
            for (const int j : {1, 3}) {
                EXPECT_EQ(e.a[j], 100) << "bin " << j;
                EXPECT_EQ(e.b[j], 100) << "bin " << j;
            }
            EXPECT_EQ(e.field.at("bins"), "44100 Hz, 2 channels: bin j is the channels' frequency (j mod 16) * 44100 "
                                          "/ 16 Hz, mirrored above 8; bins 0-7 carry roughly L+R, 9-16 roughly L-R, "
                                          "8 both");
        }
        // The summary's first group is the bins that differ most and no more:
        // each differs the same way by at least half the largest difference
        // (5 points at least), and the bins beside it do not (a point of
        // slack for the shares' rounding).
        const Group g = first_group(summary);
        if (g.from >= 0) {
            double largest = 0;
            for (int j = 0; j < kFoldedBins; ++j) {
                largest = std::max(largest, std::fabs(e.a[j] - e.b[j]));
            }
            const double least = std::max(largest / 2, 5.0);
            const double sign = e.a[g.from] > e.b[g.from] ? 1 : -1;
            for (int j = g.from; j <= g.to; ++j) {
                EXPECT_GE(sign * (e.a[j] - e.b[j]), least - 1) << "bin " << j << " in " << summary;
            }
            for (const int j : {g.from - 1, g.to + 1}) {
                if (j >= 0 && j < kFoldedBins) {
                    EXPECT_LT(sign * (e.a[j] - e.b[j]), least + 1) << "bin " << j << " beside " << summary;
                }
            }
        }
    }
}

// Whether two shares, in percent as the bin lines show them, are alike:
// within 3 points or 10% of the larger; `slack` points more (or, when
// negative, fewer) for the shares' rounding.
bool shown_alike(double a, double b, double slack)
{
    const double apart = std::fabs(a - b);
    return apart <= 3 + slack || apart <= 0.1 * std::max(a, b) + slack;
}

// The summary of each kind of fault against its own bin lines: every bin
// the summary names differs, the way it says, and no bin it calls alike
// differs; "across the band" only when every bin that counts differs so.
TEST(Explain, SummariesSayOnlyWhatTheirBinLinesShow)
{
    struct Case {
        ExplainFixture fixture;
        const char* kind;  // the summary's form: "groups", "quieter", "alike"
    };
    const Case cases[] = {{lowpass_fixture(), "groups"},
                          {highpass_fixture(), "groups"},
                          {half_amplitude_fixture(false), "quieter"},
                          {dropout_fixture(), "alike"},
                          {tone_fixture(), "groups"}};
    TempDir dir;
    static const std::regex group(
        "bins? ([0-9]+)(-([0-9]+))? \\(([^)]*)\\) counted in A in ([<>0-9]+%)( of windows)?, in B in ([<>0-9]+%)");
    static const std::regex across("^B is (quieter|louder) across the band: (each of the ([0-9]+) bins that count|"
                                   "the one bin that counts) \\(");
    for (const Case& c : cases) {
        const ExplainFixture& f = c.fixture;
        SCOPED_TRACE(f.name);
        std::string a;
        std::string b;
        write_fixture(dir, f, &a, &b);
        const Explained e = explain_run(kSpectcmp, f.margin, a, b);
        const std::string summary = e.field.at("summary");
        std::vector<int> counting;
        for (int j = 0; j < kFoldedBins; ++j) {
            if (e.a[j] > 0 || e.b[j] > 0) {
                counting.push_back(j);
            }
        }
        ASSERT_FALSE(counting.empty()) << summary;
        std::smatch m;
        if (std::string(c.kind) == "quieter") {
            ASSERT_TRUE(std::regex_search(summary, m, across)) << summary;
            const bool quieter = m[1] == "quieter";
            EXPECT_EQ(m[3].matched ? std::stoi(m[3]) : 1, static_cast<int>(counting.size())) << summary;
            for (const int j : counting) {
                EXPECT_FALSE(shown_alike(e.a[j], e.b[j], -1)) << "bin " << j << " in " << summary;
                EXPECT_EQ(quieter, e.b[j] < e.a[j]) << "bin " << j << " in " << summary;
            }
            continue;
        }
        EXPECT_FALSE(std::regex_search(summary, across)) << summary;
        if (std::string(c.kind) == "alike") {
            EXPECT_EQ(summary.rfind("every bin counts alike in A and B (at most ", 0), 0u) << summary;
            for (const int j : counting) {
                EXPECT_TRUE(shown_alike(e.a[j], e.b[j], 1)) << "bin " << j << " in " << summary;
            }
            continue;
        }
        // Each group: its bins differ, every one the way its shares do.
        int groups = 0;
        for (std::sregex_iterator i(summary.begin(), summary.end(), group), end; i != end; ++i) {
            const std::smatch& g = *i;
            const int from = std::stoi(g[1]);
            const int to = g[3].matched ? std::stoi(g[3]) : from;
            const bool less_in_b = percent_of(g[7]) < percent_of(g[5]);
            ASSERT_LE(from, to) << summary;
            ASSERT_LT(to, kFoldedBins) << summary;
            for (int j = from; j <= to; ++j) {
                EXPECT_FALSE(shown_alike(e.a[j], e.b[j], -1)) << "bin " << j << " in " << summary;
                EXPECT_EQ(less_in_b, e.b[j] < e.a[j]) << "bin " << j << " in " << summary;
            }
            ++groups;
        }
        EXPECT_GE(groups, 1) << summary;
        EXPECT_EQ(summary.find("alike"), std::string::npos) << summary;
    }
}

// The means at the first window over the margin, the first window's
// scores, and the bins that count there agree: the means are the reference
// form's.
// A share is never shown as less or more than it is: a share that rounds
// to 0% or 100% but is not is "<1%" or ">99%".
TEST(Explain, SharesAreShownAsTheirPercents)
{
    const struct {
        double share;
        const char* text;
    } cases[] = {
        {0, "0%"},    {0.0001, "<1%"}, {0.0049, "<1%"}, {0.0051, "1%"},    {0.0149, "1%"},  {0.015, "2%"},
        {0.5, "50%"}, {0.9849, "98%"}, {0.9949, "99%"}, {0.9951, ">99%"}, {0.9999, ">99%"}, {1, "100%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percent_text(c.share), c.text) << c.share;
    }
}

TEST(Explain, MeansAtTheFirstWindowOverTheMarginCountAsItsScores)
{
    TempDir dir;
    const ExplainFixture f = noise_fixture();
    std::string a;
    std::string b;
    write_fixture(dir, f, &a, &b);
    const Explained e = explain_run(kSpectcmp, f.margin, a, b);
    std::smatch m;
    const std::string first = e.field.at("first-over");
    ASSERT_TRUE(std::regex_match(first, m, std::regex("block ([0-9]+) \\(.*\\), scoreA ([0-9]+), scoreB ([0-9]+)")))
        << first;
    for (const char* which : {"means-a", "means-b"}) {
        const std::string means = e.field.at(which);
        ASSERT_EQ(means.rfind("block " + std::string(m[1]) + ":", 0), 0u) << means;
        std::istringstream values(means.substr(means.find(':') + 1));
        int counted = 0;
        int n = 0;
        for (double v; values >> v; ++n) {
            counted += std::fabs(v) >= 101 ? 1 : 0;  // one decimal: none lies within a tenth of the threshold here
        }
        EXPECT_EQ(n, 32);
        EXPECT_EQ(counted, std::stoi(m[which == std::string("means-a") ? 2 : 3])) << which;
    }
}

// With --explain, and with -q --explain, everything before the explanation
// is spectcmp's output without it, byte for byte, with the same status.
TEST(Explain, LeavesTheUsualOutputAsItIs)
{
    TempDir dir;
    const OutcomeFiles files = write_outcome_files(dir);
    std::vector<std::vector<std::string>> pairs = {
        {"0", files.good, files.good},   {"2", files.good, files.quiet},
        {"0", files.good, files.broken}, {"0", files.good, files.cut},
        {"0", files.good, dir.path("missing.wav")},
    };
    const ExplainFixture f = half_amplitude_fixture(true);
    std::string a;
    std::string b;
    write_fixture(dir, f, &a, &b);
    pairs.push_back({"1", a, b});
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair[1] + " " + pair[2]);
        for (const bool quiet : {false, true}) {
            std::vector<std::string> plain = pair;
            if (quiet) {
                plain.insert(plain.begin(), "-q");
            }
            std::vector<std::string> with = plain;
            with.insert(with.begin() + (quiet ? 1 : 0), "--explain");
            const RunResult usual = run(kSpectcmp, plain);
            const RunResult explaining = run(kSpectcmp, with);
            EXPECT_EQ(explaining.status, usual.status);
            ASSERT_EQ(explaining.out.substr(0, usual.out.size()), usual.out);
            const Explained e = explained(explaining.out);
            EXPECT_EQ(e.usual, usual.out);
            EXPECT_GE(e.lines, 1);
            EXPECT_EQ(explaining.err, "");
            if (usual.status == 0) {
                EXPECT_EQ(e.field.at("verdict"), "passed on drop 0 at margin 0: nothing to explain");
                EXPECT_EQ(e.lines, 1);
            }
        }
    }
    // Options come before the margin, in any order.
    const RunResult late = run(kSpectcmp, {"2", files.good, files.quiet, "--explain"});
    EXPECT_EQ(late.out.find("explain: "), std::string::npos);
    const RunResult both = run(kSpectcmp, {"--explain", "-q", "2", files.good, files.quiet});
    EXPECT_NE(both.out.find("explain: severity: "), std::string::npos);
    EXPECT_EQ(both.out.find("\nscoreA"), std::string::npos);
}

// What no margin passes says why; an error is its own explanation.
TEST(Explain, SaysWhyNoMarginPasses)
{
    TempDir dir;
    const OutcomeFiles files = write_outcome_files(dir);
    const Explained cut = explain_run(kSpectcmp, 0, files.good, files.cut);
    EXPECT_EQ(cut.field.at("severity"),
              "passes at no margin: file B runs out (failed (length)) at every drop that stays within the margin");
    EXPECT_EQ(cut.field.at("attempt").rfind("drop 0 to its end: ", 0), 0u);
    EXPECT_NE(cut.field.at("attempt").find("file B ran out"), std::string::npos);
    const Explained broken = explain_run(kSpectcmp, 0, files.good, files.broken);
    EXPECT_EQ(broken.field.at("severity"), "passes at no margin: read error: " + files.broken + ": " +
                                               read_error_text(files.broken));
    const std::string missing = dir.path("missing.wav");
    const Explained absent = explain_run(kSpectcmp, 0, files.good, missing);
    EXPECT_EQ(absent.field.at("verdict"), "open error at margin 0 (drop 0)");
    EXPECT_EQ(absent.field.at("summary"), "open error: " + missing + ": " + open_error_text(missing));
    EXPECT_EQ(absent.field.count("first-over"), 0u);
}

// The explanation's calibration, made as the drop search compares the
// drops (replayed on a stereo file B, in one pass on a mono one), is
// calibrate_pair's at every margin; on a pair that passes best at a later
// drop it explains that drop.
TEST(Explain, HowBadlyIsTheCalibrationsAnswer)
{
    TempDir dir;
    const OutcomeFiles files = write_outcome_files(dir);
    std::vector<std::pair<std::string, std::string>> pairs = {
        {files.good, files.quiet}, {files.good, files.cut}, {files.good, files.broken},
        {files.good, dir.path("missing.wav")}, {files.broken, files.good},
    };
    for (const ExplainFixture& f : {dropout_fixture(), stereo_band_fixture(), half_amplitude_fixture(true)}) {
        std::string a;
        std::string b;
        write_fixture(dir, f, &a, &b);
        pairs.push_back({a, b});
    }
    // The low-pass copy three values late: drop 3 lines it up.
    const ExplainFixture low = lowpass_fixture();
    const std::string late_a = dir.path("late-a.wav");
    const std::string late_b = dir.path("late-b.wav");
    write_sound(late_a, low.a, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kExplainRate);
    write_sound(late_b, concat(Samples{5, -5, 5}, low.b), 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kExplainRate);
    pairs.push_back({late_a, late_b});
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.first + " " + pair.second);
        Input inputs[2];
        pin_inputs(pair.first.c_str(), pair.second.c_str(), inputs);
        Calibration calibration;
        calibrate_pair(kPipelineFast, inputs[0], inputs[1], &calibration);
        Calibration reference;  // every drop compared on its own
        calibrate_pair(kPipelineReference, inputs[0], inputs[1], &reference);
        Explanation e;
        explain_pair(kPipelineFast, inputs[0], inputs[1], 1, &e);
        release_input(&inputs[0]);
        release_input(&inputs[1]);
        ASSERT_TRUE(e.explained);
        EXPECT_EQ(reference.smallest_passing, calibration.smallest_passing);
        EXPECT_STREQ(reference.error, calibration.error);
        for (int m = kLowestMargin; m <= kHighestMargin; ++m) {
            EXPECT_EQ(calibrated_at(reference, m).outcome, calibrated_at(calibration, m).outcome) << "margin " << m;
            EXPECT_EQ(calibrated_at(reference, m).drop, calibrated_at(calibration, m).drop) << "margin " << m;
        }
        EXPECT_EQ(e.smallest_passing, calibration.smallest_passing);
        EXPECT_STREQ(e.calibration.error, calibration.error);
        for (int m = kLowestMargin; m <= kHighestMargin; ++m) {
            EXPECT_EQ(calibrated_at(e.calibration, m).outcome, calibrated_at(calibration, m).outcome) << "margin " << m;
            EXPECT_EQ(calibrated_at(e.calibration, m).drop, calibrated_at(calibration, m).drop) << "margin " << m;
        }
        EXPECT_EQ(e.drop, e.passing_drop > 0 ? e.passing_drop : 0);
        if (pair.first == late_a) {
            EXPECT_EQ(e.drop, 3);
            EXPECT_EQ(e.severity.substr(e.severity.size() - 8), "(drop 3)");
            EXPECT_GT(e.first_over, 0);
        }
    }
}

// Calibrating a pair costs about what explaining it costs, on two channels
// too: there drops 1 to 9 are drop 0's streams, compared once (a FLAC pair,
// whose decoding is most of the work, compared ten times cost ten times
// its explanation). Processor time, the least of three runs of each.
TEST(Explain, ACalibrationOfAStereoPairComparesItOnce)
{
    TempDir dir;
    Samples a;
    Samples b;
    for (unsigned i = 0; i < 2 * 8000 * 10; ++i) {  // 10 s of stereo at 8 kHz
        const short v = static_cast<short>(6000 * std::sin(i * 0.05) + static_cast<int>(i * 7919u % 1500));
        a.push_back(v);
        b.push_back(static_cast<short>(v / 2 + static_cast<int>(i * 104729u % 3000) - 1500));
    }
    const std::string path_a = dir.path("a.flac");
    const std::string path_b = dir.path("b.flac");
    write_sound(path_a, a, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    write_sound(path_b, b, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    Input inputs[2];
    pin_inputs(path_a.c_str(), path_b.c_str(), inputs);
    const auto processor_seconds = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
    };
    double calibrating = 1e9;
    double explaining = 1e9;
    for (int run = 0; run < 3; ++run) {
        double start = processor_seconds();
        Calibration calibration;
        calibrate_pair(kPipelineFast, inputs[0], inputs[1], &calibration);
        calibrating = std::min(calibrating, processor_seconds() - start);
        start = processor_seconds();
        Explanation e;
        explain_pair(kPipelineFast, inputs[0], inputs[1], 1, &e);
        explaining = std::min(explaining, processor_seconds() - start);
        ASSERT_TRUE(e.explained);
        ASSERT_EQ(e.smallest_passing, calibration.smallest_passing);
        ASSERT_GT(e.windows, 0);
    }
    release_input(&inputs[0]);
    release_input(&inputs[1]);
    EXPECT_LT(calibrating, 3 * explaining) << calibrating << " s against " << explaining << " s";
}

// spectcmp-reference, whose comparison takes every block through DFT,
// explains exactly as spectcmp does.
TEST(Explain, TheReferenceFormExplainsAlike)
{
    TempDir dir;
    const OutcomeFiles files = write_outcome_files(dir);
    const ExplainFixture f = half_amplitude_fixture(true);
    std::string a;
    std::string b;
    write_fixture(dir, f, &a, &b);
    for (const auto& pair : std::vector<std::vector<std::string>>{
             {"-q", "--explain", "1", a, b}, {"--explain", "2", files.good, files.quiet},
             {"--explain", "0", files.good, files.broken}, {"--explain", "0", files.good, files.cut}}) {
        SCOPED_TRACE(pair[pair.size() - 1]);
        const RunResult fast = run(kSpectcmp, pair);
        const RunResult reference = run(kReference, pair);
        EXPECT_EQ(fast.out, reference.out);
        EXPECT_EQ(fast.status, reference.status);
    }
}

TEST(BinFrequency, NamesTheBinsOfEveryLayout)
{
    struct Case {
        int rate;
        int channels;
        int bin;
        double hz;
        const char* mix;
    };
    const Case cases[] = {
        {44100, 1, 6, 6 * 44100.0 / 32, ""},
        {44100, 1, 26, 6 * 44100.0 / 32, ""},       // the mirror of 6
        {44100, 1, 16, 22050, ""},
        {44100, 2, 0, 0, "L+R"},
        {44100, 2, 16, 0, "L-R"},                   // 0 Hz: the channels' difference
        {44100, 2, 3, 3 * 44100.0 / 16, "L+R"},
        {44100, 2, 13, 3 * 44100.0 / 16, "L-R"},    // as 19 = 3 + 16, its mirror
        {44100, 2, 19, 3 * 44100.0 / 16, "L-R"},
        {44100, 2, 8, 22050, "L+R and L-R"},        // R turned by 90 degrees
        {48000, 4, 1, 6000, "sum"},
        {48000, 4, 9, 6000, "pattern 1 of 4"},
        {48000, 4, 4, 24000, "the sum and pattern 1 of 4"},
        {48000, 32, 5, 0, "pattern 5 of 32"},       // one frame a block: every bin 0 Hz
        {48000, 3, 6, 6 * 48000.0 * 3 / 32, ""},    // blocks start inside frames
        {0, 1, 8, 0.25, ""},                        // no rate: a fraction of it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, bin " + std::to_string(c.bin));
        const BinBasis basis = bin_basis(c.rate, c.channels);
        EXPECT_DOUBLE_EQ(bin_frequency(basis, c.bin), c.hz);
        EXPECT_EQ(bin_mix_text(basis, c.bin), c.mix);
    }
    EXPECT_EQ(frequency_range_text(bin_basis(44100, 1), 6 * 44100.0 / 32, 15 * 44100.0 / 32), "8.3-20.7 kHz");
    EXPECT_EQ(frequency_range_text(bin_basis(16000, 1), 500, 1500), "500 Hz-1.5 kHz");
    EXPECT_EQ(frequency_range_text(bin_basis(48000, 6), 9000, 9000), "9.0 kHz of the interleaved stream");
    EXPECT_EQ(frequency_range_text(bin_basis(0, 1), 0.1875, 0.25), "0.19-0.25 of the rate");
    EXPECT_EQ(bin_basis_text(bin_basis(48000, 6)),
              "48000 Hz, 6 channels: blocks start inside frames; bin j is j * 48000 * 6 / 32 Hz of the interleaved "
              "stream");
}

}  // namespace
