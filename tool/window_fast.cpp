// The fast form of the window: the certifier its kernels decide scores
// with, the tables they share, and the choice of kernel. The kernels, one file per vector path, are in
// kernels/ (kernels/kernels.h); what they share, and the proof, is in
// kernels/window_fast_kernel.h.

#include "tool/window_fast.h"

#include <cmath>
#include <cstdint>

#include "numeric/vector_targets.h"
#include "tool/kernels/kernels.h"

namespace {

// cos(j pi / 16) for j = 0..8, correctly rounded (each within 2^-54 of the
// true value).
constexpr double kCosSixteenths[9] = {
    1.0,
    0.98078528040323044912618223613424,
    0.92387953251128675612818318939679,
    0.83146961230254523707878837761791,
    0.70710678118654752440084436210485,
    0.55557023301960222474283081394853,
    0.38268343236508977172845998403040,
    0.19509032201612826784828486847702,
    0.0,
};

// cos(2 pi j / 32) for any j >= 0, from the table by exact symmetries.
double ideal_cos(int j)
{
    j %= 32;
    if (j > 16) {
        j = 32 - j;
    }
    return j > 8 ? -kCosSixteenths[16 - j] : kCosSixteenths[j];
}

// The nearest float at or above v, and at or below it.
float rounded_up(double v)
{
    const float f = static_cast<float>(v);
    return f < v ? std::nextafter(f, 1e30f) : f;
}

float rounded_down(double v)
{
    const float f = static_cast<float>(v);
    return f > v ? std::nextafter(f, -1e30f) : f;
}

}  // namespace

void score_certifier_init(ScoreCertifier* certifier, const Dft32Plan* plan)
{
    for (int k = 0; k < 16; ++k) {
        for (int n = 0; n < 16; ++n) {
            certifier->exact[k][n] = ideal_cos(k * (n + 1));
            certifier->ideal[k][n] = static_cast<float>(certifier->exact[k][n]);
            for (float& lane : certifier->ideal_lanes[k][n]) {
                lane = certifier->ideal[k][n];
            }
        }
    }
    double deviation = 0;
    for (int k = 0; k < kBlockValues; ++k) {
        for (int n = 0; n < kBins; ++n) {
            deviation = std::fmax(deviation, std::fabs(plan->cosine[k][n] - ideal_cos(k * n)));
        }
    }
    certifier->plan_deviation = deviation;
    // The third look's table and margin (see window_fast_kernel.h).
    double largest = 0;
    for (int k = 0; k < kBlockValues; ++k) {
        for (int j = 0; j < kBins; ++j) {
            const int n = j < 16 ? j + 1 : 47 - j;  // lane 31 (bin 16 again) is never looked at
            const double d = j == 31 ? 0.0 : plan->cosine[k][n] - ideal_cos(k * n);
            certifier->deviation[k][j] = static_cast<float>(d);
            largest = std::fmax(largest, std::fabs(d));
        }
    }
    certifier->third_factor = (0x1p-46 + 0x1p-18 * largest) * (1 + 0x1p-40);
    for (int j = 0; j < kBins; ++j) {
        certifier->deviation_pair[0][j] = 0;
    }
    for (int k = 1; k < 16; ++k) {
        for (int j = 0; j < kBins; ++j) {
            const int n = j < 16 ? j + 1 : 47 - j;
            const double d = plan->cosine[k][n] - ideal_cos(k * n);
            const double e = plan->cosine[32 - k][n] - ideal_cos((32 - k) * n);
            certifier->deviation_pair[k][j] = j == 31 ? 0.0f : static_cast<float>(d - e);
        }
    }
    // The constant part of the float margin, and the margin of the integer
    // bins (see the proof in kernels/window_fast_kernel.h).
    const double exact_pad = (deviation + 0x1p-54) * 0x1p25 + 0x1p-21;
    const double pad = exact_pad + 0x1p-11;
    certifier->group_counts_from = rounded_up(kThresholdTotal + pad);
    certifier->group_fails_below = rounded_down(kThresholdTotal - pad);
    certifier->exact_counts_from = static_cast<std::int32_t>(std::floor(kThresholdTotal + exact_pad)) + 1;
    certifier->exact_fails_below = static_cast<std::int32_t>(std::ceil(kThresholdTotal - exact_pad)) - 1;
}

const FastTables* fast_tables()
{
    static const FastTables* const tables = []() -> const FastTables* {
        static FastTables t;
        if (dft32_plan_init(&t.plan) != 1) {
            return nullptr;
        }
        score_certifier_init(&t.certifier, &t.plan);
        return &t;
    }();
    return tables;
}

namespace {

// Each vector path's kernels, indexed by the path. A path the build has no
// kernels for is never in use (vector_path_request_valid refuses it, and
// the processor's choice never falls on it); its row holds the plain C++
// kernels.
struct WindowKernels {
    void (*take_blocks)(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                        std::int64_t count, int* scores);
    void (*take_blocks_bins)(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                             std::int64_t count, std::uint32_t* bins);
};

constexpr WindowKernels kGenericKernels{take_blocks_generic, take_blocks_bins_generic};
#if SPECTCMP_X86_VECTOR_PATHS
constexpr WindowKernels kKernels[kVectorPaths] = {
    kGenericKernels,
    {take_blocks_avx2, take_blocks_bins_avx2},
    {take_blocks_avx512, take_blocks_bins_avx512},
};
#else
constexpr WindowKernels kKernels[kVectorPaths] = {kGenericKernels, kGenericKernels, kGenericKernels};
#endif

const WindowKernels& kernels_of(VectorPath path) { return kKernels[path]; }

}  // namespace

void fast_take_blocks(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                      std::int64_t count, int* scores)
{
    kernels_of(transform.path).take_blocks(w, transform, blocks, n, count, scores);
}

void fast_take_blocks_bins(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                           std::int64_t count, std::uint32_t* bins)
{
    kernels_of(transform.path).take_blocks_bins(w, transform, blocks, n, count, bins);
}
