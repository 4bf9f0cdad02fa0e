#include "tool/attempt.h"

#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <sndfile.h>

#include "numeric/dft.h"
#include "numeric/dft32.h"
#include "tool/block_reader.h"
#include "tool/margin.h"
#include "tool/window.h"

namespace {

// The reference build runs the comparison in its plainest form: every block
// through DFT itself, every window's mean rebuilt from all 32 slots, and one
// 32-value request to libsndfile per block. The default build gets the same
// numbers from a precomputed plan, running sums and bulk reads. Both print
// the same bytes for every input.
#ifdef SPECTCMP_REFERENCE
constexpr bool kReference = true;
#else
constexpr bool kReference = false;
#endif

constexpr int kBlock = kBlockValues;  // values per block, transform length, bins

// Everything one attempt works on; it lives exactly as long as the attempt.
struct Attempt {
    BlockReader reader_a;
    BlockReader reader_b;
    short block_a[kBlock];
    short block_b[kBlock];
    double history_a[kDepth][kBins];  // slot s: spectrum of the latest block with count % 32 == s
    double history_b[kDepth][kBins];
    double below_a[kBins];            // sums of the slots below the next one (default build)
    double below_b[kBins];
    double total_a[kBins];            // sums of all 32 slots (default build)
    double total_b[kBins];
    double imag_a[kBlock];
    double imag_b[kBlock];
    double mean_a[kBins];
    double mean_b[kBins];
    int max_diff;
};

// The transform's table, the same for every attempt; made on first use.
const Dft32Plan* dft32_plan()
{
    static Dft32Plan plan;
    static const bool ready = dft32_plan_init(&plan) == 1;
    return ready ? &plan : nullptr;
}

void print_open_error(std::FILE* out, const char* path)
{
    std::fprintf(out, "\nERROR : failed Not able to open wav file named '%s' : %s/\n", path,
                 sf_strerror(nullptr));
}

void print_read_error(std::FILE* out, const char* path, SNDFILE* file)
{
    std::fprintf(out, "\nERROR : failed Not able to read wav file named '%s' : %s/\n", path,
                 sf_strerror(file));
}

// "scoreA %d   scoreB %d\n" for scores of 0 to 32, without printf.
void print_scores(std::FILE* out, int score_a, int score_b)
{
    char line[] = "scoreA ..   scoreB ..\n";
    char* p = line + 7;
    auto put = [&p](int value) {
        if (value >= 10) {
            *p++ = static_cast<char>('0' + value / 10);
        }
        *p++ = static_cast<char>('0' + value % 10);
    };
    put(score_a);
    std::memcpy(p, "   scoreB ", 10);
    p += 10;
    put(score_b);
    *p++ = '\n';
    std::fwrite(line, 1, static_cast<std::size_t>(p - line), out);
}

// Puts the spectra of the latest blocks into slot `slot` of both rings.
void transform_blocks(Attempt& at, int slot, const Dft32Plan* plan)
{
    if (!kReference && plan != nullptr) {
        double x_a[kBlock];
        double x_b[kBlock];
        for (int k = 0; k < kBlock; ++k) {
            x_a[k] = at.block_a[k];
            x_b[k] = at.block_b[k];
        }
        dft32_forward_real(plan, x_a, at.history_a[slot]);
        dft32_forward_real(plan, x_b, at.history_b[slot]);
        return;
    }
    for (int k = 0; k < kBlock; ++k) {
        at.imag_a[k] = 0;
        at.imag_b[k] = 0;
        at.history_a[slot][k] = at.block_a[k];
        at.history_b[slot][k] = at.block_b[k];
    }
    // Without scratch memory the transform leaves the slot as it is; the
    // comparison goes on with the sample values, as it always has.
    DFT(1, kBlock, at.history_a[slot], at.imag_a);
    DFT(1, kBlock, at.history_b[slot], at.imag_b);
}

// The means of both windows after slot `slot` has changed.
void window_means(Attempt& at, int slot)
{
    if (kReference) {
        window_mean(at.history_a, at.mean_a);
        window_mean(at.history_b, at.mean_b);
        return;
    }
    // Slots are replaced in ascending order, one per block, so the sums
    // below `slot` still hold from the previous window; the first window
    // comes at slot 0.
    window_sums_after_change(at.history_a, slot, at.below_a, at.total_a);
    window_sums_after_change(at.history_b, slot, at.below_b, at.total_b);
    window_mean_from_sums(at.total_a, at.mean_a);
    window_mean_from_sums(at.total_b, at.mean_b);
}

// Streams both open files block by block. Returns the outcome; the caller
// closes the files.
AttemptOutcome compare(Attempt& at, int drop, int margin, SNDFILE* file_a, const SF_INFO& info_a,
                       const char* path_a, SNDFILE* file_b, const SF_INFO& info_b,
                       const char* path_b, std::FILE* out)
{
    at.max_diff = 0;
    const Dft32Plan* plan = kReference ? nullptr : dft32_plan();

    // The skipped values are read one at a time and their results not looked
    // at: on a file of several channels libsndfile refuses such reads, and
    // nothing is skipped.
    for (int i = 0; i < drop; ++i) {
        sf_read_short(file_b, at.block_b, 1);
    }

    block_reader_init(&at.reader_a, file_a, info_a.channels, !kReference);
    block_reader_init(&at.reader_b, file_b, info_b.channels, !kReference);

    for (std::int64_t count = 0;; ++count) {
        const BlockResult read_a = block_reader_next(&at.reader_a, at.block_a);
        if (read_a == kBlockError) {
            print_read_error(out, path_a, file_a);
            return kAttemptReadError;
        }
        if (read_a == kBlockShort) {
            break;
        }
        const BlockResult read_b = block_reader_next(&at.reader_b, at.block_b);
        if (read_b == kBlockError) {
            print_read_error(out, path_b, file_b);
            return kAttemptReadError;
        }
        if (read_b == kBlockShort) {
            std::fputs("failed (length)\n", out);
            return kAttemptBTooShort;
        }

        const int slot = static_cast<int>(count % kDepth);
        transform_blocks(at, slot, plan);

        if (count > kDepth - 1) {
            window_means(at, slot);
            const int score_a = window_score(at.mean_a);
            const int score_b = window_score(at.mean_b);
            print_scores(out, score_a, score_b);
            const int diff = score_a > score_b ? score_a - score_b : score_b - score_a;
            if (diff > at.max_diff) {
                at.max_diff = diff;
            }
            if (at.max_diff > margin) {
                std::fprintf(out, "max_diff %x on drop %d (count %" PRId64 ")\n",
                             static_cast<unsigned>(at.max_diff), drop, count);
                return kAttemptFailed;
            }
        }
    }

    std::fprintf(out, "max_diff %d on drop %d\n", at.max_diff, drop);
    return at.max_diff > margin ? kAttemptFailed : kAttemptPassed;
}

}  // namespace

