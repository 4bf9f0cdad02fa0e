// Micro-benchmarks of the comparison's two kernels, each in its reference
// form and in the form the default build uses:
//   - one forward transform of a block of 32 values;
//   - one evaluated block: both files' transforms, window means and scores.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "numeric/dft.h"
#include "numeric/dft32.h"
#include "tool/window.h"

namespace {

void random_block(double* x, std::mt19937& generator)
{
    std::uniform_int_distribution<int> value(-32768, 32767);
    for (int k = 0; k < 32; ++k) {
        x[k] = value(generator);
    }
}

void BM_TransformReference(benchmark::State& state)
{
    std::mt19937 generator(1);
    double block[32];
    random_block(block, generator);
    double re[32];
    double im[32];
    for (auto _ : state) {
        for (int k = 0; k < 32; ++k) {
            re[k] = block[k];
            im[k] = 0;
        }
        DFT(1, 32, re, im);
        benchmark::DoNotOptimize(re);
    }
}
BENCHMARK(BM_TransformReference);

void BM_TransformFast(benchmark::State& state)
{
    static Dft32Plan plan;
    dft32_plan_init(&plan);
    std::mt19937 generator(1);
    double block[32];
    random_block(block, generator);
    double out[32];
    for (auto _ : state) {
        dft32_forward_real(&plan, block, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_TransformFast);

// The work of one evaluated block for both files: two transforms into the
// rings, both windows' means, both scores.
struct Rings {
    double history_a[kDepth][kBins];
    double history_b[kDepth][kBins];
    double below_a[kBins];
    double below_b[kBins];
    double total_a[kBins];
    double total_b[kBins];
    double mean_a[kBins];
    double mean_b[kBins];
    double block_a[32];
    double block_b[32];
};

Rings* random_rings()
{
    static Rings rings;
    std::mt19937 generator(2);
    for (int m = 0; m < kDepth; ++m) {
        random_block(rings.history_a[m], generator);
        random_block(rings.history_b[m], generator);
    }
    random_block(rings.block_a, generator);
    random_block(rings.block_b, generator);
    return &rings;
}

void BM_EvaluatedBlockReference(benchmark::State& state)
{
    Rings* r = random_rings();
    double im[32];
    int slot = 0;
    for (auto _ : state) {
        for (int k = 0; k < 32; ++k) {
            r->history_a[slot][k] = r->block_a[k];
            r->history_b[slot][k] = r->block_b[k];
        }
        std::fill(im, im + 32, 0.0);
        DFT(1, 32, r->history_a[slot], im);
        std::fill(im, im + 32, 0.0);
        DFT(1, 32, r->history_b[slot], im);
        window_mean(r->history_a, r->mean_a);
        window_mean(r->history_b, r->mean_b);
        benchmark::DoNotOptimize(window_score(r->mean_a) - window_score(r->mean_b));
        slot = (slot + 1) % kDepth;
    }
}
BENCHMARK(BM_EvaluatedBlockReference);

// Slots change in turn, as in the comparison: on average 16.5 slots are
// added up per block and file.
void BM_EvaluatedBlockFast(benchmark::State& state)
{
    static Dft32Plan plan;
    dft32_plan_init(&plan);
    Rings* r = random_rings();
    int slot = 0;
    for (auto _ : state) {
        dft32_forward_real(&plan, r->block_a, r->history_a[slot]);
        dft32_forward_real(&plan, r->block_b, r->history_b[slot]);
        window_sums_after_change(r->history_a, slot, r->below_a, r->total_a);
        window_sums_after_change(r->history_b, slot, r->below_b, r->total_b);
        window_mean_from_sums(r->total_a, r->mean_a);
        window_mean_from_sums(r->total_b, r->mean_b);
        benchmark::DoNotOptimize(window_score(r->mean_a) - window_score(r->mean_b));
        slot = (slot + 1) % kDepth;
    }
}
BENCHMARK(BM_EvaluatedBlockFast);

}  // namespace

BENCHMARK_MAIN();
