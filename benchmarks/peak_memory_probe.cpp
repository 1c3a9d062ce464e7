// Starts a command with its output sent to /dev/null and prints its peak resident memory in
// kilobytes, its CPU time (user and system) and its wall time in milliseconds. A child started from
// a process shares that process's memory until it runs its program, and the kernel counts that
// memory in the child's peak too: started from this small static program rather than from the
// benchmark, the peak is the command's own.
//
//     peak_memory_probe PROGRAM [ARGUMENT...]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "quiet_spawn.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: peak_memory_probe PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (SpawnQuietly(pid, argv + 1) != 0) {
        return 2;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const auto milliseconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) * 1000 + static_cast<double>(time.tv_usec) / 1000;
    };
    std::printf("%ld %.3f %.3f\n", usage.ru_maxrss,
                milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime), wall);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
