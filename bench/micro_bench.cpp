// Micro-benchmarks of the comparison's per-block code, in both forms, through
// the very functions the programs call:
//   - one forward transform of a block of 32 values;
//   - one evaluated block of both files: window_take_block for file A and B
//     (transform, window means, score).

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

// Both files' windows, filled with 32 random blocks; every iteration takes
// one more block of each, as the comparison does from block 32 on.
void evaluated_blocks(benchmark::State& state, Pipeline pipeline)
{
    static Dft32Plan plan;
    dft32_plan_init(&plan);
    static ScoreCertifier certifier;
    score_certifier_init(&certifier, &plan);
    const WindowTransform transform{pipeline, &plan, &certifier};
    static FileWindow window_a;
    static FileWindow window_b;
    window_init(&window_a);
    window_init(&window_b);
    std::mt19937 generator(2);
    std::uniform_int_distribution<int> value(-32768, 32767);
    short blocks[2][kBlockValues];
    for (short* block : blocks) {
        for (int k = 0; k < kBlockValues; ++k) {
            block[k] = static_cast<short>(value(generator));
        }
    }
    std::int64_t count = 0;
    for (; count < kDepth; ++count) {
        window_take_block(&window_a, transform, blocks[count % 2], count);
        window_take_block(&window_b, transform, blocks[(count + 1) % 2], count);
    }
    for (auto _ : state) {
        const int a = window_take_block(&window_a, transform, blocks[count % 2], count);
        const int b = window_take_block(&window_b, transform, blocks[(count + 1) % 2], count);
        benchmark::DoNotOptimize(a - b);
        ++count;
    }
}

void BM_EvaluatedBlockReference(benchmark::State& state) { evaluated_blocks(state, kPipelineReference); }
BENCHMARK(BM_EvaluatedBlockReference);

// Slots change in turn, as in the comparison: on average 16.5 slots are
// added up per block and file.
void BM_EvaluatedBlockFast(benchmark::State& state) { evaluated_blocks(state, kPipelineFast); }
BENCHMARK(BM_EvaluatedBlockFast);

}  // namespace

BENCHMARK_MAIN();
