// peak_memory REPORT PROGRAM [ARGS...]
//
// Runs PROGRAM with ARGS, writes its peak resident memory in KiB to the file
// REPORT, and exits with its status. A process started straight from a
// large one inherits that one's peak at exec; started from this small
// program, it reports its own.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: peak_memory REPORT PROGRAM [ARGS...]\n");
        return 2;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        return 127;
    }
    if (pid == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        return 127;
    }
    std::FILE* report = std::fopen(argv[1], "w");
    if (report == nullptr) {
        return 127;
    }
    std::fprintf(report, "%ld\n", usage.ru_maxrss);
    std::fclose(report);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