AttemptOutcome run_attempt(int drop, const char* margin_text, const char* path_a,
                           const char* path_b, std::FILE* out)
{
    SF_INFO info_a;
    SF_INFO info_b;
    std::memset(&info_a, 0, sizeof info_a);
    std::memset(&info_b, 0, sizeof info_b);

    const int margin = parse_margin(margin_text);
    std::fprintf(out, "Checking for Margin of Error %d\n", margin);

    SNDFILE* file_a = sf_open(path_a, SFM_READ, &info_a);
    if (file_a == nullptr) {
        print_open_error(out, path_a);
        return kAttemptOpenError;
    }
    SNDFILE* file_b = sf_open(path_b, SFM_READ, &info_b);
    if (file_b == nullptr) {
        print_open_error(out, path_b);
        sf_close(file_a);
        return kAttemptOpenError;
    }

    Attempt at;
    const AttemptOutcome outcome =
        compare(at, drop, margin, file_a, info_a, path_a, file_b, info_b, path_b, out);
    sf_close(file_a);
    sf_close(file_b);
    return outcome;
}

int do_check(int drop, int argc, char** argv)
{
    (void)argc;  // all three arguments are known to be there
    switch (run_attempt(drop, argv[1], argv[2], argv[3], stdout)) {
    case kAttemptPassed:
        return 0;
    case kAttemptFailed:
        return 1;
    case kAttemptOpenError:
    case kAttemptReadError:
    case kAttemptBTooShort:
        break;
    }
    std::exit(1);
}
