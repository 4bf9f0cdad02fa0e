/*
 * Starts programs for the tests and makes the files they read. A run turns the program and its
 * arguments into a command, through the emulator where one is needed, redirects the child's
 * descriptors, waits with a deadline, and reads back what the child wrote to temporary files.
 * Input can come from a feeder thread that writes into a pipe or socket while the child runs, so
 * the order of closing descriptors, waiting and joining matters. Other helpers write sound files
 * with libsndfile, damage some of them on purpose, and fetch the error texts libsndfile gives for
 * such files.
 */
#include "support.h"

#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

extern char** environ;

namespace {

// The processor an ELF file is built for (its e_machine), or -1 when the
// file is no ELF file (a script) or cannot be read.
int elf_machine(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    unsigned char header[EI_NIDENT + 4] = {};
    // A file shorter than these 20 bytes fails the read and counts as no ELF file, so a short
    // script gives -1 too.
    if (!file.read(reinterpret_cast<char*>(header), sizeof header) || header[EI_MAG0] != ELFMAG0 ||
        header[EI_MAG1] != ELFMAG1 || header[EI_MAG2] != ELFMAG2 || header[EI_MAG3] != ELFMAG3) {
        return -1;
    }
    // e_machine follows e_type, both 16 bits in the file's own byte order.
    const unsigned char* machine = header + EI_NIDENT + 2;
    // The shift binds tighter than the |: the little-endian bytes 3e 00 give 0 << 8 | 0x3e = 62,
    // which is x86-64.
    return header[EI_DATA] == ELFDATA2MSB ? machine[0] << 8 | machine[1] : machine[1] << 8 | machine[0];
}

// The emulator's command, in words, that programs of the build start
// through: empty but in a cross build.
const std::vector<std::string>& emulator()
{
    // Split once, on the first call, and kept. The split is at white space alone, so quotes in the
    // command do not hold words together.
    static const std::vector<std::string> words = [] {
        std::vector<std::string> found;
#ifdef SPECTCMP_TEST_EMULATOR
        std::istringstream command(SPECTCMP_TEST_EMULATOR);
        for (std::string word; command >> word;) {
            found.push_back(word);
        }
#endif
        return found;
    }();
    return words;
}

// In a cross build (make test-arm64) the tests themselves run on an
// emulator, and the kernel cannot start a program of the build's processor
// either: such a program is started through the emulator too. Programs of
// the machine's own (the shell, xmllint) start as they are. Under qemu-user
// /proc/self/exe is the emulated program, so its processor is the build's.
std::vector<std::string> command_of(const std::string& binary, const std::vector<std::string>& args)
{
    std::vector<std::string> command;
    // Without the check for >= 0, an unreadable /proc/self/exe (-1) would equal the -1 of a
    // script, and the script would be handed to the emulator.
    static const int own_machine = elf_machine("/proc/self/exe");
    if (!emulator().empty() && own_machine >= 0 && elf_machine(binary) == own_machine) {
        command = emulator();
    }
    command.push_back(binary);
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

}  // namespace

bool under_emulator() { return !emulator().empty(); }

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path().string()) {}

TempDir::TempDir(const std::string& parent)
{
    // mkdtemp replaces the six X in place, so it needs a writable string, and afterwards the
    // pattern is the folder's real name.
    std::string pattern = parent + "/spectcmp-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    root_ = pattern;
}

