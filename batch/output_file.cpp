#include "batch/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kMaxBase = 200;  // of the name in the temporary's: room for the rest in 255 bytes
constexpr int kTries = 100;

std::atomic<unsigned long> next_number{0};

std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// ".NAME.tmp-PID-N" in the folder of `path`.
std::string temporary_name(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "." + base.substr(0, kMaxBase) + ".tmp-" + std::to_string(getpid()) + "-" +
           std::to_string(next_number.fetch_add(1));
}

// The name through which an unnamed file can be given a name.
std::string descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// An unnamed file in the folder of `path` (O_TMPFILE), or -1 where the file
// system has none or /proc is not there to give it a name later.
int unnamed_file(const std::string& path)
{
    static const bool proc = access("/proc/self/fd", X_OK) == 0;
    if (!proc) {
        return -1;
    }
    return open(folder_of(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

// Gives the unnamed file `fd` the name `path`, as linkat does: straight
// from the descriptor where the process may (AT_EMPTY_PATH, which Linux
// allows a process with CAP_DAC_READ_SEARCH), else through its name in
// /proc, which costs a lookup there. The first refusal is remembered.
int link_unnamed(int fd, const std::string& path)
{
    static std::atomic<bool> direct{true};
    if (direct.load(std::memory_order_relaxed)) {
        if (linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) {
            return 0;
        }
        if (errno != ENOENT && errno != EPERM && errno != EINVAL) {
            return -1;
        }
        direct.store(false, std::memory_order_relaxed);
    }
    return linkat(AT_FDCWD, descriptor_path(fd).c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
}

// Gives the unnamed file `fd` a name of its own beside `path`; false with
// errno set when none can be had.
bool link_temporary(int fd, const std::string& path, std::string* temporary)
{
    for (int i = 0; i < kTries; ++i) {
        *temporary = temporary_name(path);
        if (link_unnamed(fd, *temporary) == 0) {
            return true;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    temporary->clear();  // no name of its own: nothing to remove later
    return false;
}

}  // namespace

bool written_in_place(const std::string& path, struct stat* target)
{
    struct stat entry {};
    if (lstat(path.c_str(), &entry) != 0 || S_ISREG(entry.st_mode) || S_ISDIR(entry.st_mode)) {
        return false;
    }
    if (!S_ISLNK(entry.st_mode)) {
        *target = entry;
        return true;
    }
    // A link to a regular file (or to nothing) is replaced.
    return stat(path.c_str(), target) == 0 && !S_ISREG(target->st_mode) && !S_ISDIR(target->st_mode);
}

bool output_begin(const std::string& path, OutputKind kind, OutputFile* out, std::string* error)
{
    *out = OutputFile{};
    out->kind = kind;
    if (path.empty() || path.back() == '/') {
        *error = std::strerror(EISDIR);
        return false;
    }
    // A given name is looked at first. The runner's own names are not (a
    // lookup of each log's name would wait on the folder while other pairs
    // make theirs): a folder at the name fails the naming at the end.
    const bool given = kind == kGivenReport;
    struct stat info {};
    if (given && lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        *error = std::strerror(EISDIR);
        return false;
    }
    if (given && written_in_place(path, &info)) {
        out->file = std::fopen(path.c_str(), "we");
        if (out->file == nullptr) {
            *error = std::strerror(errno);
            return false;
        }
        out->path = path;
        out->in_place = true;
        return true;
    }
    std::string temporary;
    int fd = unnamed_file(path);
    if (fd < 0) {
        // A named one, made anew (never anything that was there).
        for (int i = 0; i < kTries && fd < 0; ++i) {
            temporary = temporary_name(path);
            fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST) {
                break;
            }
        }
    }
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    out->file = fdopen(fd, "w");
    if (out->file == nullptr) {
        *error = std::strerror(errno);
        close(fd);
        if (!temporary.empty()) {
            unlink(temporary.c_str());
        }
        return false;
    }
    out->path = path;
    out->temporary = temporary;
    return true;
}

namespace {

// Removes whatever is at `name` but a folder; false with errno set when
// something is left.
bool clear_name(const std::string& name) { return unlink(name.c_str()) == 0 || errno == ENOENT; }

// Gives the finished file `out`, open and written, its name; false with
// errno set when it cannot. The file stays open.
bool give_name(OutputFile* out)
{
    if (out->temporary.empty()) {
        for (int i = 0; i < kTries; ++i) {
            if (link_unnamed(fileno(out->file), out->path) == 0) {
                return true;
            }
            if (errno != EEXIST) {
                return false;
            }
            if (out->kind != kOwnFile) {
                // A report replaces what is there at once.
                return link_temporary(fileno(out->file), out->path, &out->temporary) &&
                       rename(out->temporary.c_str(), out->path.c_str()) == 0;
            }
            if (!clear_name(out->path)) {
                return false;
            }
        }
        return false;
    }
    if (out->kind == kOwnFile && !clear_name(out->path)) {
        return false;
    }
    return rename(out->temporary.c_str(), out->path.c_str()) == 0;
}

}  // namespace

bool output_commit(OutputFile* out, std::string* error)
{
    if (out->file == nullptr) {
        *error = std::strerror(EBADF);
        return false;
    }
    // A write that failed earlier left its errno, most likely untouched since.
    int write_error = std::ferror(out->file) != 0 ? errno : 0;
    if (std::fflush(out->file) != 0) {
        write_error = errno;
    }
    const bool written = std::ferror(out->file) == 0;
    write_error = write_error != 0 ? write_error : EIO;
    int problem = written ? 0 : write_error;
    if (problem == 0 && !out->in_place && !give_name(out)) {
        problem = errno != 0 ? errno : EIO;
    }
    const bool closed = std::fclose(out->file) == 0;
    problem = problem == 0 && !closed ? errno : problem;
    out->file = nullptr;
    if (problem != 0 && !out->temporary.empty()) {
        unlink(out->temporary.c_str());  // gone already when it was renamed
    }
    if (problem != 0) {
        *error = std::strerror(problem);
        return false;
    }
    return true;
}

void output_discard(OutputFile* out)
{
    if (out->file != nullptr) {
        std::fclose(out->file);
        out->file = nullptr;
        if (!out->temporary.empty()) {
            unlink(out->temporary.c_str());
        }
    }
}

bool write_whole_file(const std::string& path, OutputKind kind, const std::string& text, std::string* error)
{
    OutputFile out;
    if (!output_begin(path, kind, &out, error)) {
        return false;
    }
    if (std::fwrite(text.data(), 1, text.size(), out.file) != text.size()) {
        const int write_error = errno != 0 ? errno : EIO;
        output_discard(&out);
        *error = std::strerror(write_error);
        return false;
    }
    return output_commit(&out, error);
}

namespace {

// Copies every extended attribute of the file `from` to `to` (as cp
// --preserve=xattr does: the ACLs are two of them); 0, or the errno of the
// first that cannot be read or set, its name in `name`.
int copy_attributes(int from, int to, std::string* name)
{
    ssize_t size = flistxattr(from, nullptr, 0);
    if (size < 0) {
        return errno == ENOTSUP ? 0 : errno;
    }
    std::vector<char> names(static_cast<std::size_t>(size) + 1, '\0');
    size = flistxattr(from, names.data(), names.size());
    if (size < 0) {
        return errno;
    }
    for (std::size_t at = 0; at < static_cast<std::size_t>(size); at += std::strlen(names.data() + at) + 1) {
        const char* key = names.data() + at;
        *name = key;
        const ssize_t length = fgetxattr(from, key, nullptr, 0);
        if (length < 0) {
            return errno;
        }
        std::vector<char> value(static_cast<std::size_t>(length) + 1);
        const ssize_t got = fgetxattr(from, key, value.data(), value.size());
        if (got < 0 || fsetxattr(to, key, value.data(), static_cast<std::size_t>(got), 0) != 0) {
            return errno;
        }
    }
    return 0;
}

}  // namespace

bool replace_with_copy(const std::string& path, int from, const struct stat& keep, std::string* error)
{
    OutputFile out;
    if (!output_begin(path, kOwnReport, &out, error)) {
        return false;
    }
    const int fd = fileno(out.file);
    // The owner first: changing it may clear the set-id bits the mode gives.
    // Where the process may not give it, the new file is the process's.
    const bool owned = fchown(fd, keep.st_uid, keep.st_gid) == 0;
    (void)owned;
    int problem = fchmod(fd, keep.st_mode & 07777) != 0 ? errno : 0;
    std::string attribute;
    const int old = problem == 0 ? open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
    if (problem == 0) {
        problem = old < 0 ? errno : copy_attributes(old, fd, &attribute);
        if (old >= 0) {
            close(old);
        }
        if (problem != 0 && !attribute.empty()) {
            output_discard(&out);
            *error = "cannot keep its extended attribute " + attribute + ": " + std::strerror(problem);
            return false;
        }
    }
    char buffer[1 << 16];
    while (problem == 0) {
        const ssize_t got = read(from, buffer, sizeof buffer);
        if (got == 0) {
            break;
        }
        if (got < 0) {
            problem = errno == EINTR ? 0 : errno;
            continue;
        }
        for (ssize_t put = 0; put < got && problem == 0;) {
            const ssize_t n = write(fd, buffer + put, static_cast<std::size_t>(got - put));
            if (n < 0 && errno != EINTR) {
                problem = errno;
            }
            put += n > 0 ? n : 0;
        }
    }
    if (problem == 0 && fsync(fd) != 0) {
        problem = errno;
    }
    if (problem != 0) {
        output_discard(&out);
        *error = std::strerror(problem);
        return false;
    }
    if (!output_commit(&out, error)) {
        return false;
    }
    // The rename is on the disk once the folder is.
    const int folder = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return true;
}

bool is_temporary_name(const std::string& name, std::string* base, long* pid)
{
    // "." BASE ".tmp-" PID "-" N, with PID and N decimal.
    const std::size_t mark = name.rfind(".tmp-");
    if (name.size() < 2 || name[0] != '.' || mark == std::string::npos || mark < 2) {
        return false;
    }
    const std::string tail = name.substr(mark + 5);
    const std::size_t dash = tail.find('-');
    const auto digits = [](const std::string& t) {
        return !t.empty() && t.size() <= 18 && t.find_first_not_of("0123456789") == std::string::npos;
    };
    if (dash == std::string::npos || !digits(tail.substr(0, dash)) || !digits(tail.substr(dash + 1))) {
        return false;
    }
    *base = name.substr(1, mark - 1);
    *pid = std::strtol(tail.substr(0, dash).c_str(), nullptr, 10);
    return true;
}

void remove_leftovers(const std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    const int at = dirfd(dir);
    std::vector<std::string> gone;
    while (const dirent* entry = readdir(dir)) {
        std::string base;
        long pid = 0;
        struct stat info {};
        struct stat beside {};
        if (!is_temporary_name(entry->d_name, &base, &pid) || pid == getpid() ||
            (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) ||
            fstatat(at, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
            continue;  // not ours, or its process still runs
        }
        // The file it was made for stands beside it (its name cut to the
        // room a temporary name leaves, when it is long).
        bool found = fstatat(at, base.c_str(), &beside, AT_SYMLINK_NOFOLLOW) == 0;
        if (!found && base.size() == kMaxBase) {
            rewinddir(dir);
            break;  // a cut name: left alone rather than guessed at
        }
        if (found && S_ISREG(beside.st_mode)) {
            gone.push_back(entry->d_name);
        }
    }
    for (const std::string& name : gone) {
        unlinkat(at, name.c_str(), 0);
    }
    closedir(dir);
}
