/*
 * spectcmp: the comparison of two sound files' frequency content within a
 * margin, as a C library. Usable from C (C99 and later) and C++.
 *
 * Every call makes exactly the comparison the spectcmp program makes: both
 * inputs read as 16-bit values in blocks of 32, each block a 32-bin
 * spectrum, each window of 32 spectra scored, attempts with 0 to 9 leading
 * values of input B skipped until one stays within the margin. An input is
 * a sound file (anything libsndfile opens) or a buffer of interleaved
 * 16-bit values in memory; a buffer is compared exactly as a file holding
 * those values would be, on any channel count (so on two or more channels
 * the one-value skips of input B skip nothing, as they do for a file).
 *
 * The calls are safe from many threads at once, keep no state between
 * calls, and never write to standard output or standard error. See
 * spectcmp-api(3).
 *
 * Link with `pkg-config --cflags --libs spectcmp`, or in CMake with
 * find_package(spectcmp) and the target spectcmp::spectcmp.
 */
#ifndef SPECTCMP_H
#define SPECTCMP_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define SPECTCMP_API __attribute__((visibility("default")))
#else
#define SPECTCMP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define SPECTCMP_VERSION_MAJOR 1
#define SPECTCMP_VERSION_MINOR 3
#define SPECTCMP_VERSION_PATCH 0
/* The header's version as one number, MAJOR * 10000 + MINOR * 100 + PATCH
 * (10300 for 1.3.0), for #if; spectcmp_version_number() gives the
 * library's, which may be newer than the header a program was built with. */
#define SPECTCMP_VERSION_NUMBER \
    (SPECTCMP_VERSION_MAJOR * 10000 + SPECTCMP_VERSION_MINOR * 100 + SPECTCMP_VERSION_PATCH)

/* Attempts: drops 0 to 9. */
#define SPECTCMP_ATTEMPTS 10
/* The largest channel count of a buffer (libsndfile's limit). */
#define SPECTCMP_MAX_CHANNELS 1024
/* The room of a result's texts, with the terminating null; longer texts are cut. */
#define SPECTCMP_TEXT_SIZE 4352

/*
 * What a call returns. SPECTCMP_OK when the comparison ran, whatever its
 * outcome; a negative code when it could not be made (the result then says
 * why in `error_text`, with `status` 2).
 */
enum spectcmp_code {
    SPECTCMP_OK = 0,
    SPECTCMP_ERROR_NULL = -1,       /* result or an input is NULL, or a buffer's values are
                                       NULL with a length above 0 */
    SPECTCMP_ERROR_CHANNELS = -2,   /* a buffer's channel count is below 1 or above 1024 */
    SPECTCMP_ERROR_FRAMES = -3,     /* a buffer's length is not a whole number of frames */
    SPECTCMP_ERROR_SYSTEM = -4,     /* the library ran out of memory */
    SPECTCMP_ERROR_REENTRANT = -5,  /* called from an event callback of a comparison that
                                       runs on the same thread */
    SPECTCMP_ERROR_OPTIONS = -6,    /* (1.1) options that cannot be applied: a length tolerance
                                       that is not 0 to 1e9 seconds, a negative rate, a check
                                       asked of a buffer without its rate, or fields this
                                       library does not know set (of the options, or from
                                       1.2 of a spectcmp_sound; a sample type it does not
                                       know; from 1.3 a level setting out of its range, or
                                       the level comparison asked of another entry point
                                       than spectcmp_run) */
    SPECTCMP_ERROR_SIZE = -7        /* (1.1) a result, options or (1.2) sound size below the
                                       smallest layout this library knows */
};

/* How the comparison ended, as spectcmp's last line says it. */
typedef enum spectcmp_outcome {
    SPECTCMP_PASSED = 0,         /* "passed on drop D": an attempt stayed within the margin */
    SPECTCMP_FAILED = 1,         /* "failed": all ten attempts exceeded the margin */
    SPECTCMP_FAILED_LENGTH = 2,  /* "failed (length)": input B ran out before input A */
    SPECTCMP_OPEN_ERROR = 3,     /* input A or B could not be opened */
    SPECTCMP_READ_ERROR = 4,     /* a read on input A or B failed */
    SPECTCMP_MISMATCHED = 5      /* (1.1) a check of spectcmp_options failed, before any
                                    attempt: "mismatched: sample rates differ: ..." */
} spectcmp_outcome;

/* One input: a sound file when `path` is not NULL (the other fields are
 * then not looked at), else a buffer of `length` interleaved values of
 * `channels` channels (`values` may be NULL when `length` is 0). */
