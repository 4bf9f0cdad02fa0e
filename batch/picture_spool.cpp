/*
 * Moves the pictures of results into one file and reads them back by slot. put() reserves a range
 * at the file's end under the lock, writes it unlocked, and marks the slot held only once
 * everything is written; take_back() walks the same range in the same order. open() comes first,
 * as it sizes the table in which each thread then fills its own slot. Reads and writes name their
 * offsets, so threads share no file position.
 */
#include "batch/picture_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool write_at(int fd, const char* data, std::size_t size, std::uint64_t offset)
{
    // pwrite may take only part of the data, so the rest is offered again from where it stopped.
    while (size > 0) {
        const ssize_t put = pwrite(fd, data, size, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        data += put;
        size -= static_cast<std::size_t>(put);
        offset += static_cast<std::uint64_t>(put);
    }
    return true;
}

bool read_at(int fd, char* data, std::size_t size, std::uint64_t offset)
{
    while (size > 0) {
        const ssize_t got = pread(fd, data, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got == 0) {
                // At the end of the file pread returns 0 without setting errno, which take_back()
                // turns into its message.
                errno = EIO;  // cut short
            }
            return false;
        }
        data += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

}  // namespace

PictureSpool::~PictureSpool()
{
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool PictureSpool::open(const std::string& dir, std::size_t slots)
{
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // No unnamed files here: a name of its own, removed at once.
        std::string name = dir + "/.pictures-XXXXXX";
        fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0) {
            // mkostemp has put the real name into `name`. The open descriptor keeps the file
            // usable after the name is gone.
            unlink(name.c_str());
        }
    }
    if (fd < 0) {
        return false;
    }
    fd_ = fd;
    places_.assign(slots, Place{});
    return true;
}

void PictureSpool::put(std::size_t slot, CaseResult* r)
{
    if (fd_ < 0 || slot >= places_.size()) {
        return;
    }
    // Filled locally and stored last, so an early return leaves the slot not held and the strings
    // whole.
    Place place;
    std::uint64_t total = 0;
    for (int k = 0; k < kPictures; ++k) {
        const std::size_t size = pictures_of(r)[k]->size();
        if (size > UINT32_MAX) {
            return;  // kept in memory
        }
        place.sizes[k] = static_cast<std::uint32_t>(size);
        total += size;
    }
    if (total == 0) {
        return;
    }
    {
        // With end_ at 1000 and a total of 300, this result gets bytes 1000 to 1299 and the next
        // starts at 1300. Threads then write to separate ranges without waiting for each other.
        const std::lock_guard<std::mutex> hold(lock_);
        place.offset = end_;
        end_ += total;
    }
    std::uint64_t at = place.offset;
    for (int k = 0; k < kPictures; ++k) {
        const std::string& picture = *pictures_of(r)[k];
        if (!write_at(fd_, picture.data(), picture.size(), at)) {
            return;  // a full disk: they stay in memory
        }
        at += picture.size();
    }
    // Emptied only after all the writes succeeded. Swapping with a new string gives the memory
    // back, where clear() could keep the capacity.
    for (int k = 0; k < kPictures; ++k) {
        std::string().swap(*pictures_of(r)[k]);
    }
    place.held = true;
    places_[slot] = place;
}

bool PictureSpool::holds(std::size_t slot) const { return slot < places_.size() && places_[slot].held; }

bool PictureSpool::take_back(std::size_t slot, CaseResult* r, std::string* error) const
{
    if (!holds(slot)) {
        return true;
    }
    const Place& place = places_[slot];
    std::uint64_t at = place.offset;
    for (int k = 0; k < kPictures; ++k) {
        std::string* picture = pictures_of(r)[k];
        picture->assign(place.sizes[k], '\0');
        // An empty picture has size 0, for which read_at() reads nothing and succeeds.
        if (!read_at(fd_, &(*picture)[0], picture->size(), at)) {
            *error = std::string("cannot read a pair's pictures back: ") + std::strerror(errno);
            return false;
        }
        at += place.sizes[k];
    }
    return true;
}

// Fills `copy` and not `r`, so the results stay small in memory. `shown` points at one of the two,
// so both must outlive its use.
bool with_pictures(const PictureSpool* spool, std::size_t slot, const CaseResult& r, CaseResult* copy,
                   const CaseResult** shown, std::string* error)
{
    *shown = &r;
    // Only an explained pair, or one whose level comparison failed, has
    // pictures (a pair not run, whose thread may have been left running,
    // is never looked up).
    if (spool == nullptr || !(is_explained(r) || levels_failed(r)) || !spool->holds(slot)) {
        return true;
    }
    *copy = r;
    *shown = copy;
    return spool->take_back(slot, copy, error);
}
