/*
 * Keeps one status line current in place on a terminal: drawing rewrites it from the counts in the
 * struct, and erasing clears it so that other output starts at the left edge. Callers change the
 * counts, then draw; nothing here locks, so threads must take turns.
 */
#include "batch/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>


namespace {

// "m:ss", or "h:mm:ss" from an hour on.
void format_duration(double seconds, char* text, std::size_t size)
{
    // Rounding comes before the split, so 59.6 gives "1:00" and not "0:60".
    const long total = seconds < 0 ? 0 : static_cast<long>(seconds + 0.5);
    if (total >= 3600) {
        std::snprintf(text, size, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    } else {
        std::snprintf(text, size, "%ld:%02ld", total / 60, total % 60);
    }
}

}  // namespace

Progress progress_start(std::FILE* out, std::size_t total)
{
    return Progress{out, total, 0, 0, std::chrono::steady_clock::now(), false};
}

void progress_draw(Progress* p)
{
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - p->start).count();
    char spent[32];
    format_duration(elapsed, spent, sizeof spent);
    char left[48] = "time left unknown";
    // The average time per finished pair is applied to the rest: 12 of 120 in 8 seconds leave 108
    // * 8 / 12 = 72, shown as "1:12".
    if (p->done > 0) {
        char duration[32];
        format_duration(elapsed / static_cast<double>(p->done) * static_cast<double>(p->total - p->done),
                        duration, sizeof duration);
        std::snprintf(left, sizeof left, "about %s left", duration);
    }
    char line[256];
    int length = std::snprintf(line, sizeof line, "spectcmp-batch: %zu/%zu done, %zu failed, %s elapsed, %s", p->done,
                               p->total, p->failed, spent, left);
    // A line wider than the terminal would wrap, and could not be erased.
    winsize size{};
    if (ioctl(fileno(p->out), TIOCGWINSZ, &size) == 0 && size.ws_col > 1 && length >= size.ws_col) {
        length = size.ws_col - 1;
    }
    std::fprintf(p->out, "\r\033[K%.*s", length, line);
    // No newline ends the line, so unflushed text could stay in the buffer.
    std::fflush(p->out);
    p->shown = true;
}

void progress_erase(Progress* p)
{
    if (p->shown) {
        std::fputs("\r\033[K", p->out);
        std::fflush(p->out);
        p->shown = false;
    }
}
