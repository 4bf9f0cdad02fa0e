// The map of a level comparison: spectcmp-plot --levels on sound files
// written into a temporary folder. An added tone is marked at its band and
// time, a low-pass above its cut-off and nowhere well below it; ten minutes
// fold into at most 2,000 columns, in the memory half a minute takes, and
// keep the tone where it is; the image is well-formed XML and renders to
// PNG. The map built from cells in this process keeps each column's
// difference of largest magnitude among its counted cells. Bad options and
// files get one line and status 2.
//
// With SPECTCMP_TEST_IMAGES set to a folder, the rendered maps are copied
// there too, to be looked at.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "plot/levels_map.h"
#include "support.h"

namespace {

const std::string kPlot = SPECTCMP_PLOT_BINARY;
const std::string kXmllint = SPECTCMP_XMLLINT;
const std::string kRsvg = SPECTCMP_RSVG_CONVERT;
constexpr int kRate = 16000;
constexpr double kLoop = 4.0;         // the synthetic sound repeats after this
constexpr double kSmoothing = 0.100;  // the comparison smooths over this: a mark may reach this far past a fault
const double kThirdOctave = std::pow(10.0, 0.1);

// 40 sine waves at irregular frequencies from 60 Hz to 7 kHz, quieter
// towards the top, `seconds` long (repeating after kLoop); `keep` says
// which are in it, `seed` where they are.
std::vector<double> sound(double seconds, const std::function<bool(double hz)>& keep = [](double) { return true; },
                          std::uint32_t seed = 1)
{
    const std::size_t loop = static_cast<std::size_t>(kLoop * kRate);
    std::vector<double> one(loop, 0.0);
    std::uint32_t state = seed;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / 16777216.0;
    };
    for (int k = 0; k < 40; ++k) {
        const double hz = 60.0 * std::pow(120.0, (k + next()) / 40.0);
        const double phase = 2 * M_PI * next();
        if (!keep(hz)) {
            continue;
        }
        for (std::size_t i = 0; i < loop; ++i) {
            one[i] += 0.03 * std::sqrt(200.0 / hz) * std::sin(2 * M_PI * hz * static_cast<double>(i) / kRate + phase);
        }
    }
    const std::size_t frames = static_cast<std::size_t>(seconds * kRate);
    std::vector<double> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        out[i] = one[i % loop];
    }
    return out;
}

void add_tone(std::vector<double>* x, double from_s, double to_s)
{
    for (std::size_t i = static_cast<std::size_t>(from_s * kRate); i < static_cast<std::size_t>(to_s * kRate); ++i) {
        (*x)[i] += 0.3 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / kRate);
    }
}

std::vector<short> to_values(const std::vector<double>& x)
{
    std::vector<short> values(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        values[i] = static_cast<short>(std::lround(std::max(-1.0, std::min(1.0, x[i])) * 32767));
    }
    return values;
}

std::string attribute(const std::string& text, std::size_t at, const std::string& name)
{
    const std::size_t tag_end = text.find('>', at);
    const std::string key = " " + name + "=\"";
    const std::size_t found = text.find(key, at);
    if (found == std::string::npos || found > tag_end) {
        return "";
    }
    const std::size_t value = found + key.size();
    return text.substr(value, text.find('"', value) - value);
}

// A run of cells beyond the tolerance, as the image outlines it.
struct Mark {
    int channel;
    double hz, from_s, to_s;
};

std::vector<Mark> marks(const std::string& svg)
{
    std::vector<Mark> found;
    int channel = 0;
    for (std::size_t at = 0; (at = svg.find('<', at)) != std::string::npos; ++at) {
        if (svg.compare(at, 19, "<g class=\"channel\" ") == 0) {
            channel = std::stoi(attribute(svg, at, "data-channel"));
        } else if (svg.compare(at, 19, "<rect class=\"over\" ") == 0) {
            found.push_back({channel, std::stod(attribute(svg, at, "data-band-hz")),
                             std::stod(attribute(svg, at, "data-from-s")), std::stod(attribute(svg, at, "data-to-s"))});
        }
    }
    return found;
}

