#ifndef SPECTCMP_TOOL_PIPELINE_H
#define SPECTCMP_TOOL_PIPELINE_H

// The two forms of the comparison. Both print the same bytes for every
// input; the reference form is the plain one the fast form is checked
// against.
enum Pipeline {
    // The transform from a precomputed plan, running window sums, bulk reads.
    kPipelineFast,
    // Every block through DFT itself, every window's mean rebuilt from all
    // 32 slots, one 32-value request to libsndfile per block.
    kPipelineReference,
};

#endif
