#include "tool/attempt.h"

#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <sndfile.h>

#include "numeric/dft.h"
#include "tool/margin.h"

namespace {

constexpr int kBlock = 32;       // sample values per block, transform length, bins
constexpr int kDepth = 32;       // spectra in the ring, blocks in a window
constexpr int kThreshold = 100;  // a bin counts when |truncated mean| > 100

// Everything one attempt works on; it lives exactly as long as the attempt.
struct Attempt {
    short block_a[kBlock];
    short block_b[kBlock];
    double history_a[kDepth][kBlock];  // slot s: spectrum of the latest block with count % 32 == s
    double history_b[kDepth][kBlock];
    double imag_a[kBlock];
    double imag_b[kBlock];
    double mean_a[kBlock];
    double mean_b[kBlock];
    int max_diff;
};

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

// The number of bins whose mean, truncated toward zero, exceeds the threshold
// in magnitude.
int score(const double mean[kBlock])
{
    int n = 0;
    for (int i = 0; i < kBlock; ++i) {
        const std::int32_t truncated = static_cast<std::int32_t>(mean[i]);
        if (std::abs(truncated) > kThreshold) {
            ++n;
        }
    }
    return n;
}

// Rebuilds the mean of every bin over the 32 slots of a ring, in slot order.
void window_mean(const double history[kDepth][kBlock], double mean[kBlock])
{
    for (int n = 0; n < kBlock; ++n) {
        mean[n] = 0;
    }
    for (int m = 0; m < kDepth; ++m) {
        for (int n = 0; n < kBlock; ++n) {
            mean[n] = history[m][n] + mean[n];
        }
    }
    for (int n = 0; n < kBlock; ++n) {
        mean[n] = mean[n] / 32.0;
    }
}

// Streams both open files block by block. Returns the outcome; the caller
// closes the files.
AttemptOutcome compare(Attempt& at, int drop, int margin, SNDFILE* file_a, const char* path_a,
                       SNDFILE* file_b, const char* path_b, std::FILE* out)
{
    at.max_diff = 0;

    // The skipped values are read one at a time and their results not looked
    // at: on a file of several channels libsndfile refuses such reads, and
    // nothing is skipped.
    for (int i = 0; i < drop; ++i) {
        sf_read_short(file_b, at.block_b, 1);
    }

    for (std::int64_t count = 0;; ++count) {
        if (sf_read_short(file_a, at.block_a, kBlock) != kBlock) {
            if (sf_error(file_a) != SF_ERR_NO_ERROR) {
                print_read_error(out, path_a, file_a);
                return kAttemptReadError;
            }
            break;
        }
        if (sf_read_short(file_b, at.block_b, kBlock) != kBlock) {
            if (sf_error(file_b) != SF_ERR_NO_ERROR) {
                print_read_error(out, path_b, file_b);
                return kAttemptReadError;
            }
            std::fputs("failed (length)\n", out);
            return kAttemptBTooShort;
        }

        const int slot = static_cast<int>(count % kDepth);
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

        if (count > kDepth - 1) {
            window_mean(at.history_a, at.mean_a);
            window_mean(at.history_b, at.mean_b);
            const int score_a = score(at.mean_a);
            const int score_b = score(at.mean_b);
            std::fprintf(out, "scoreA %d   scoreB %d\n", score_a, score_b);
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
    const AttemptOutcome outcome = compare(at, drop, margin, file_a, path_a, file_b, path_b, out);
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