TempDir::~TempDir()
{
    // The overload with an error code does not throw on a failed removal; an exception leaving a
    // destructor would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::string TempDir::path(const std::string& name) const { return root_ + "/" + name; }

void write_sound(const std::string& path, const std::vector<short>& values, int channels,
                 int format, int sample_rate)
{
    // The values are interleaved, one per channel in turn: 3 values for 2 channels would leave
    // half a frame and are refused. The channel count must not be 0, since the remainder is taken
    // before libsndfile sees it.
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
    // sf_write_short counts single values, not frames, so n covers all channels together. With no
    // values the write is skipped and the file holds no sound.
    const sf_count_t written = n == 0 ? 0 : sf_write_short(file, values.data(), n);
    // Closed before the count is checked, so that a short write does not leave the handle open
    // when it throws.
    sf_close(file);
    if (written != n) {
        throw std::runtime_error("short write to " + path);
    }
}

void write_broken_flac(const std::string& path, const std::vector<short>& values)
{
    write_sound(path, values, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 64) {
        throw std::runtime_error("FLAC file too small to damage: " + path);
    }
    // Changes 8 bytes near the end and keeps the size: in a file of 1000 bytes, those at 960 to
    // 967. The start, with the header, stays whole, so the damage lies in the encoded sound.
    for (std::size_t i = bytes.size() - 40; i < bytes.size() - 32; ++i) {
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
    }
    write_bytes(path, bytes);
}

void write_bad_crc_ogg(const std::string& path, const std::vector<short>& values)
{
    write_sound(path, values, 1, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    std::string bytes = read_file(path);
    // The search starts at 4 to step over the mark of the first page at 0. The CRC takes bytes 22
    // to 25 of a page, hence the check for 26 bytes.
    const std::size_t second = bytes.find("OggS", 4);
    if (second == std::string::npos || second + 26 > bytes.size()) {
        throw std::runtime_error("no second Ogg page in " + path);
    }
    bytes[second + 22] = static_cast<char>(bytes[second + 22] ^ 0x5a);  // the page's CRC
    write_bytes(path, bytes);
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
    // The child wrote through a copy of this descriptor and shares its offset, which now stands at
    // the end of the output; without the rewind nothing would be read.
    lseek(fd, 0, SEEK_SET);
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

}  // namespace

namespace {

// A pipe (or a pair of sockets) whose read end the child gets; a thread
// writes `bytes` into it and closes it.
struct Feeder {
    // Stays -1 when no feeder is started, which tells run_with that there is nothing to close.
    int read_end = -1;
    std::thread writer;
};

// The thread is needed because a pipe holds a limited amount: writing more than that before the
// child runs would block for good. It has its own copy of the bytes, so the caller's string may
// go.
Feeder start_feeder(const std::string& bytes, bool socket = false)
{
    int ends[2];
    // Close-on-exec keeps the write end out of the child, which would otherwise hold its own input
    // open and never see its end. The dup2 in the spawn actions gives the child a copy without
    // that flag.
    const int made = socket ? socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) : pipe2(ends, O_CLOEXEC);
    if (made != 0) {
        throw std::runtime_error("cannot make a pipe");
    }
    Feeder f;
    f.read_end = ends[0];
    const int write_end = ends[1];
    f.writer = std::thread([write_end, bytes] {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t put = write(write_end, bytes.data() + done, bytes.size() - done);
            if (put <= 0) {
                break;  // the reader went away
            }
            done += static_cast<std::size_t>(put);
        }
        close(write_end);
    });
    return f;
}

}  // namespace

RunResult run(const std::string& binary, const std::vector<std::string>& args,
              int timeout_seconds)
{
    RunOptions options;
    options.timeout_seconds = timeout_seconds;
    return run_with(binary, args, options);
}

