#ifndef SPECTCMP_PLOT_SOUND_INFO_H
#define SPECTCMP_PLOT_SOUND_INFO_H

#include <string>

#include "plot/run_plot.h"

// Takes the sample rate, the channel count and the length of the sound
// file at `path` (file A of the run) through libsndfile into `setup`. On
// failure returns false and says why in `error`, with libsndfile's words.
bool read_sound_info(const char* path, PlotSetup* setup, std::string* error);

#endif
