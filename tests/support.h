#ifndef SPECTCMP_TESTS_SUPPORT_H
#define SPECTCMP_TESTS_SUPPORT_H

// Helpers for tests that drive the real spectcmp binary on sound files.

#include <string>
#include <vector>

#include <sndfile.h>

// A fresh folder under the system's temporary directory, removed with all its
// contents when the object goes away.
class TempDir {
public:
    TempDir();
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

// Writes raw bytes as a file.
void write_bytes(const std::string& path, const std::string& bytes);

struct RunResult {
    std::string out;   // everything written to standard output
    std::string err;   // everything written to the error stream
    int status = -1;   // exit status, or 128 + signal number
    double seconds = 0;  // wall-clock time from start to exit
};

// Runs `binary` with `args` (no shell involved), standard input closed,
// and waits for it, killing it after `timeout_seconds`.
RunResult run(const std::string& binary, const std::vector<std::string>& args,
              int timeout_seconds = 120);

// The peak resident memory, in KiB, of `binary` run with `args`.
long peak_memory_kib(const std::string& binary, const std::vector<std::string>& args);

// The text libsndfile gives for the failure to open `path`.
std::string open_error_text(const std::string& path);

// The text libsndfile gives when `path` is opened and a read of 32 sample
// values is asked of it.
std::string read_error_text(const std::string& path);

#endif
