#ifndef SPECTCMP_TOOL_INPUT_H
#define SPECTCMP_TOOL_INPUT_H

// An input of the comparison, pinned before the first attempt: the file is
// opened once, by its path, and every attempt reads it anew from its first
// byte through its descriptor. Whatever happens to the path afterwards (a
// file renamed over it, a pipe that has been read), every attempt reads the
// same bytes.

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "tool/stop_request.h"

// The values of a sound in memory: 16-bit, or float or double at full scale.
enum MemorySampleType {
    kMemoryInt16,
    kMemoryFloat,
    kMemoryDouble,
};

// A sound in memory: `length` interleaved values of `channels` channels
// (whole frames), of `type`, read in place. 16-bit values are compared
// exactly as a 16-bit W64 file holding them would be (of 8000 Hz, which is
// never compared); float and double values exactly as a float or double
// file of them is: each is turned into its 16-bit value as the reader reads
// it (tool/block_reader.h), and the sound is then that W64 file's.
struct MemorySound {
    const void* values;
    std::size_t length;
    int channels;
    MemorySampleType type = kMemoryInt16;
};

struct Input {
    const char* path;  // as given; "-" is standard input
    int fd;            // -1 when it could not be pinned
    int error;         // errno of the failure, 0 when pinned
    std::string reason = "";  // the whole reason when the failure is not the input's own (its copy
                              // could not be made in TMPDIR); "" otherwise
    const MemorySound* memory = nullptr;  // a sound in memory instead of a file (fd is -1 then)
};

// A sound in memory as an input, named `label` in the lines; `sound` must
// outlive its use.
inline Input memory_input(const char* label, const MemorySound* sound)
{
    Input input{label, -1, 0};
    input.memory = sound;
    return input;
}

// Whether the input is there to be read: pinned, or in memory.
inline bool input_ready(const Input& input) { return input.fd >= 0 || input.memory != nullptr; }

// Pins `path`: a regular file or a device is read in place; a pipe, a FIFO
// or a socket (and "-", standard input, unless it is a regular file) is
// copied whole into an unlinked temporary file in $TMPDIR (else /tmp), and
// every attempt reads the copy. On failure `fd` is -1 and `error` says why;
// when the copy could not be made or written in its folder, `reason` names
// TMPDIR and its path (or /tmp). A `stop` request ends the wait for a
// FIFO's writer, or the copy, early: the error is ECANCELED then.
Input pin_input(const char* path, const StopRequest* stop = nullptr);

// An input that was not tried (file B when file A could not be pinned).
Input unpinned_input(const char* path);

// Pins file A, then file B unless file A failed. When both name one input
// that cannot be read twice, it is read once and file B is the same pinned
// input as file A: both "-" (one standard input), or the same FIFO or
// socket by device and inode, whatever its names ("-", /dev/stdin and
// /dev/fd/0 are all standard input when it is a pipe). Regular files and
// devices are pinned once for each side.
void pin_inputs(const char* path_a, const char* path_b, Input inputs[2], const StopRequest* stop = nullptr);

// A FIFO's or a socket's device and inode.
struct StreamId {
    dev_t device;
    ino_t inode;
};

// Whether `path` ("-": standard input) is a FIFO or a socket (a pipe is a
// FIFO), looked at without opening it; its device and inode then.
bool stream_identity(const char* path, StreamId* id);

// Opens `path` ("-": a duplicate of standard input) for reading, as
// pin_input does: a FIFO's open waits for its writer until `stop` is
// requested (-1 with errno ECANCELED then). -1 with errno set on failure.
int open_for_pinning(const char* path, const StopRequest* stop);

// Copies everything `from` delivers into `to`, until its end or until
// `stop` is requested (ECANCELED); 0, or the errno of the failure, with
// `*writing` (when given) telling whether it was a write. What was copied
// stays in `to`: a later call goes on where this one stopped.
int copy_stream(int from, int to, const StopRequest* stop, bool* writing = nullptr);

// The failed input of a stream whose copy could not be made or written in
// the temporary folder: its reason names TMPDIR and its path (or /tmp).
Input temporary_copy_failed(const char* path, int error);

// A descriptor of the pinned input with a file position of its own, at the
// start: the input reopened through /proc/self/fd (where that fails, a
// duplicate rewound to 0). -1 with errno set on failure.
int reopen_input(const Input& input);

// Closes the input's descriptor, if it has one.
void release_input(Input* input);

// The folder of temporary files: $TMPDIR, or /tmp when it is unset or empty.
const char* temporary_folder();

// An unlinked temporary file in temporary_folder(), open for reading and
// writing; -1 with errno set when none can be made.
int open_temporary_file();

// The text libsndfile gives for a file it cannot open for the system
// reason `error`: "System error : No such file or directory."
void system_error_text(int error, char* text, int size);

#endif
