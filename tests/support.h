#ifndef SPECTCMP_TESTS_SUPPORT_H
#define SPECTCMP_TESTS_SUPPORT_H

// Helpers for tests that drive the real spectcmp binary on sound files.

#include <string>
#include <thread>
#include <vector>

#include <sndfile.h>

// A fresh folder under the system's temporary directory (or under `parent`),
// removed with all its contents when the object goes away.
class TempDir {
public:
    TempDir();
    explicit TempDir(const std::string& parent);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The path of `name` inside the folder.
    std::string path(const std::string& name) const;

private:
    std::string root_;
};

// Writes the interleaved sample values `values` as a sound file of `channels`
// channels (values.size() must be a multiple of it).
void write_sound(const std::string& path, const std::vector<short>& values, int channels = 1,
                 int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16, int sample_rate = 8000);

// Writes `values` as a one-channel FLAC file whose last frame is damaged:
// libsndfile opens it, and its first read fails ("flac decoder lost sync").
void write_broken_flac(const std::string& path, const std::vector<short>& values);

// Writes `values` as an Ogg Vorbis file whose second page has a wrong CRC:
// libsndfile refuses to open it ("file is malformed").
void write_bad_crc_ogg(const std::string& path, const std::vector<short>& values);

// Writes raw bytes as a file.
void write_bytes(const std::string& path, const std::string& bytes);

struct RunResult {
    std::string out;   // everything written to standard output
    std::string err;   // everything written to the error stream
    int status = -1;   // exit status, or 128 + signal number
    double seconds = 0;  // wall-clock time from start to exit
    double cpu_seconds = 0;  // its processor time, user and system
};

// Runs `binary` with `args` (no shell involved), standard input from
// /dev/null, and waits for it, killing it after `timeout_seconds`.
RunResult run(const std::string& binary, const std::vector<std::string>& args,
              int timeout_seconds = 120);

// Whether the programs of the build run through an emulator: the tests of a
// cross build (make test-arm64), which run and start them through qemu.
bool under_emulator();

// How run_with sets up the program's descriptors.
struct RunOptions {
    std::string stdin_path;     // standard input is this file (else /dev/null)
    bool stdin_pipe = false;    // standard input is a pipe fed with `stdin_bytes`
    bool stdin_socket = false;  // with stdin_pipe: a socket instead (as inetd or systemd give one)
    std::string stdin_bytes;
    bool fd3_pipe = false;      // descriptor 3 is a pipe fed with `fd3_bytes` (as <(...) gives)
    std::string fd3_bytes;
    std::string stdout_path;    // standard output goes to this file instead of being kept
    bool close_stdout = false;  // the program starts with standard output closed
    int timeout_seconds = 120;
    // NAME=VALUE entries added to the program's environment; each replaces
    // the test's own variable of that name.
    std::vector<std::string> environment;
    std::string working_directory;  // the program starts in this folder (else the test's)
};

RunResult run_with(const std::string& binary, const std::vector<std::string>& args,
                   const RunOptions& options);

// Writes `bytes` into the FIFO at `path` once a reader has opened it, from
// a thread of its own; gives up after `timeout_seconds`. Join it.
std::thread feed_fifo(const std::string& path, const std::string& bytes, int timeout_seconds = 60);

// The bytes of a file.
std::string read_file(const std::string& path);

// The peak resident memory, in KiB, of `binary` run with `args`.
long peak_memory_kib(const std::string& binary, const std::vector<std::string>& args);

// The text libsndfile gives for the failure to open `path`.
std::string open_error_text(const std::string& path);

// The text libsndfile gives when `path` is opened and a read of 32 sample
// values is asked of it.
std::string read_error_text(const std::string& path);

#endif
