// The C API's explanation (spectcmp_explain) through the shared library:
// the facts spectcmp --explain prints, for files and for buffers; nothing
// for a comparison that passes; never more than the caller's size written.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "explain_fixtures.h"
#include "spectcmp.h"
#include "support.h"

namespace {

// Holds the library's explanation to two references: the text the spectcmp program prints for the
// same pair, and the answers of the other calls. Fixture sounds are written to a temporary
// directory and compared as files, as buffers of the same values, or as a file against a buffer.
// The printed text goes through explain_lines into a map by key, and explained makes the structs
// that are checked against it.
const std::string kBinary = SPECTCMP_BINARY;

// spectcmp --explain's lines by key.
std::map<std::string, std::string> explain_lines(int margin, const std::string& a, const std::string& b)
{
    const RunResult r = run(kBinary, {"-q", "--explain", std::to_string(margin), a, b});
    std::map<std::string, std::string> fields;
    std::size_t at = r.out.find("explain: ");
    while (at != std::string::npos) {
        // A last line without a newline gives npos here: substr then takes the rest, and the
        // search from npos at the end of the loop finds nothing, which ends it.
        const std::size_t end = r.out.find('\n', at);
        const std::string line = r.out.substr(at + 9, end - at - 9);
        const std::size_t colon = line.find(": ");
        // Keeps a line if its first space comes after its colon, that is, if its key is one word.
        // "severity: x" has the colon at 8 and the space at 9 and is kept; "block 3: x" has a
        // space at 5 and is left out. A key met twice keeps its last value.
        if (colon != std::string::npos && line.find(' ') > colon) {
            fields[line.substr(0, colon)] = line.substr(colon + 2);
        }
        at = r.out.find("explain: ", end);
    }
    return fields;
}

// The struct starts zeroed because of the parentheses after its type. The check is an EXPECT,
// since gtest's ASSERT macros return without a value and cannot be used in a function that returns
// one; a caller therefore gets the struct even if the call failed.
std::unique_ptr<spectcmp_explanation> explained(int margin, const spectcmp_input& a, const spectcmp_input& b,
                                                spectcmp_result* result)
{
    std::unique_ptr<spectcmp_explanation> e(new spectcmp_explanation());
    EXPECT_EQ(spectcmp_explain(margin, &a, &b, nullptr, nullptr, result, e.get(), sizeof *e), SPECTCMP_OK);
    return e;
}

TEST(ApiExplain, GivesTheFactsSpectcmpExplainPrints)
{
    TempDir dir;
    for (const ExplainFixture& f : explain_fixtures()) {
        SCOPED_TRACE(f.name);
        std::string a;
        std::string b;
        write_fixture(dir, f, &a, &b);
        const std::map<std::string, std::string> lines = explain_lines(f.margin, a, b);
        spectcmp_result result;
        const auto e = explained(f.margin, spectcmp_input{a.c_str(), nullptr, 0, 0},
                                 spectcmp_input{b.c_str(), nullptr, 0, 0}, &result);
        EXPECT_EQ(result.status, 1);
        ASSERT_EQ(e->explained, 1);
        EXPECT_EQ(e->severity, lines.at("severity"));
        EXPECT_EQ(e->summary, lines.at("summary"));
        EXPECT_EQ(e->cause, lines.count("cause") ? lines.at("cause") : "");
        EXPECT_EQ(e->length_after_scores, f.name == "half-amplitude-length" ? 1 : 0);
        // rfind from position 0 can match at the start alone, so this tests the prefix. The " ("
        // after the number keeps block 3 from matching "block 32 (".
        EXPECT_EQ(lines.at("first-over").rfind("block " + std::to_string(e->first_block) + " (", 0), 0u);
        // A block is 32 values with the channels interleaved, so its time depends on their number:
        // block 32 starts at value 1024, which is frame 1024 in mono and frame 512 in stereo.
        EXPECT_NEAR(e->first_seconds, e->first_block * 32.0 / (kExplainRate * f.channels), 1e-9);
        EXPECT_EQ(e->rate, kExplainRate);
        EXPECT_EQ(e->channels, f.channels);
        EXPECT_EQ(e->has_means, 1);
        EXPECT_GE(e->kept_spans, 1);
        EXPECT_EQ(e->span[0].first_block, e->first_block);
        if (f.name == "stereo-band") {
            // 13 and 19 add up to 32 and share one entry. 3 * 44100 / 16 is 8268.75 Hz, which the
            // name rounds to 8.3 kHz.
            EXPECT_STREQ(e->folded_name[13], "13/19 (L-R, 8.3 kHz)");
            EXPECT_DOUBLE_EQ(e->bin_hz[19], 3 * 44100.0 / 16);
            EXPECT_EQ(e->folded_a[13], 0);
            EXPECT_EQ(e->folded_b[13], e->windows);
        }

        // File B as a buffer of its values: the same explanation.
        const spectcmp_input buffer_b{nullptr, f.b.data(), f.b.size(), f.channels};
        const auto mixed = explained(f.margin, spectcmp_input{a.c_str(), nullptr, 0, 0}, buffer_b, &result);
        EXPECT_STREQ(mixed->summary, e->summary);
        EXPECT_EQ(std::memcmp(mixed->folded_b, e->folded_b, sizeof e->folded_b), 0);
        // Both buffers: no rate to give seconds or hertz.
        const spectcmp_input buffer_a{nullptr, f.a.data(), f.a.size(), f.channels};
        const auto buffers = explained(f.margin, buffer_a, buffer_b, &result);
        EXPECT_EQ(buffers->rate, 0);
        EXPECT_EQ(buffers->first_seconds, -1);
        EXPECT_EQ(buffers->span[0].from_seconds, -1);
        EXPECT_EQ(buffers->first_block, e->first_block);
        // Without a rate the unit is cycles per frame. Bin 8 of 32 is 8 / 32 = 0.25 cycles per
        // value; a stereo frame has two values, which makes 0.5.
        EXPECT_DOUBLE_EQ(buffers->bin_hz[8], f.channels == 1 ? 0.25 : 0.5);
        EXPECT_EQ(std::memcmp(buffers->counted_a, e->counted_a, sizeof e->counted_a), 0);
    }
}

TEST(ApiExplain, WritesNoMoreThanTheCallersSizeAndNothingForAPass)
{
    EXPECT_EQ(spectcmp_explanation_size(), sizeof(spectcmp_explanation));
    const ExplainFixture f = half_amplitude_fixture(false);
    const spectcmp_input a{nullptr, f.a.data(), f.a.size(), 1};
    const spectcmp_input b{nullptr, f.b.data(), f.b.size(), 1};
    // A caller whose struct ends before the spans: the bytes after its size
    // stay as they were.
    const std::size_t size = offsetof(spectcmp_explanation, span);
    // The fill is a value other than 0, so that a stray write of zeros shows as well; the 64 extra
    // bytes make room for the larger struct further down.
    std::vector<unsigned char> room(sizeof(spectcmp_explanation) + 64, 0xab);
    spectcmp_result result;
    ASSERT_EQ(spectcmp_explain(f.margin, &a, &b, nullptr, nullptr, &result,
                               reinterpret_cast<spectcmp_explanation*>(room.data()), size),
              SPECTCMP_OK);
    spectcmp_explanation known;
    // Copies just the bytes the call was allowed to write. The rest of known stays uninitialized,
    // so only fields before span may be read from it.
    std::memcpy(&known, room.data(), size);
    EXPECT_EQ(known.explained, 1);
    EXPECT_EQ(known.smallest_margin, 8);
    EXPECT_EQ(known.first_block, 32);
    for (std::size_t i = size; i < room.size(); ++i) {
        ASSERT_EQ(room[i], 0xab) << "byte " << i;
    }
    // A caller whose struct is larger than the library's: the bytes past
    // the library's are 0, as they are for a result, from both calls.
    for (const bool one_call : {false, true}) {
        SCOPED_TRACE(one_call ? "spectcmp_run" : "spectcmp_explain");
        // Filled anew for each of the two calls: zeros left by the first would hide a second call
        // that did not clear the tail.
        std::fill(room.begin(), room.end(), 0xab);
        auto* larger = reinterpret_cast<spectcmp_explanation*>(room.data());
        spectcmp_sound sa = SPECTCMP_SOUND_INIT, sb = SPECTCMP_SOUND_INIT;
        sa.values = a.values, sa.length = a.length, sa.channels = 1;
        sb.values = b.values, sb.length = b.length, sb.channels = 1;
        const int code = one_call ? spectcmp_run(f.margin, &sa, &sb, nullptr, nullptr, nullptr, &result, sizeof result,
                                                 larger, room.size())
                                  : spectcmp_explain(f.margin, &a, &b, nullptr, nullptr, &result, larger, room.size());
        ASSERT_EQ(code, SPECTCMP_OK);
        EXPECT_EQ(larger->explained, 1);
        for (std::size_t i = sizeof(spectcmp_explanation); i < room.size(); ++i) {
            ASSERT_EQ(room[i], 0) << "byte " << i;
        }
    }
    // A pass is not explained; nor is a call that cannot be made.
    std::unique_ptr<spectcmp_explanation> e(new spectcmp_explanation());
    // 7 is neither answer, so the 0 read below must have been written by the call.
    e->explained = 7;
    ASSERT_EQ(spectcmp_explain(0, &a, &a, nullptr, nullptr, &result, e.get(), sizeof *e), SPECTCMP_OK);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(e->explained, 0);
    // 3 values do not make whole frames of 2 channels: one is left over.
    const spectcmp_input odd{nullptr, f.a.data(), 3, 2};
    EXPECT_EQ(spectcmp_explain(0, &a, &odd, nullptr, nullptr, &result, e.get(), sizeof *e), SPECTCMP_ERROR_FRAMES);
    EXPECT_EQ(e->explained, 0);
    // Without an explanation it is spectcmp_compare.
    EXPECT_EQ(spectcmp_explain(f.margin, &a, &b, nullptr, nullptr, &result, nullptr, 0), SPECTCMP_OK);
    EXPECT_EQ(result.status, 1);
    EXPECT_STREQ(result.verdict, "failed");
}

// spectcmp_run gives in one call what spectcmp_compare_with and then
// spectcmp_explain gave: the same result and the same explanation, byte
// for byte, with the checks or without them, on files and on buffers; a
// check that fails is not explained, nor is a pass.
TEST(ApiExplain, OneCallGivesWhatTheChecksAndTheExplanationGaveApart)
{
    TempDir dir;
    spectcmp_options checks = SPECTCMP_OPTIONS_INIT;
    checks.strict = 1;
    checks.check_length = 1;
    checks.length_tolerance = 1;
    checks.rate_a = checks.rate_b = kExplainRate;
    // A const reference, so that its address has the same type as the cast null pointer in the
    // list below; a braced list in a for loop needs one type.
    const spectcmp_options& checks_c = checks;
    for (const ExplainFixture& f : explain_fixtures()) {
        SCOPED_TRACE(f.name);
        std::string a;
        std::string b;
        write_fixture(dir, f, &a, &b);
        const spectcmp_input files[2] = {{a.c_str(), nullptr, 0, 0}, {b.c_str(), nullptr, 0, 0}};
        const spectcmp_input buffers[2] = {{nullptr, f.a.data(), f.a.size(), f.channels},
                                           {nullptr, f.b.data(), f.b.size(), f.channels}};
        for (const spectcmp_input* in : {files, buffers}) {
            for (const spectcmp_options* options : {static_cast<const spectcmp_options*>(nullptr), &checks_c}) {
                SCOPED_TRACE(std::string(in == files ? "files" : "buffers") + (options ? ", checks" : ""));
                spectcmp_result apart;
                ASSERT_EQ(spectcmp_compare_with(f.margin, &in[0], &in[1], options, nullptr, nullptr, &apart, sizeof apart),
                          SPECTCMP_OK);
                spectcmp_result unused;
                // Made without options, even when the call below has them: checks that pass must
                // leave the explanation as it is.
                const auto want = explained(f.margin, in[0], in[1], &unused);

                spectcmp_sound sound[2];
                for (int i = 0; i < 2; ++i) {
                    sound[i] = SPECTCMP_SOUND_INIT;
                    sound[i].path = in[i].path;
                    sound[i].values = in[i].values;
                    sound[i].length = in[i].length;
                    sound[i].channels = in[i].channels;
                }
                spectcmp_result together;
                std::unique_ptr<spectcmp_explanation> e(new spectcmp_explanation());
                ASSERT_EQ(spectcmp_run(f.margin, &sound[0], &sound[1], options, nullptr, nullptr, &together,
                                       sizeof together, e.get(), sizeof *e),
                          SPECTCMP_OK);
                // Compares the full size of the structs, with any padding and the bytes behind the
                // end of each text, so both calls have to write these alike.
                EXPECT_EQ(std::memcmp(&together, &apart, sizeof apart), 0) << together.verdict;
                // With a length tolerance, file B's end one value short at
                // drop 1 ends that attempt as file A's end would: it passes.
                const bool passes = options != nullptr && f.name == "half-amplitude-length";
                EXPECT_EQ(together.status, passes ? 0 : 1) << together.verdict;
                EXPECT_EQ(e->explained, passes ? 0 : 1);
                // want was made without the length tolerance and explains a failure, so it is no
                // measure for a pass.
                if (!passes) {
                    EXPECT_EQ(std::memcmp(e.get(), want.get(), sizeof *e), 0) << e->summary;
                }
            }
        }
    }
    // A check that fails, and a pass: nothing to explain.
    const ExplainFixture f = half_amplitude_fixture(false);
    spectcmp_sound a = SPECTCMP_SOUND_INIT;
    a.values = f.a.data(), a.length = f.a.size(), a.channels = 1;
    spectcmp_sound b = a;
    b.values = f.b.data();
    spectcmp_options other_rates = checks;
    other_rates.rate_b = kExplainRate / 2;
    std::unique_ptr<spectcmp_explanation> e(new spectcmp_explanation());
    spectcmp_result result;
    // The first pair is mismatched, as its rates are kExplainRate and half of it; the second
    // compares a with itself and passes.
    for (const auto& c : {std::make_pair(&b, &other_rates), std::make_pair(&a, &checks)}) {
        e->explained = 7;
        ASSERT_EQ(spectcmp_run(f.margin, &a, c.first, c.second, nullptr, nullptr, &result, sizeof result, e.get(),
                               sizeof *e),
                  SPECTCMP_OK);
        EXPECT_EQ(result.outcome, c.first == &b ? SPECTCMP_MISMATCHED : SPECTCMP_PASSED);
        EXPECT_EQ(e->explained, 0);
    }
}

}  // namespace
