// Micro-benchmarks of the comparison's two kernels, each in its reference
// form and in the form the default build uses:
//   - one forward transform of a block of 32 values;
//   - one evaluated block: the window's means of one file after one slot has
//     changed, and its score.

#include <benchmark/benchmark.h>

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

struct Ring {
    double history[kDepth][kBins];
    double below[kBins];
    double total[kBins];
    double mean[kBins];
};

Ring* random_ring()
{
    static Ring ring;
    std::mt19937 generator(2);
    for (int m = 0; m < kDepth; ++m) {
        random_block(ring.history[m], generator);
    }
    return &ring;
}

void BM_WindowReference(benchmark::State& state)
{
    Ring* ring = random_ring();
    for (auto _ : state) {
        window_mean(ring->history, ring->mean);
        benchmark::DoNotOptimize(window_score(ring->mean));
    }
}
BENCHMARK(BM_WindowReference);

// Slots change in turn, as they do in the comparison: on average 16.5 slots
// are added up per block.
void BM_WindowFast(benchmark::State& state)
{
    Ring* ring = random_ring();
    int slot = 0;
    for (auto _ : state) {
        window_sums_after_change(ring->history, slot, ring->below, ring->total);
        window_mean_from_sums(ring->total, ring->mean);
        benchmark::DoNotOptimize(window_score(ring->mean));
        slot = (slot + 1) % kDepth;
    }
}
BENCHMARK(BM_WindowFast);

}  // namespace

BENCHMARK_MAIN();
