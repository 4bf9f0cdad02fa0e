#ifndef SPECTCMP_TOOL_PRINT_SINK_H
#define SPECTCMP_TOOL_PRINT_SINK_H

#include <cstdio>

#include "tool/events.h"

// A sink that prints every event as spectcmp's line to `out`.
EventSink print_sink(std::FILE* out);

// Prints one event as its line.
void print_event(std::FILE* out, const AttemptEvent& event);

// Prints a run of windows' score lines. They are kept in a buffer of the
// thread's and written in large pieces: at the latest when print_event
// prints the next line (every attempt ends with one), so the lines of each
// stream keep their order.
void print_scores(std::FILE* out, const ScoreRun& run);

// The same lines through the stream's own buffer, as print_event writes
// its lines: for a stream that takes every line of its file, so that the
// file is written in pieces of the buffer's size, one after the other, and
// nothing is held outside the stream when it is closed.
void print_scores_buffered(std::FILE* out, const ScoreRun& run);

#endif