typedef struct spectcmp_input {
    const char* path;       /* a sound file; "-" is standard input */
    const int16_t* values;  /* the buffer: frame after frame, channel after channel */
    size_t length;          /* values in the buffer, all channels together */
    int channels;           /* 1 to SPECTCMP_MAX_CHANNELS */
} spectcmp_input;

/* What libsndfile said of an input when it was opened. */
typedef struct spectcmp_input_info {
    int opened;       /* 1 when some attempt opened it; the rest is 0 otherwise */
    int format;       /* libsndfile's SF_INFO format; 0 for a buffer */
    int sample_rate;  /* 0 for a buffer */
    int channels;
    int64_t frames;
} spectcmp_input_info;

/*
 * (1.3) What went wrong in the level comparison, named: its kind, as
 * spectcmp's "levels: failed: SUMMARY" line names it. The words are
 * spectcmp_levels_result's kind_name.
 */
typedef enum spectcmp_levels_kind {
    SPECTCMP_LEVELS_PASSED = 0,       /* "passed" */
    SPECTCMP_LEVELS_MISMATCHED = 1,   /* "mismatched": channel counts or sample rates differ */
    SPECTCMP_LEVELS_UNREADABLE = 2,   /* "unreadable": an input cannot be opened or read */
    SPECTCMP_LEVELS_EMPTY = 3,        /* "empty": one input has frames, the other none */
    SPECTCMP_LEVELS_DRIFT = 4,        /* "drift": the delay moves along the file */
    SPECTCMP_LEVELS_SWAPPED = 5,      /* "swapped channels": B's channels in another order */
    SPECTCMP_LEVELS_POLARITY = 6,     /* "polarity": a channel of B inverted */
    SPECTCMP_LEVELS_DELAY = 7,        /* "delay": the delay beyond the delay tolerance */
    SPECTCMP_LEVELS_GAIN = 8,         /* "gain": B quieter or louder throughout */
    SPECTCMP_LEVELS_LACKS_ABOVE = 9,  /* "low-pass": B lacks content above a frequency */
    SPECTCMP_LEVELS_LACKS_BELOW = 10, /* "high-pass": B lacks content below a frequency */
    SPECTCMP_LEVELS_TONE = 11,        /* "tone": an added tone */
    SPECTCMP_LEVELS_DROPOUT = 12,     /* "dropout": B silent for a while */
    SPECTCMP_LEVELS_NOISE = 13,       /* "noise": added noise where A is quiet */
    SPECTCMP_LEVELS_DISTORTION = 14,  /* "distortion": added content above A's bands where A is loud */
    SPECTCMP_LEVELS_DIFFERENCE = 15   /* "difference": differs, in no pattern named above */
} spectcmp_levels_kind;

/* (1.3) The level comparison's facts, as spectcmp --levels prints them. */
typedef struct spectcmp_levels_result {
    int ran;                    /* 1 when the options asked for it; the rest is 0 otherwise */
    int passed;                 /* 1 when it passed */
    int kind;                   /* a spectcmp_levels_kind */
    char kind_name[32];         /* its word: "passed", "gain", "tone", ... */
    char summary[1024];         /* the verdict's words, "" when passed: "B quieter by 6.02 dB in every band" */
    int rate;                   /* the inputs' sample rate */
    int channels;
    int64_t delay_frames;       /* B's delay against A: B[n + delay] is A[n] */
    double delay_ms;
    double gain_db;             /* the median of B - A over the counted cells */
    double difference_db;       /* the largest difference that holds 20 ms in one band and channel (signed) */
    double difference_hz;       /* ... its band's centre */
    int difference_channel;     /* ... its channel, from 1 */
    double difference_seconds;  /* ... its time in input A */
    double share_over;          /* the share of windows with a cell beyond the tolerance, 0 to 1 */
} spectcmp_levels_result;

/*
 * The whole comparison.
 *
 * How the result grows. Programs built against an older header pass a
 * result of the older size, so within soname 1 nothing of this struct ever
 * moves or changes its type, and no call ever writes more than the 1.0
 * layout into it: spectcmp_compare() and its short forms fill exactly the
 * fields below up to `verdict`, now and in every later 1.x. Fields added in a later 1.x
 * are appended after `verdict` and reach a caller only through an entry
 * point that takes the caller's sizeof(spectcmp_result) and writes no more
 * than that many bytes, spectcmp_run() from 1.2 on (the fields a caller's header does not know are
 * left out; those a library does not know stay 0 and its
 * spectcmp_version_number() says which it has; 1.3 added `levels`). A change that cannot be
 * made that way gets a new soname, libspectcmp.so.2.
 */
