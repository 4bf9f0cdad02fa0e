#ifndef SPECTCMP_TOOL_WINDOW_FAST_H
#define SPECTCMP_TOOL_WINDOW_FAST_H

// The fast form of window_take_blocks (see window.h), on transform.path.

#include <cstdint>

#include "tool/window.h"

void fast_take_blocks(FileWindow* window, const WindowTransform& transform, const short* blocks, int n,
                      std::int64_t count, int* scores);

#endif
