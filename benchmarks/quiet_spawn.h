#pragma once
// Starting a benchmark's child: posix_spawn, which neither copies the starting process nor
// charges the child for a copy, with the child's output and errors sent to /dev/null by the
// spawn's file actions.

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

// Starts argv[0] (a path) with argv; stdout goes to outputTo (or /dev/null when -1). Returns
// posix_spawn's result.
inline int SpawnQuietly(pid_t& pid, char* const argv[], int outputTo = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outputTo >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outputTo, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned;
}
