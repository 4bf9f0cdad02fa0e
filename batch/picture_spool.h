#ifndef SPECTCMP_BATCH_PICTURE_SPOOL_H
#define SPECTCMP_BATCH_PICTURE_SPOOL_H

// The pictures of a run's failing pairs (CaseResult's plot_svg, around_svg,
// shares_svg, means_svg and levels_svg: tens to hundreds of kilobytes a
// pair), moved
// into an unnamed file as each pair ends, so that a run's memory does not
// grow with its failures: what stays in memory is what the lines, JUnit,
// JSON and the page's table need. The page and the results for a merge take
// the pictures back one pair at a time. The file has no name (O_TMPFILE, or
// a name removed at once), so nothing of it outlives the run.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "batch/case_result.h"

class PictureSpool {
public:
    PictureSpool() = default;
    ~PictureSpool();
    PictureSpool(const PictureSpool&) = delete;
    PictureSpool& operator=(const PictureSpool&) = delete;

    // Makes the file in the folder `dir`, for the results 0 .. slots - 1.
    // False when it cannot be made: the pictures then stay in memory.
    bool open(const std::string& dir, std::size_t slots);

    // Moves the pictures of `r`, the result in `slot`, into the file; safe
    // to call from several threads at once, each for its own slot. When the
    // file cannot take them (a full disk) they stay in `r`.
    void put(std::size_t slot, CaseResult* r);

    // Whether the pictures of `slot` are in the file.
    bool holds(std::size_t slot) const;

    // Puts the pictures of `slot` back into `r`. False, with `error` saying
    // why, when they cannot be read.
    bool take_back(std::size_t slot, CaseResult* r, std::string* error) const;

private:
    struct Place {
        std::uint64_t offset = 0;
        std::uint32_t sizes[kPictures] = {};
        bool held = false;
    };

    int fd_ = -1;
    std::mutex lock_;          // the end of the file
    std::uint64_t end_ = 0;
    std::vector<Place> places_;  // one per slot, each written by its own pair's thread
};

// The result `r` of `slot` with its pictures, from `spool` when it holds
// them (into `copy`, which is returned), else `r` itself. False, with
// `error` saying why, when they cannot be read.
bool with_pictures(const PictureSpool* spool, std::size_t slot, const CaseResult& r, CaseResult* copy,
                   const CaseResult** shown, std::string* error);

#endif
