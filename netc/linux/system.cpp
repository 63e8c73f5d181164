// The table of system calls that clean-up depends on.
#include "system.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace netc::sys {
namespace {

// The calls, one row each: X(enumerator, name in the step log).
#define NETC_SYSTEM_CALLS(X) \
    X(kMount, "mount")       \
    X(kUmount2, "umount2")   \
    X(kSymlink, "symlink")   \
    X(kRename, "rename")     \
    X(kUnlink, "unlink")     \
    X(kRmdir, "rmdir")       \
    X(kMkdir, "mkdir")       \
    X(kOpen, "open")         \
    X(kWrite, "write")       \
    X(kKill, "kill")         \
    X(kFork, "fork")

enum Call : unsigned char {
#define NETC_CALL_ENUM(call, name) call,
    NETC_SYSTEM_CALLS(NETC_CALL_ENUM)
#undef NETC_CALL_ENUM
};

constexpr const char* kNames[] = {
#define NETC_CALL_NAME(call, name) name,
    NETC_SYSTEM_CALLS(NETC_CALL_NAME)
#undef NETC_CALL_NAME
};

constexpr long kLogged = 512;

struct Faults {
    long failing = -1;  // the step that fails, or -1
    int error = 0;
    long taken = 0;
    unsigned char log[kLogged] = {};
};
constinit Faults faults;  // built at compile time: loading runs no code
constinit uid_t pretended_euid = static_cast<uid_t>(-1);

// True when this step is the one that must fail; errno is then set.
bool fails(Call call) {
    const long step = faults.taken++;
    if (step < kLogged) faults.log[step] = call;
    if (step != faults.failing) return false;
    errno = faults.error;
    return true;
}

}  // namespace

int mount(const char* source, const char* target, const char* type, unsigned long flags,
          const void* data) {
    return fails(kMount) ? -1 : ::mount(source, target, type, flags, data);
}
int umount2(const char* target, int flags) { return fails(kUmount2) ? -1 : ::umount2(target, flags); }
int symlink(const char* target, const char* link) {
    return fails(kSymlink) ? -1 : ::symlink(target, link);
}
int rename(const char* from, const char* to) { return fails(kRename) ? -1 : ::rename(from, to); }
int unlink(const char* path) { return fails(kUnlink) ? -1 : ::unlink(path); }
int rmdir(const char* path) { return fails(kRmdir) ? -1 : ::rmdir(path); }
int mkdir(const char* path, mode_t mode) { return fails(kMkdir) ? -1 : ::mkdir(path, mode); }
int open(const char* path, int flags, mode_t mode) {
    return fails(kOpen) ? -1 : ::open(path, flags, mode);
}
ssize_t write(int fd, const void* data, std::size_t size) {
    return fails(kWrite) ? -1 : ::write(fd, data, size);
}
int kill(pid_t pid, int signal) { return fails(kKill) ? -1 : ::kill(pid, signal); }
pid_t fork() { return fails(kFork) ? -1 : ::fork(); }
uid_t euid() { return pretended_euid != static_cast<uid_t>(-1) ? pretended_euid : ::geteuid(); }

void fail_step(long n, int error) {
    faults.failing = n;
    faults.error = error;
    faults.taken = 0;
}

void pretend_euid(uid_t uid) { pretended_euid = uid; }

long steps_taken() { return faults.taken; }

const char* step_name(long n) {
    if (n < 0 || n >= faults.taken || n >= kLogged) return "?";
    return kNames[faults.log[n]];
}

}  // namespace netc::sys