class LevelsMapImage : public ::testing::Test {
protected:
    std::string file(const std::string& name, const std::vector<double>& x, int rate = kRate)
    {
        const std::string path = dir_.path(name);
        write_sound(path, to_values(x), 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate);
        return path;
    }

    // spectcmp-plot --levels TOLERANCE A B: the image, checked with xmllint
    // and rendered with rsvg-convert.
    std::string map(const std::string& a, const std::string& b, const std::string& name,
                    const std::vector<std::string>& options = {})
    {
        std::vector<std::string> args = {"--levels", "6"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {a, b});
        const RunResult r = run(kPlot, args, 300);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::string svg_path = dir_.path(name + ".svg");
        write_bytes(svg_path, r.out);
        if (kXmllint.empty() || kRsvg.empty()) {
            ADD_FAILURE() << "xmllint or rsvg-convert is missing (Debian: libxml2-utils, librsvg2-bin)";
            return r.out;
        }
        const RunResult lint = run(kXmllint, {"--noout", svg_path});
        EXPECT_EQ(lint.status, 0) << lint.err;
        const std::string png = dir_.path(name + ".png");
        const RunResult render = run(kRsvg, {"-o", png, svg_path});
        EXPECT_EQ(render.status, 0) << render.err;
        EXPECT_EQ(read_file(png).substr(0, 8), "\x89PNG\r\n\x1a\n");
        const char* keep = std::getenv("SPECTCMP_TEST_IMAGES");
        if (keep != nullptr && *keep != '\0') {
            write_bytes(std::string(keep) + "/levels-map-" + name + ".png", read_file(png));
        }
        return r.out;
    }

    TempDir dir_;
};

double column_seconds(const std::string& svg)
{
    const std::size_t at = svg.find("<svg ");
    return 0.020 * std::stod(attribute(svg, at, "data-windows-per-column"));
}

TEST_F(LevelsMapImage, AnAddedToneIsMarkedAtItsBandAndTime)
{
    const std::vector<double> a = sound(kLoop);
    std::vector<double> b = a;
    add_tone(&b, 1.5, 2.5);
    const std::string svg = map(file("a.wav", a), file("tone.wav", b), "tone");
    const double column = column_seconds(svg);
    const std::vector<Mark> found = marks(svg);
    ASSERT_FALSE(found.empty()) << svg;
    bool whole = false;  // a mark in the tone's band over the whole tone
    for (const Mark& m : found) {
        SCOPED_TRACE(std::to_string(m.hz) + " Hz from " + std::to_string(m.from_s) + " s to " + std::to_string(m.to_s));
        EXPECT_EQ(m.channel, 1);
        EXPECT_LE(m.hz, 1000 * kThirdOctave * 1.001);
        EXPECT_GE(m.hz, 1000 / kThirdOctave / 1.001);
        EXPECT_GE(m.from_s, 1.5 - kSmoothing - column);
        EXPECT_LE(m.to_s, 2.5 + kSmoothing + column);
        whole = whole || (std::fabs(m.hz - 1000) < 1 && m.from_s <= 1.5 + column && m.to_s >= 2.5 - column);
    }
    EXPECT_TRUE(whole);
    EXPECT_NE(svg.find("<title>levels: failed: an added tone near 1000 Hz"), std::string::npos);
}

