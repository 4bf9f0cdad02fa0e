/*
 * Takes a file's blocks into its window and gives each a score or a mask of bins. The transform's
 * pipeline picks the route: the fast form gets the whole run of blocks at once, the reference form
 * goes through them one by one here. Counts must run on from call to call, since they pick the
 * slot that each block replaces.
 */
#include "tool/window.h"

#include <cstdint>
#include <cstdlib>

#include "numeric/dft.h"
#include "tool/window_fast.h"

namespace {

int reference_take_block(FileWindow* w, const short block[kBlockValues], std::int64_t count)
{
    // Block 33 goes to slot 1, over block 1.
    const int slot = static_cast<int>(count % kDepth);
    for (int k = 0; k < kBlockValues; ++k) {
        // The samples are real, and the last transform left its output here.
        w->imag[k] = 0;
        w->history[slot][k] = block[k];
    }
    // Without scratch memory the transform leaves the slot as it is; the
    // comparison goes on with the sample values.
    DFT(1, kBlockValues, w->history[slot], w->imag);
    // Block 31 fills the last slot but still gives -1; the first score, at block 32, covers blocks
    // 1 to 32.
    if (count < kDepth) {
        return -1;
    }
    window_mean(w->history, w->mean);
    return window_score(w->mean);
}

}  // namespace

WindowTransform window_transform(Pipeline pipeline)
{
    WindowTransform transform{pipeline, nullptr, nullptr, vector_path_active(), 1.0};
    if (pipeline == kPipelineFast) {
        const FastTables* tables = fast_tables();
        if (tables != nullptr) {
            transform.plan = &tables->plan;
            transform.certifier = &tables->certifier;
        } else {
            // Later calls choose their route by this field, so the null plan is never read.
            transform.pipeline = kPipelineReference;
        }
    }
    return transform;
}

int window_take_block(FileWindow* w, const WindowTransform& transform, const short block[kBlockValues],
                      std::int64_t count)
{
    int score = -1;
    window_take_blocks(w, transform, block, 1, count, &score);
    return score;
}

void window_take_blocks_bins(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                             std::int64_t count, std::uint32_t* bins)
{
    if (transform.pipeline == kPipelineFast) {
        fast_take_blocks_bins(w, transform, blocks, n, count, bins);
        return;
    }
    for (int i = 0; i < n; ++i) {
        // A negative score means the mean was not rebuilt for this block, so it is read only after
        // the call returns a real score.
        bins[i] = reference_take_block(w, blocks + i * kBlockValues, count + i) < 0 ? 0 : window_bins(w->mean);
    }
}

void window_take_blocks(FileWindow* w, const WindowTransform& transform, const short* blocks, int n,
                        std::int64_t count, int* scores)
{
    if (transform.pipeline == kPipelineFast) {
        fast_take_blocks(w, transform, blocks, n, count, scores);
        return;
    }
    for (int i = 0; i < n; ++i) {
        scores[i] = reference_take_block(w, blocks + i * kBlockValues, count + i);
    }
}
