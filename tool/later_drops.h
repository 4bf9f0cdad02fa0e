#ifndef SPECTCMP_TOOL_LATER_DROPS_H
#define SPECTCMP_TOOL_LATER_DROPS_H

// Drops 1 to 9 against a file B of one channel, compared in one pass over
// both files. Drop d compares file A's blocks with file B's stream from its
// value d on: file A's windows are the same at every drop, and drop d's
// blocks of file B are the one stream read at offset d. So one pass reads
// both files once, scores file A's windows once, and scores file B's at
// nine offsets side by side, each drop ending where its own attempt would
// (the window that exceeds the margin, file A's end, or file B's). Every
// drop's scores are recorded (one byte a window, into unlinked temporary
// files, so that memory stays the same whatever the length), and each drop
// is then reported from the record, in turn, with every event its own
// attempt would report.

#include "tool/attempt.h"
#include "tool/events.h"
#include "tool/input.h"

struct LaterDrops;

// Compares drops 1 to 9 of the fast form in one pass, reporting nothing.
// Null when it cannot (a read failed, a stop was requested, no temporary
// file could be made): the drops are then compared one at a time, which
// reports a read error where it comes.
// With a length tolerance in `checks`, a drop whose file B runs out within
// it ends as its attempt does then, as at file A's end.
LaterDrops* compare_later_drops(const Input& a, const Input& b, int margin, const StopRequest* stop,
                                const PairChecks* checks = nullptr);

// Reports drop `drop` (1 to 9) as its own attempt would have, from the
// record, and gives its result; `stopped` when a stop request comes first.
AttemptResult report_later_drop(LaterDrops* drops, int drop, const EventSink& sink, const StopRequest* stop);

void release_later_drops(LaterDrops* drops);

#endif