// One panel a channel: a tone added to the second channel of two is
// marked in its panel alone.
TEST_F(LevelsMapImage, EachChannelHasItsPanel)
{
    const std::vector<double> left = sound(2);
    std::vector<double> right = sound(2, [](double hz) { return hz < 3000; }, 2);
    std::vector<double> right_b = right;
    add_tone(&right_b, 0.5, 1.0);
    auto stereo = [](const std::vector<double>& l, const std::vector<double>& r) {
        std::vector<double> both;
        for (std::size_t i = 0; i < l.size(); ++i) {
            both.push_back(l[i]);
            both.push_back(r[i]);
        }
        return both;
    };
    const std::string a = dir_.path("a2.wav");
    const std::string b = dir_.path("b2.wav");
    write_sound(a, to_values(stereo(left, right)), 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);
    write_sound(b, to_values(stereo(left, right_b)), 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate);
    const std::string svg = map(a, b, "stereo");
    EXPECT_NE(svg.find("<g class=\"channel\" data-channel=\"1\""), std::string::npos);
    EXPECT_NE(svg.find("<g class=\"channel\" data-channel=\"2\""), std::string::npos);
    EXPECT_EQ(svg.find("<g class=\"channel\" data-channel=\"3\""), std::string::npos);
    const std::vector<Mark> found = marks(svg);
    ASSERT_FALSE(found.empty());
    for (const Mark& m : found) {
        EXPECT_EQ(m.channel, 2) << m.hz << " Hz at " << m.from_s << " s";
    }
}

TEST_F(LevelsMapImage, ALowPassIsMarkedAboveItsCutOffOnly)
{
    const std::vector<double> a = sound(kLoop);
    const std::vector<double> b = sound(kLoop, [](double hz) { return hz < 2000; });
    // At a range of 30 dB every band of this sound counts (at the default
    // 20, its top bands lie below the floor of the window's loudest band).
    const std::string svg = map(file("a.wav", a), file("lowpass.wav", b), "lowpass", {"--levels-range", "30"});
    const std::vector<Mark> found = marks(svg);
    ASSERT_FALSE(found.empty()) << svg;
    for (const Mark& m : found) {
        // The band that holds the cut-off loses part of its content; none
        // a third of an octave below that is marked.
        EXPECT_GE(m.hz, 2000 / kThirdOctave / kThirdOctave) << m.hz << " Hz at " << m.from_s << " s";
    }
    // Each band above the cut-off is marked; those where the sound is
    // loud nearly throughout.
    for (const double hz : {2512.0, 3162.0, 3981.0, 5012.0, 6310.0, 7943.0}) {
        double marked = 0;
        for (const Mark& m : found) {
            marked += std::fabs(m.hz - hz) < 1 ? m.to_s - m.from_s : 0;
        }
        EXPECT_GE(marked, hz < 6000 ? 0.9 * kLoop : 0.1 * kLoop) << hz << " Hz";
    }
}

// Ten minutes (30,000 windows) fold into 16 windows a column; the tone
// stays within a column of where it is, and the image stays small.
TEST_F(LevelsMapImage, TenMinutesFoldIntoAtMost2000Columns)
{
    const double seconds = 600;
    const std::vector<double> a = sound(seconds);
    std::vector<double> b = a;
    add_tone(&b, 300, 301);
    const std::string path_a = file("a.wav", a);
    const std::string path_b = file("tone.wav", b);
    const std::string svg = map(path_a, path_b, "ten-minutes");
    const std::size_t root = svg.find("<svg ");
    const int columns = std::stoi(attribute(svg, root, "data-columns"));
    EXPECT_LE(columns, kLevelsMapColumns);
    EXPECT_GT(columns, kLevelsMapColumns / 2);
    EXPECT_EQ(attribute(svg, root, "data-windows-per-column"), "16");
    EXPECT_LT(svg.size(), 200000u);
    EXPECT_NE(svg.find("<path class=\"over-strip\""), std::string::npos);  // where, above the map
    const double column = column_seconds(svg);
    const std::vector<Mark> found = marks(svg);
    ASSERT_FALSE(found.empty());
    for (const Mark& m : found) {
        EXPECT_LE(std::fabs(std::log10(m.hz / 1000)), 0.1001) << m.hz;
        EXPECT_GE(m.from_s, 300 - kSmoothing - column);
        EXPECT_LE(m.to_s, 301 + kSmoothing + column);
    }

    // Memory does not grow with the length: ten minutes take no more than
    // half a minute does, but for the image's text. (Not under
    // AddressSanitizer, whose quarantine keeps freed memory.)
#if !defined(__SANITIZE_ADDRESS__)
    std::vector<double> short_b = sound(30);
    add_tone(&short_b, 10, 11);
    const long short_kib =
        peak_memory_kib(kPlot, {"--levels", "6", file("short-a.wav", sound(30)), file("short-b.wav", short_b)});
    const long long_kib = peak_memory_kib(kPlot, {"--levels", "6", path_a, path_b});
    EXPECT_LT(long_kib, short_kib + 2048);
#endif
}