typedef struct spectcmp_result {
    spectcmp_outcome outcome;
    int status;    /* the exit status spectcmp gives: 0 passed, 1 anything else
                      (2 when the call returned an error code) */
    int drop;      /* the drop of the attempt that decided: the passing one, or the last made */
    int margin;    /* the margin compared with */
    int attempts;  /* attempts made, 1 to 10 (0 when the call returned an error code, and for
                      SPECTCMP_MISMATCHED: no attempt was made) */
    /* Per attempt, index = drop; -1 for attempts not made. */
    int max_diff[SPECTCMP_ATTEMPTS];             /* the largest score difference it saw */
    int64_t exceeded_block[SPECTCMP_ATTEMPTS];   /* the block at which max_diff first exceeded
                                                    the margin; -1 when it never did */
    int64_t windows[SPECTCMP_ATTEMPTS];          /* the windows it scored */
    spectcmp_input_info info_a;
    spectcmp_input_info info_b;
    int error_input;   /* the input an open or read error names: 'A' or 'B'; 0 otherwise */
    char error_text[SPECTCMP_TEXT_SIZE];  /* an open or read error: libsndfile's reason
                                             ("System error : No such file or directory.");
                                             after an error code: what was wrong; else "" */
    char verdict[SPECTCMP_TEXT_SIZE];     /* spectcmp's last line, without line breaks:
                                             "passed on drop 0", "failed", "failed (length)",
                                             "ERROR : failed Not able to open ...",
                                             "mismatched: ..." */
    /* (1.3) The level comparison, when the options ask for it
       (spectcmp_run() only); see spectcmp_levels_result. */
    spectcmp_levels_result levels;
} spectcmp_result;

/*
 * (1.1) The checks the score cannot make, as spectcmp --strict and
 * --length-tolerance make them, for spectcmp_compare_with(): they look at
 * what libsndfile says of both inputs before any attempt, and the first
 * that fails ends the comparison as SPECTCMP_MISMATCHED. Start from
 * SPECTCMP_OPTIONS_INIT (or memset it to 0 and set `size`): 0 in every
 * other field is the default, no check.
 *
 * How the options grow: fields are appended, each with 0 as its default,
 * and `size` tells the library how many bytes the caller's struct has. A
 * library reads its own fields from them; a caller's fields beyond those
 * must be 0 (else SPECTCMP_ERROR_OPTIONS: an option this library cannot
 * make is never dropped silently).
 */
typedef struct spectcmp_options {
    size_t size;              /* sizeof(spectcmp_options), as the caller's header has it */
    int strict;               /* not 0: the sample rates and the channel counts must match */
    int check_length;         /* not 0: input B's length must be within length_tolerance of A's */
    double length_tolerance;  /* seconds, 0 to 1e9, taken to the nanosecond */
    int rate_a;               /* the sample rate of a buffer A, and of a buffer B, for the */
    int rate_b;               /* checks (a buffer has none of its own); a file's own is used */
    /* (1.3) The level comparison, spectcmp_run() only (spectcmp --levels DB):
       band levels per channel, aligned, in dB; see spectcmp(1). A buffer
       needs its rate (rate_a, rate_b); its values are read at full scale
       (an int16 value v as v / 32768). A field left 0 takes its default. */
    int levels;               /* not 0: compare the band levels, within levels_tolerance_db */
    int levels_alone;         /* not 0: the level comparison alone (spectcmp --levels DB A B):
                                 no score, the margin is not looked at */
    double levels_tolerance_db;  /* the local difference's tolerance, 0 to 200 dB */
    double gain_tolerance_db; /* the gain's, 0 to 200 dB; 0: 1.5 dB (for none, give 0.001:
                                 the gain is a median in 0.01 dB steps) */
    double max_delay_s;       /* B's delay is searched within this, 0 to 10 s; 0: 0.5 s */
    int check_delay;          /* not 0: a delay beyond delay_tolerance_s fails */
    double delay_tolerance_s; /* seconds, 0 or more */
    double band_limit_hz;     /* the highest band's centre, above 0; 0: 12500 Hz */
    double levels_floor_dbfs; /* cells below this do not count, -200 to 0; 0: -70 dBFS */
    double levels_range_db;   /* ... nor below the window's loudest band less this, up to 200;
                                 0: 30 dB */
} spectcmp_options;

