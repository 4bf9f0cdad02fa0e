/*
 * Opens file A through libsndfile just long enough to copy its rate, channel count and length into
 * the plot's setup, which is written only on success.
 */
#include "plot/sound_info.h"

#include <sndfile.h>

bool read_sound_info(const char* path, PlotSetup* setup, std::string* error)
{
    // libsndfile wants the format field zero when it opens a file for reading.
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (file == nullptr) {
        *error = sf_strerror(nullptr);
        return false;
    }
    sf_close(file);
    if (info.samplerate <= 0 || info.channels <= 0) {
        *error = "no sample rate or channel count";
        return false;
    }
    setup->rate = info.samplerate;
    setup->channels = info.channels;
    // A stream libsndfile cannot measure reports no length, or a huge one.
    const sf_count_t longest = (sf_count_t{1} << 48) / info.channels;
    // Comparing frames with the divided limit keeps the product from overflowing.
    setup->a_values = info.frames > 0 && info.frames < longest ? info.frames * info.channels : -1;
    return true;
}
