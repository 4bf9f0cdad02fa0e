// The merge's picture check on the maps of level differences: every map
// levels_map_svg draws for the page (an added tone, a low-pass, two
// channels, a long file folded into columns, a comparison with no cells
// that draws its heading alone) reads as a plain picture; a map changed to
// carry a script, a handler, a URL or a title where the map puts none is
// refused.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <sndfile.h>

#include "batch/picture_check.h"
#include "plot/levels_map.h"
#include "support.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A sum of 24 sines from 80 Hz to 6 kHz, quieter towards the top, at
// `rate`, `seconds` long, each channel at phases of its own; `keep` says
// which sines are in it, `tone` adds a 1 kHz tone to the last channel from
// 40% to 60% of it.
std::vector<short> sound(int rate, double seconds, int channels, const std::function<bool(double)>& keep,
                         bool tone)
{
    const std::size_t frames = static_cast<std::size_t>(seconds * rate);
    std::vector<short> values(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        for (int c = 0; c < channels; ++c) {
            double v = 0;
            for (int k = 0; k < 24; ++k) {
                const double hz = 80.0 * std::pow(75.0, k / 23.0);
                v += keep(hz) ? 0.03 * std::sqrt(200.0 / hz) * std::sin(2 * kPi * hz * t + k * (c + 1)) : 0.0;
            }
            const bool toned = tone && c == channels - 1 && t >= 0.4 * seconds && t < 0.6 * seconds;
            const double x = v + (toned ? 0.3 * std::sin(2 * kPi * 1000 * t) : 0.0);
            values[i * channels + c] = static_cast<short>(std::lround(std::max(-1.0, std::min(1.0, x)) * 32767));
        }
    }
    return values;
}

// The map of A against B as the batch runner draws it for its page.
std::string map_of(const std::string& a, const std::string& b, LevelsResult* result)
{
    SF_INFO info_a{}, info_b{};
    SNDFILE* file_a = sf_open(a.c_str(), SFM_READ, &info_a);
    SNDFILE* file_b = sf_open(b.c_str(), SFM_READ, &info_b);
    EXPECT_NE(file_a, nullptr);
    EXPECT_NE(file_b, nullptr);
    LevelsSettings settings;
    settings.tolerance_db = 3;
    LevelsMap map;
    *result = compare_levels(file_a, info_a, file_b, info_b, settings, levels_map_sink(&map));
    sf_close(file_a);
    sf_close(file_b);
    LevelsMapOptions options;
    options.xml_declaration = false;
    return levels_map_svg(map, *result, settings, options);
}

const auto kAll = [](double) { return true; };

}  // namespace

TEST(PictureCheck, TakesEveryMapOfLevelDifferencesAndRefusesOneChanged)
{
    TempDir dir;
    const auto file = [&dir](const std::string& name, int rate, double seconds, int channels,
                             const std::function<bool(double)>& keep, bool tone) {
        write_sound(dir.path(name), sound(rate, seconds, channels, keep, tone), channels,
                    SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate);
        return dir.path(name);
    };
    const std::string a = file("a.wav", 16000, 2, 1, kAll, false);
    const std::string stereo = file("stereo.wav", 16000, 2, 2, kAll, false);
    const std::string slow = file("slow.wav", 8000, 60, 1, kAll, false);
    const struct {
        const char* name;
        std::string a;
        std::string b;
        LevelsKind kind;
    } maps[] = {
        {"tone", a, file("tone.wav", 16000, 2, 1, kAll, true), kLevelsTone},
        {"low-pass", a, file("low.wav", 16000, 2, 1, [](double hz) { return hz < 2000; }, false),
         kLevelsLacksAbove},
        {"stereo, a tone in channel 2", stereo, file("stereo-tone.wav", 16000, 2, 2, kAll, true), kLevelsTone},
        {"60 s folded into columns", slow, file("slow-tone.wav", 8000, 60, 1, kAll, true), kLevelsTone},
    };
    std::string tone_map;
    for (const auto& m : maps) {
        SCOPED_TRACE(m.name);
        LevelsResult result;
        const std::string svg = map_of(m.a, m.b, &result);
        EXPECT_EQ(result.kind, m.kind) << result.summary;
        EXPECT_NE(svg.find("class=\"over\""), std::string::npos);
        std::string why;
        EXPECT_TRUE(is_plain_picture(svg, &why)) << why;
        if (tone_map.empty()) {
            tone_map = svg;
        }
    }
    {
        SCOPED_TRACE("folded");
        LevelsResult result;
        const std::string svg = map_of(slow, dir.path("slow-tone.wav"), &result);
        EXPECT_EQ(svg.find("data-windows-per-column=\"1\""), std::string::npos) << svg.substr(0, 400);
    }
    // No cells (rates that differ, as the runner's check words it): the
    // heading alone.
    LevelsResult mismatched;
    mismatched.kind = kLevelsMismatched;
    mismatched.summary = "sample rates differ: 16000 Hz in A, 8000 Hz in B <&>";
    const std::string heading = levels_map_svg(LevelsMap{}, mismatched, LevelsSettings{}, LevelsMapOptions{false, ""});
    std::string why;
    EXPECT_TRUE(is_plain_picture(heading, &why)) << why;
    EXPECT_EQ(heading.find("class=\"channel\""), std::string::npos);

    // The tone's map, changed.
    const auto changed = [&tone_map](const std::string& from, const std::string& to) {
        std::string svg = tone_map;
        const std::size_t at = svg.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? svg : svg.replace(at, from.size(), to);
    };
    const struct {
        const char* name;
        std::string svg;
    } hostile[] = {
        {"a handler on the root", changed("<svg ", "<svg onload=\"alert(1)\" ")},
        {"a URL in a data attribute", changed("data-band-hz=\"", "data-band-hz=\"javascript:alert(1)")},
        {"a path in a data attribute", changed("data-from-s=\"", "data-from-s=\"../")},
        {"a fill from a URL", changed("fill=\"#fff\"", "fill=\"url(#a)\"")},
        {"a script in the title", changed("<title>", "<title><script>alert(1)</script>")},
        {"the end of the page's script in the title", changed("<title>", "<title></script><img src=x>")},
        {"a title inside a group", changed("<g class=\"legend\">", "<g class=\"legend\"><title>x</title>")},
        {"a style", changed("<title>", "<style>*{fill:red}</style><title>")},
        {"a character reference", changed("<title>", "<title>&#x3c;")},
    };
    for (const auto& h : hostile) {
        SCOPED_TRACE(h.name);
        std::string refused;
        EXPECT_FALSE(is_plain_picture(h.svg, &refused));
        EXPECT_FALSE(refused.empty());
    }
}