RunResult run_with(const std::string& binary, const std::vector<std::string>& args,
                   const RunOptions& options)
{
    // Files rather than pipes take the output, so the child can write any amount without this
    // process having to read along.
    std::FILE* out_file = std::tmpfile();
    std::FILE* err_file = std::tmpfile();
    if (out_file == nullptr || err_file == nullptr) {
        throw std::runtime_error("cannot create files for the output");
    }

    const std::vector<std::string> command = command_of(binary, args);
    // These pointers lead into the strings of command, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (const std::string& word : command) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);

    // SIGPIPE would end this process when a child leaves a pipe unread.
    signal(SIGPIPE, SIG_IGN);
    Feeder stdin_feeder;
    Feeder fd3_feeder;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.stdin_pipe) {
        stdin_feeder = start_feeder(options.stdin_bytes, options.stdin_socket);
        posix_spawn_file_actions_adddup2(&actions, stdin_feeder.read_end, 0);
    } else {
        // With no input asked for, the child reads an immediate end of file instead of waiting on
        // the input of the tests.
        const std::string& in = options.stdin_path.empty() ? std::string("/dev/null") : options.stdin_path;
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    }
    if (options.close_stdout) {
        posix_spawn_file_actions_addclose(&actions, 1);
    } else if (!options.stdout_path.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, options.stdout_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    } else {
        posix_spawn_file_actions_adddup2(&actions, fileno(out_file), 1);
    }
    posix_spawn_file_actions_adddup2(&actions, fileno(err_file), 2);
    if (options.fd3_pipe) {
        fd3_feeder = start_feeder(options.fd3_bytes);
        posix_spawn_file_actions_adddup2(&actions, fd3_feeder.read_end, 3);
    }
    // The actions run in the order they were added: relative paths for stdin and stdout are opened
    // from the test's own folder, while a relative program path is looked up after the change of
    // folder.
    if (!options.working_directory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.working_directory.c_str());
    }
    // A variable given twice would be read as the first by some programs and
    // as the last by others (the shells): the test's own one is left out.
    std::vector<char*> envp;
    for (const std::string& entry : options.environment) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view name(*e, std::strcspn(*e, "="));
        const bool replaced = std::any_of(options.environment.begin(), options.environment.end(),
                                          [name](const std::string& entry) {
                                              // The '=' must follow the name directly: for PATH,
                                              // the entry PATH=/bin replaces the inherited one,
                                              // but PATH_X=1 does not, having '_' at index 4.
                                              return entry.compare(0, name.size(), name) == 0 &&
                                                     entry.size() > name.size() && entry[name.size()] == '=';
                                          });
        if (!replaced) {
            envp.push_back(*e);
        }
    }
    envp.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so the program has to be given as a path, such as /bin/sh.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copies by now. If this process kept the read ends open, a feeder whose
    // child ended early would block on a full pipe instead of getting an error, and the join below
    // would hang.
    for (Feeder* f : {&stdin_feeder, &fd3_feeder}) {
        if (f->read_end >= 0) {
            close(f->read_end);
        }
    }
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + binary);
    }

    RunResult result;
    int wstatus = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::seconds(options.timeout_seconds);
    // A pidfd becomes readable the moment the process ends; where there is
    // none, poll for the end in short steps.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    struct rusage usage {};
    // Returns 0 while the child runs; once it has ended, the same call reaps it and fills in its
    // status and resource usage.
    while (wait4(pid, &wstatus, WNOHANG, &usage) == 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            // Waits without WNOHANG, so that the killed child is reaped and the status is set: a
            // timeout is reported as 128 + 9 = 137.
            wait4(pid, &wstatus, 0, &usage);
            break;
        }
        if (pidfd >= 0) {
            pollfd ready{pidfd, POLLIN, 0};
            // Sleeps until the child ends or the time is up, at most a second per round; the cap
            // also keeps the value within an int.
            poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (pidfd >= 0) {
        close(pidfd);
    }
    // Joined only after the child has ended, as a feeder may be writing until then. A thread still
    // joinable at its destruction would end the test program.
    for (Feeder* f : {&stdin_feeder, &fd3_feeder}) {
        if (f->writer.joinable()) {
            f->writer.join();
        }
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The microseconds may add up to more than a million without a carry: 0.7 s user and 0.6 s
    // system give 0 + 1300000 / 1e6 = 1.3.
    result.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // A death by signal is reported as the shells do it: SIGSEGV (11) gives 139.
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    // Read before the files are closed, because closing a tmpfile deletes it.
    result.out = read_all(fileno(out_file));
    result.err = read_all(fileno(err_file));
    std::fclose(out_file);
    std::fclose(err_file);
    return result;
}

// The caller has to join the thread. A failed open of whatever kind is tried again until the
// deadline, after which the thread ends quietly with nothing written.
std::thread feed_fifo(const std::string& path, const std::string& bytes, int timeout_seconds)
{
    return std::thread([path, bytes, timeout_seconds] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
        int fd = -1;
        // Opening for writing without blocking fails until a reader is there.
        while ((fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Clears O_NONBLOCK, which was needed for the open alone. Left on, a full pipe would make
        // write fail and the loop would stop with part of the bytes unsent.
        fcntl(fd, F_SETFL, 0);
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
            if (put <= 0) {
                break;
            }
            done += static_cast<std::size_t>(put);
        }
        close(fd);
    });
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

long peak_memory_kib(const std::string& binary, const std::vector<std::string>& args)
{
    std::string report_path = (std::filesystem::temp_directory_path() / "spectcmp-peak-XXXXXX").string();
    const int fd = mkstemp(report_path.data());
    if (fd < 0) {
        throw std::runtime_error("cannot create a report file");
    }
    close(fd);
    // The emulator's words are added here because the program is an argument of the measuring one,
    // and run looks only at the program it starts itself.
    std::vector<std::string> wrapped = command_of(binary, args);
    wrapped.insert(wrapped.begin(), report_path);
    run(SPECTCMP_PEAK_MEMORY, wrapped);
    // An empty report, as mkstemp left it, keeps this at -1, which is how a failed measurement is
    // told from a real figure.
    long kib = -1;
    std::ifstream report(report_path);
    report >> kib;
    // Removed before the check, so that the file goes even when the function throws.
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
        // A file that opens has no error to give: the test's premise is wrong, hence a
        // logic_error.
        throw std::logic_error(path + " opens");
    }
    // No handle exists after a failed open, so the text is asked for with a null one, which stands
    // for the latest failed open.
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
    // Copied into a string before the close, as the error belongs to the open handle. Only the
    // first 32 values are read, so the damage must show itself there.
    const std::string text = sf_strerror(file);
    sf_close(file);
    return text;
}
