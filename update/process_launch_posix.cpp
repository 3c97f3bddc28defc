#include "update/process_launch.h"

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

extern char **environ;

namespace tarvik::platform {
namespace {

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    int error = 0;

    SpawnSetup()
    {
        error = posix_spawn_file_actions_init(&actions);
        if (error == 0)
            error = posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup &) = delete;
    SpawnSetup &operator=(const SpawnSetup &) = delete;
};

} // namespace

int start_detached_process(const char *path, char *const argv[])
{
    SpawnSetup setup;
    if (setup.error != 0)
        return setup.error;

    // Every descriptor above the standard ones goes, whether or not it was opened with
    // close-on-exec: libraries are not always careful about that.
    int error = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    if (error != 0)
        return error;

    // A session of its own, so that closing the terminal we were started from does not
    // take the installer with it; signals as a freshly started program expects them.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    error = posix_spawnattr_setflags(&setup.attributes,
                                     POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (error == 0)
        error = posix_spawnattr_setsigmask(&setup.attributes, &none);
    if (error == 0)
        error = posix_spawnattr_setsigdefault(&setup.attributes, &all);
    if (error != 0)
        return error;

    pid_t child = 0;
    // glibc reports a failed exec here, not just a failed fork.
    return posix_spawn(&child, path, &setup.actions, &setup.attributes, argv, environ);
}

} // namespace tarvik::platform