#define SPECTCMP_OPTIONS_INIT {sizeof(spectcmp_options), 0, 0, 0.0, 0, 0, 0, 0, 0.0, 0.0, 0.0, 0, 0.0, 0.0, 0.0, 0.0}

/*
 * (1.1) Why a comparison did not pass, and how badly: what spectcmp --explain
 * prints (see spectcmp(1) and spectcmp-api(3)). How badly: the smallest
 * margin at which the comparison would pass, and on which drop. Where: on
 * the attempt that passes at that margin (drop 0 when none does), compared
 * to its end, the first window over the comparison's margin and the spans
 * of such windows. What: how often each bin counted in each input over
 * that attempt's windows, the frequencies the bins stand for, both inputs'
 * bin means at the first window over the margin, and a summary in words.
 *
 * How it grows: fields are appended at its end, and spectcmp_explain()
 * writes no more than the caller's explanation_size bytes of it (a caller
 * built against an older header passes its own, smaller size and gets the
 * fields it knows); spectcmp_explanation_size() gives the library's size.
 */
#define SPECTCMP_BINS 32
#define SPECTCMP_FOLDED_BINS 17      /* bins j and 32 - j together: 0, 1/31, ..., 15/17, 16 */
#define SPECTCMP_KEPT_SPANS 100      /* spans kept; all are counted */
#define SPECTCMP_NO_MARGIN 33        /* smallest_margin when no margin from -1 to 32 passes */

/* Consecutive windows over the margin: those of blocks first_block to
 * last_block, from from_seconds to to_seconds of input A (-1 when input
 * A's rate is not known: a buffer). */
typedef struct spectcmp_span {
    int64_t first_block;
    int64_t last_block;
    double from_seconds;
    double to_seconds;
} spectcmp_span;

typedef struct spectcmp_explanation {
    int explained;          /* 1 when the comparison did not pass and the rest holds; else 0 */
    int margin;             /* the comparison's margin */
    /* How badly. */
    int smallest_margin;    /* the smallest margin that passes, -1 to 32, or SPECTCMP_NO_MARGIN */
    int smallest_drop;      /* the drop that passes there, or -1 */
    int passes_above;       /* 1 when every margin from smallest_margin to 32 passes */
    int length_after_scores; /* 1 when the run ended "failed (length)" after earlier drops
                                failed on the scores: their failure is the cause */
    /* Where: attempt `drop`, compared to its end. */
    int drop;
    int compared;           /* both inputs were opened: what follows holds */
    int64_t windows;
    int max_diff;           /* its largest score difference, to its end */
    int64_t first_block;    /* the first window over the margin, or -1 */
    double first_seconds;   /* where in input A that block starts, or -1 */
    int first_score_a;
    int first_score_b;
    int64_t spans;          /* runs of windows over the margin */
    int64_t over_windows;   /* windows over the margin in all */
    double over_seconds;    /* and their length in input A (0 when its rate is not known) */
    int kept_spans;         /* the first of them, in span[] */
    spectcmp_span span[SPECTCMP_KEPT_SPANS];
    /* What: the bins, named by input A's rate and channel count. */
    int rate;               /* input A's sample rate; 0 for a buffer */
    int channels;
    int per_channel;        /* 1 when the channel count divides 32: bins name the channels'
                               frequencies (and mix the channels); 0: the interleaved stream's */
    double bin_hz[SPECTCMP_BINS];   /* the frequency bin j stands for (a fraction of the rate
                                       when rate is 0) */
    int64_t counted_a[SPECTCMP_BINS];  /* windows of the attempt in which bin j counted in A */
    int64_t counted_b[SPECTCMP_BINS];
    int64_t folded_a[SPECTCMP_FOLDED_BINS];  /* ... in which bin j or 32 - j counted */
    int64_t folded_b[SPECTCMP_FOLDED_BINS];
    char folded_name[SPECTCMP_FOLDED_BINS][48];  /* "6/26 (8.3 kHz)", "13/19 (L-R, 8.3 kHz)" */
    int has_means;          /* 1 when the means below hold */
    double mean_a[SPECTCMP_BINS];   /* both inputs' bin means at the first window over the margin */
    double mean_b[SPECTCMP_BINS];
    char severity[256];     /* "passes at >= 21 (drop 0)", "passes at no margin: REASON" */
    char summary[1024];     /* "bins 6-15 (8.3-20.7 kHz) counted in A in 62% of windows, in B in 3%" */
    char cause[512];        /* the words for length_after_scores, or "" */
} spectcmp_explanation;

