#pragma once
// Attributes for posix_spawn: we ignore SIGPIPE and the runtime's threads may block signals, so every child
// starts with the default SIGPIPE and an empty signal mask, as a program started from a desktop would.

#include <signal.h>
#include <spawn.h>

namespace talvoro {

class SpawnAttributes {
public:
    enum class Group { inherit, own };

    // Group::own puts the child in a process group of its own, so a stop can take its helpers with it.
    explicit SpawnAttributes(Group group = Group::inherit) {
        posix_spawnattr_init(&attr_);
        sigset_t defaults, empty;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigemptyset(&empty);
        posix_spawnattr_setsigdefault(&attr_, &defaults);
        posix_spawnattr_setsigmask(&attr_, &empty);
        short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
        if (group == Group::own) {
            posix_spawnattr_setpgroup(&attr_, 0);
            flags |= POSIX_SPAWN_SETPGROUP;
        }
        posix_spawnattr_setflags(&attr_, flags);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    const posix_spawnattr_t* get() const { return &attr_; }

private:
    posix_spawnattr_t attr_;
};

}  // namespace talvoro