// The files' names, however long, are in the heading's lines whole, and
// the image stays well-formed.
TEST_F(LevelsMapImage, LongFileNamesStayWhole)
{
    std::string folder = dir_.path("");
    for (int i = 0; i < 5; ++i) {
        folder += std::string(240, static_cast<char>('k' + i)) + "/";
        std::filesystem::create_directory(folder);
    }
    const std::vector<double> a = sound(1);
    std::vector<double> b = a;
    add_tone(&b, 0.3, 0.6);
    // Written where libsndfile takes the name, then moved there.
    std::filesystem::rename(file("a.wav", a), folder + "a.wav");
    std::filesystem::rename(file("b.wav", b), folder + "b.wav");
    const std::string svg = map(folder + "a.wav", folder + "b.wav", "long-names");
    EXPECT_NE(svg.find("file A: " + folder + "a.wav; file B: " + folder + "b.wav</text>"), std::string::npos);
    EXPECT_FALSE(marks(svg).empty());
}

TEST_F(LevelsMapImage, BadOptionsAndFilesGetOneLineAndStatusTwo)
{
    const std::string a = file("a.wav", sound(1));
    const std::string other_rate = file("8k.wav", sound(1), 8000);
    const std::string not_sound = dir_.path("not-sound.wav");
    write_bytes(not_sound, "this is not a sound file\n");
    const std::string broken = dir_.path("broken.flac");  // opens, and its reads fail
    write_broken_flac(broken, to_values(sound(1)));
    const struct {
        std::vector<std::string> args;
        const char* message;  // the start of the error stream
    } cases[] = {
        {{"--levels", "6", a}, "Usage: spectcmp-plot "},
        {{"--levels", "6", a, a, a}, "Usage: spectcmp-plot "},
        {{"--levels", "6", "--colour", "red", a, a}, "Usage: spectcmp-plot "},
        {{"--levels", "x", a, a}, "spectcmp-plot: --levels 'x': expected decibels, a number of 0 or more\n"},
        {{"--levels=-1", a, a}, "spectcmp-plot: --levels '-1': expected decibels, a number of 0 or more\n"},
        {{"--levels", "6", "--levels-floor", "5", a, a}, "spectcmp-plot: --levels-floor '5': expected dBFS, a number from -200 to 0\n"},
        {{"--levels", "6", "--band-limit=0", a, a}, "spectcmp-plot: --band-limit '0': expected hertz, a number above 0\n"},
        {{"--levels", "6", a, a, "--max-delay"}, "spectcmp-plot: --max-delay needs a value\n"},
        {{"--levels-range", "20", a, a}, "spectcmp-plot: the level options need --levels DB\n"},
        {{"--levels", "6", "--info", a, a, a}, "spectcmp-plot: --info draws a run's log; --levels takes FILE_A, FILE_B and the level options alone\n"},
        {{"--levels", "6", a, dir_.path("missing.wav")}, "spectcmp-plot: cannot open "},
        {{"--levels", "6", not_sound, a}, "spectcmp-plot: cannot open "},
        {{"--levels", "6", a, other_rate}, "spectcmp-plot: cannot compare the levels: mismatched: sample rates differ: 16000 Hz and 8000 Hz\n"},
        {{"--levels", "6", other_rate, broken}, "spectcmp-plot: cannot read "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back() + " " + c.message);
        const RunResult r = run(kPlot, c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        if (r.err.rfind("Usage:", 0) != 0) {
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        }
    }
}

LevelsCell cell(std::int64_t window, int channel, int band, double difference, bool counted, bool over)
{
    LevelsCell c{};
    c.channel = channel;
    c.band = band;
    c.band_hz = band == 0 ? 100 : 1000;
    c.window = window;
    c.time_s = 0.02 + 0.02 * static_cast<double>(window);
    c.counted = counted;
    c.difference_db = difference;
    c.over = over;
    return c;
}

// Fed in process: 5,000 windows of two channels and two bands fold twice,
// to 4 windows a column; a column keeps the counted difference of largest
// magnitude (a larger one that does not count is left out) and is over
// when any of its cells is.
TEST(LevelsMapCells, AColumnKeepsItsLargestCountedDifference)
{
    LevelsMap map;
    for (std::int64_t w = 0; w < 5000; ++w) {
        for (int ch = 0; ch < 2; ++ch) {
            for (int band = 0; band < 2; ++band) {
                double difference = 0.5;
                bool counted = true;
                bool over = false;
                if (ch == 1 && band == 0 && w >= 4320 && w < 4324) {
                    difference = w == 4321 ? -9 : w == 4322 ? 50 : 2;
                    counted = w != 4322;
                    over = w == 4323;
                }
                levels_map_cell(&map, cell(w, ch, band, difference, counted, over));
            }
        }
    }
    ASSERT_FALSE(map.broken);
    EXPECT_EQ(map.channels, 2);
    EXPECT_EQ(map.bands(), 2);
    EXPECT_EQ(map.windows, 5000);
    EXPECT_EQ(map.windows_per_column, 4);
    EXPECT_EQ(map.columns(), 1250);
    const LevelsMapCell& kept = map.at(1080, 1, 0);  // windows 4320 to 4323
    EXPECT_FLOAT_EQ(kept.difference_db, -9);
    EXPECT_TRUE(kept.counted);
    EXPECT_TRUE(kept.over);
    EXPECT_FLOAT_EQ(map.at(1080, 0, 0).difference_db, 0.5);
    EXPECT_FALSE(map.at(1080, 0, 0).over);
    EXPECT_FALSE(map.at(1080, 1, 1).over);
    int over = 0;
    for (const LevelsMapCell& c : map.cells) {
        over += c.over ? 1 : 0;
    }
    EXPECT_EQ(over, 1);

    // One over cell marks its column, at least a few pixels wide.
    const std::string svg = levels_map_svg(map, LevelsResult{}, LevelsSettings{});
    const std::size_t at = svg.find("<rect class=\"over\"");
    ASSERT_NE(at, std::string::npos);
    EXPECT_GE(std::stod(attribute(svg, at, "width")), 1.5);
    EXPECT_EQ(attribute(svg, at, "data-band-hz"), "100");
}

// Cells out of the comparison's order are not drawn at all: the image has
// its heading alone.
TEST(LevelsMapCells, CellsOutOfOrderDrawNothing)
{
    LevelsMap map;
    levels_map_cell(&map, cell(0, 0, 0, 1, true, false));
    levels_map_cell(&map, cell(0, 0, 1, 1, true, false));
    levels_map_cell(&map, cell(2, 0, 0, 1, true, false));
    levels_map_cell(&map, cell(1, 0, 0, 1, true, false));
    EXPECT_TRUE(map.broken);
    const std::string svg = levels_map_svg(map, LevelsResult{}, LevelsSettings{});
    EXPECT_EQ(svg.find("<g class=\"channel\""), std::string::npos);
    EXPECT_NE(svg.find("data-columns=\"0\""), std::string::npos);
}

}  // namespace