/* The events of a comparison, as they happen: all but SPECTCMP_EVENT_OPENED
 * are one line of spectcmp's output. */
typedef enum spectcmp_event_kind {
    SPECTCMP_EVENT_CHECKING = 0,    /* an attempt starts at `drop`, with `margin` */
    SPECTCMP_EVENT_OPENED = 1,      /* both inputs are open (no line) */
    SPECTCMP_EVENT_SCORES = 2,      /* one window: `score_a`, `score_b` at block `block` */
    SPECTCMP_EVENT_EXCEEDED = 3,    /* `max_diff` exceeded the margin at block `block` */
    SPECTCMP_EVENT_CLOSING = 4,     /* input A ran out; `max_diff` is the attempt's largest */
    SPECTCMP_EVENT_LENGTH = 5,      /* input B ran out before input A */
    SPECTCMP_EVENT_OPEN_ERROR = 6,  /* `path` could not be opened: `reason` */
    SPECTCMP_EVENT_READ_ERROR = 7,  /* a read on `path` failed: `reason` */
    SPECTCMP_EVENT_PASSED = 8,      /* the verdict: passed at `drop` */
    SPECTCMP_EVENT_FAILED = 9,      /* the verdict: no drop passed */
    SPECTCMP_EVENT_MISMATCHED = 10  /* (1.1) before any attempt, a check failed: `reason` says
                                       which ("sample rates differ: 44100 Hz and 48000 Hz") */
} spectcmp_event_kind;

typedef struct spectcmp_event {
    spectcmp_event_kind kind;
    int drop;
    int margin;
    int score_a;
    int score_b;
    int max_diff;
    int64_t block;
    const char* path;    /* a file's path, or "(buffer A)", "(buffer B)" */
    const char* reason;  /* libsndfile's text; for SPECTCMP_EVENT_MISMATCHED the check's */
} spectcmp_event;

/* Receives every event, on the calling thread, while the call runs; the
 * event and its texts live only for the callback. It must not call
 * spectcmp_compare itself (that returns SPECTCMP_ERROR_REENTRANT). */
typedef void (*spectcmp_event_callback)(void* user_data, const spectcmp_event* event);

/* The library's version, "1.3.0". */
SPECTCMP_API const char* spectcmp_version(void);

/* The library's version as SPECTCMP_VERSION_NUMBER has it: 10300 for 1.3.0. */
SPECTCMP_API int spectcmp_version_number(void);

/* sizeof(spectcmp_result) as the library was built: bindings check it. */
SPECTCMP_API size_t spectcmp_result_size(void);

/*
 * Compares input A (the reference) with input B at `margin`, the way
 * `spectcmp MARGIN A B` does, and fills `result`. `callback` may be NULL.
 * Returns SPECTCMP_OK, or a negative spectcmp_code when the comparison
 * could not be made.
 */
SPECTCMP_API int spectcmp_compare(int margin, const spectcmp_input* a, const spectcmp_input* b,
                                  spectcmp_event_callback callback, void* user_data,
                                  spectcmp_result* result);

/*
 * (1.1) The same comparison with `options` (NULL: no check), into the
 * caller's result of `result_size` bytes (its sizeof(spectcmp_result)):
 * no more than that is written, and what this library does not fill of it
 * is 0. Returns SPECTCMP_OK, or a negative spectcmp_code; a result_size
 * below the 1.0 layout's gets SPECTCMP_ERROR_SIZE with nothing written.
 */
SPECTCMP_API int spectcmp_compare_with(int margin, const spectcmp_input* a, const spectcmp_input* b,
                                       const spectcmp_options* options, spectcmp_event_callback callback,
                                       void* user_data, spectcmp_result* result, size_t result_size);

/* Two sound files. */
SPECTCMP_API int spectcmp_compare_files(int margin, const char* path_a, const char* path_b,
                                        spectcmp_result* result);

/* Two buffers of interleaved values; lengths count values, not frames. */
SPECTCMP_API int spectcmp_compare_buffers(int margin, const int16_t* a, size_t length_a, int channels_a,
                                          const int16_t* b, size_t length_b, int channels_b,
                                          spectcmp_result* result);

/* sizeof(spectcmp_explanation) as the library was built. */
SPECTCMP_API size_t spectcmp_explanation_size(void);

