#include "support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "spectcmp-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    root_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::string TempDir::path(const std::string& name) const { return root_ + "/" + name; }

void write_sound(const std::string& path, const std::vector<short>& values, int channels,
                 int format, int sample_rate)
{
    if (values.size() % static_cast<std::size_t>(channels) != 0) {
        throw std::invalid_argument("sample count is not a multiple of the channel count");
    }
    SF_INFO info{};
    info.samplerate = sample_rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    }
    const sf_count_t n = static_cast<sf_count_t>(values.size());
    const sf_count_t written = n == 0 ? 0 : sf_write_short(file, values.data(), n);
    sf_close(file);
    if (written != n) {
        throw std::runtime_error("short write to " + path);
    }
}

void write_bytes(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file << bytes;
    if (!file) {
        throw std::runtime_error("cannot write " + path);
    }
}

namespace {

std::string read_all(int fd)
{
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

}  // namespace

RunResult run(const std::string& binary, const std::vector<std::string>& args,
              int timeout_seconds)
{
    std::FILE* out_file = std::tmpfile();
    std::FILE* err_file = std::tmpfile();
    if (out_file == nullptr || err_file == nullptr) {
        throw std::runtime_error("cannot create files for the output");
    }

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fileno(out_file), 1);
    posix_spawn_file_actions_adddup2(&actions, fileno(err_file), 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + binary);
    }

    RunResult result;
    int wstatus = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::seconds(timeout_seconds);
    // A pidfd becomes readable the moment the process ends; where there is
    // none, poll for the end in short steps.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    while (waitpid(pid, &wstatus, WNOHANG) == 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            break;
        }
        if (pidfd >= 0) {
            pollfd ready{pidfd, POLLIN, 0};
            poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (pidfd >= 0) {
        close(pidfd);
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    result.out = read_all(fileno(out_file));
    result.err = read_all(fileno(err_file));
    std::fclose(out_file);
    std::fclose(err_file);
    return result;
}

long peak_memory_kib(const std::string& binary, const std::vector<std::string>& args)
{
    std::string report_path = (std::filesystem::temp_directory_path() / "spectcmp-peak-XXXXXX").string();
    const int fd = mkstemp(report_path.data());
    if (fd < 0) {
        throw std::runtime_error("cannot create a report file");
    }
    close(fd);
    std::vector<std::string> wrapped = {report_path, binary};
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    run(SPECTCMP_PEAK_MEMORY, wrapped);
    long kib = -1;
    std::ifstream report(report_path);
    report >> kib;
    std::filesystem::remove(report_path);
    if (kib < 0) {
        throw std::runtime_error("no memory report for " + binary);
    }
    return kib;
}

std::string open_error_text(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file != nullptr) {
        sf_close(file);
        throw std::logic_error(path + " opens");
    }
    return sf_strerror(nullptr);
}

std::string read_error_text(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        throw std::logic_error(path + " does not open");
    }
    short block[32];
    sf_read_short(file, block, 32);
    const std::string text = sf_strerror(file);
    sf_close(file);
    return text;
}
