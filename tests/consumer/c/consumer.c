/* A C program built with `pkg-config --cflags --libs spectcmp`:
 *   consumer REFERENCE OUTPUT
 * compares the files at margin 12, then the reference with itself from a
 * buffer, and prints the lines spectcmp would print but the scores. */
#include <spectcmp.h>
#include <stdio.h>
#include <string.h>

static void print_line(void* user_data, const spectcmp_event* event)
{
    char line[4096];
    (void)user_data;
    if (event->kind != SPECTCMP_EVENT_SCORES) {
        spectcmp_event_line(event, line, sizeof line);
        fputs(line, stdout);
    }
}

int main(int argc, char** argv)
{
    spectcmp_input a = {NULL, NULL, 0, 0};
    spectcmp_input b = {NULL, NULL, 0, 0};
    spectcmp_result result;
    static int16_t values[40 * 32];
    int i;
    int code;

    if (argc != 3) {
        fprintf(stderr, "usage: consumer REFERENCE OUTPUT\n");
        return 2;
    }
    a.path = argv[1];
    b.path = argv[2];
    code = spectcmp_compare(12, &a, &b, print_line, NULL, &result);
    if (code != SPECTCMP_OK) {
        fprintf(stderr, "consumer: %s: %s\n", spectcmp_code_text(code), result.error_text);
        return 2;
    }
    printf("outcome: %s, status %d, drop %d, max_diff at drop 0: %d\n", spectcmp_outcome_name(result.outcome),
           result.status, result.drop, result.max_diff[0]);

    for (i = 0; i < 40; ++i) {
        values[i * 32] = 6400;
    }
    code = spectcmp_compare_buffers(0, values, 40 * 32, 1, values, 40 * 32, 1, &result);
    printf("buffers: %s, library %s\n", code == SPECTCMP_OK ? result.verdict : spectcmp_code_text(code),
           spectcmp_version());
    return 0;
}
