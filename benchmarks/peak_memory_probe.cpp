// Starts a command with its output sent to /dev/null and prints its peak resident memory in
// kilobytes, its CPU time (user and system) and its wall time in milliseconds. A child started from
// a process shares that process's memory until it runs its program, and the kernel counts that
// memory in the child's peak too: started from this small static program rather than from the
// benchmark, the peak is the command's own.
//
//     peak_memory_probe PROGRAM [ARGUMENT...]

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: peak_memory_probe PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[1], &actions, nullptr, argv + 1, environ) != 0) {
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