/*
 * (1.1) spectcmp_compare(), and when the comparison does not pass, its
 * explanation, into the first explanation_size bytes of `explanation` (a
 * caller passes sizeof(spectcmp_explanation) of its header; what this
 * library does not fill of a larger one is 0). A comparison that passes
 * costs nothing more and gets `explained` 0. `explanation` may
 * be NULL (then it is spectcmp_compare()). Returns what spectcmp_compare()
 * returns; after an error code `explained` is 0.
 */
SPECTCMP_API int spectcmp_explain(int margin, const spectcmp_input* a, const spectcmp_input* b,
                                  spectcmp_event_callback callback, void* user_data, spectcmp_result* result,
                                  spectcmp_explanation* explanation, size_t explanation_size);

/*
 * (1.2) The whole comparison in one call: the checks of `options`, the
 * comparison and, when it does not pass, its explanation. Each input is
 * opened once for the call: a pipe, a FIFO or a socket is read once (its
 * copy serves every attempt and the explanation; one FIFO named as both
 * inputs is read once and compared with itself), a regular file may be
 * read again.
 *
 * An input is a spectcmp_sound: a sound file when `path` is not NULL, else
 * a buffer of `length` interleaved values of `channels` channels, of the
 * sample type `sample_type` says. 16-bit values are compared as they are;
 * float and double values at full scale (-1 to 1) are taken exactly as
 * spectcmp reads a float or double file: each value x becomes the 16-bit
 * value nearest to 32768 x (ties to even), clipped to -32768...32767, NaN
 * as 0.
 *
 * How it grows: as the options do. Fields are appended, each with 0 as its
 * default, `size` tells the library how many bytes the caller's struct
 * has, and a field beyond the library's that is not 0 is refused
 * (SPECTCMP_ERROR_OPTIONS); a later comparison, a later input and a later
 * result all come through this one entry point.
 */
typedef enum spectcmp_sample_type {
    SPECTCMP_INT16 = 0,    /* int16_t values */
    SPECTCMP_FLOAT32 = 1,  /* float values at full scale */
    SPECTCMP_FLOAT64 = 2   /* double values at full scale */
} spectcmp_sample_type;

typedef struct spectcmp_sound {
    size_t size;          /* sizeof(spectcmp_sound), as the caller's header has it */
    const char* path;     /* a sound file ("-" is standard input); NULL: a buffer */
    const void* values;   /* the buffer: frame after frame, channel after channel */
    size_t length;        /* values in the buffer, all channels together */
    int channels;         /* 1 to SPECTCMP_MAX_CHANNELS */
    int sample_type;      /* a spectcmp_sample_type: the values' type */
} spectcmp_sound;

#define SPECTCMP_SOUND_INIT {sizeof(spectcmp_sound), NULL, NULL, 0, 0, SPECTCMP_INT16}

/*
 * Compares input A (the reference) with input B at `margin` with the
 * checks of `options` (NULL: none), as spectcmp_compare_with() does, into
 * the caller's result of `result_size` bytes; and when the comparison does
 * not pass (and no check failed), explains it into the caller's
 * explanation of `explanation_size` bytes, as spectcmp_explain() does
 * (`explanation` may be NULL: no explanation is made). No more than the
 * caller's sizes is written, and what this library does not fill of them
 * is 0. Returns SPECTCMP_OK, or a negative spectcmp_code (then `explained`
 * is 0); a result_size below the 1.0 layout's gets SPECTCMP_ERROR_SIZE
 * with nothing written.
 */
SPECTCMP_API int spectcmp_run(int margin, const spectcmp_sound* a, const spectcmp_sound* b,
                              const spectcmp_options* options, spectcmp_event_callback callback, void* user_data,
                              spectcmp_result* result, size_t result_size, spectcmp_explanation* explanation,
                              size_t explanation_size);

/* A code's meaning, "invalid channel count"; never NULL. */
SPECTCMP_API const char* spectcmp_code_text(int code);

/* An outcome's name: "passed", "failed", "failed (length)", "open error",
 * "read error", "mismatched"; never NULL. */
SPECTCMP_API const char* spectcmp_outcome_name(int outcome);

/*
 * The event's line as spectcmp prints it, with its line break (an error's
 * line with the blank line before it; "" for SPECTCMP_EVENT_OPENED, for a
 * NULL event and for a kind this library does not know), into `line` of
 * `size` bytes, cut and null-terminated if it does not fit. Returns the
 * line's full length, as snprintf does.
 */
SPECTCMP_API size_t spectcmp_event_line(const spectcmp_event* event, char* line, size_t size);

#ifdef __cplusplus
}
#endif

#endif
