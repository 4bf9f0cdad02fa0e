// Micro-benchmarks of the comparison's per-block code, in both forms and on
// every vector path the processor can run, through the very functions the
// programs call:
//   - one forward transform of a block of 32 values;
//   - one evaluated block of both files: window_take_block for file A and B
//     (transform, window means, score), one block at a time;
//   - the same in runs of 256 blocks (window_take_blocks), as an attempt
//     takes the blocks its readers hold, on the benchmarks' stereo signal;
//     the time is per block of both files.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "numeric/vector_path.h"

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

void BM_TransformFast(benchmark::State& state, VectorPath path)
{
    static Dft32Plan plan;
    dft32_plan_init(&plan);
    std::mt19937 generator(1);
    double block[32];
    random_block(block, generator);
    double out[32];
    for (auto _ : state) {
        dft32_forward_real_on(path, &plan, block, out);
        benchmark::DoNotOptimize(out);
    }
}

// The fast form's plan and certifier (the plan is always made here).
const FastTables& tables()
{
    const FastTables* made = fast_tables();
    if (made == nullptr) {
        std::abort();
    }
    return *made;
}

// Both files' windows, filled with 32 random blocks; every iteration takes
// one more block of each, as the comparison does from block 32 on.
void evaluated_blocks(benchmark::State& state, Pipeline pipeline, VectorPath path)
{
    const Dft32Plan& plan = tables().plan;
    const ScoreCertifier& certifier = tables().certifier;
    const WindowTransform transform{pipeline, &plan, &certifier, path};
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

// Runs of 256 blocks of both files, taken from 64 KiB of the benchmarks'
// signal in turn (a reader's buffer is about that size).
void evaluated_runs(benchmark::State& state, VectorPath path)
{
    const Dft32Plan& plan = tables().plan;
    const ScoreCertifier& certifier = tables().certifier;
    const WindowTransform transform{kPipelineFast, &plan, &certifier, path};
    static FileWindow window_a;
    static FileWindow window_b;
    window_init(&window_a);
    window_init(&window_b);
    constexpr int kRun = 256;
    const std::vector<short> signal = stereo_signal(1, 4);
    const std::size_t runs = signal.size() / (kRun * kBlockValues);
    int scores_a[kRun];
    int scores_b[kRun];
    std::int64_t count = 0;
    for (auto _ : state) {
        const short* a = signal.data() + static_cast<std::size_t>(count / kRun) % runs * kRun * kBlockValues;
        const short* b = signal.data() + static_cast<std::size_t>(count / kRun + 1) % runs * kRun * kBlockValues;
        window_take_blocks(&window_a, transform, a, kRun, count, scores_a);
        window_take_blocks(&window_b, transform, b, kRun, count, scores_b);
        benchmark::DoNotOptimize(scores_a[0] - scores_b[kRun - 1]);
        count += kRun;
    }
    state.SetItemsProcessed(state.iterations() * kRun);
    state.counters["per block pair"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kRun),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void register_all()
{
    benchmark::RegisterBenchmark("BM_EvaluatedBlockReference", [](benchmark::State& state) {
        evaluated_blocks(state, kPipelineReference, vector_path_active());
    });
    for (int p = kVectorPaths - 1; p >= 0; --p) {
        const VectorPath path = static_cast<VectorPath>(p);
        if (!vector_path_supported(path)) {
            continue;
        }
        const std::string name = vector_path_name(path);
        benchmark::RegisterBenchmark(("BM_TransformFast/" + name).c_str(),
                                     [path](benchmark::State& state) { BM_TransformFast(state, path); });
        benchmark::RegisterBenchmark(("BM_EvaluatedBlockFast/" + name).c_str(), [path](benchmark::State& state) {
            evaluated_blocks(state, kPipelineFast, path);
        });
        benchmark::RegisterBenchmark(("BM_EvaluatedRunsFast/" + name).c_str(),
                                     [path](benchmark::State& state) { evaluated_runs(state, path); });
    }
}

}  // namespace

int main(int argc, char** argv)
{
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
