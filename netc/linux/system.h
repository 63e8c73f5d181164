// The system calls whose failure the Linux backend must clean up after,
// reached through one table so that a test can make any single call fail
// and check that nothing is left behind. Every other call goes straight to
// the system.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace netc::sys {

int mount(const char* source, const char* target, const char* type, unsigned long flags,
          const void* data);
int umount2(const char* target, int flags);
int symlink(const char* target, const char* link);
int rename(const char* from, const char* to);
int unlink(const char* path);
int rmdir(const char* path);
int mkdir(const char* path, mode_t mode);
int open(const char* path, int flags, mode_t mode = 0);
ssize_t write(int fd, const void* data, std::size_t size);
int kill(pid_t pid, int signal);
pid_t fork();

// The effective user, where the backend chooses between root's way of
// mounting and a user's (FUSE through its set-user-id helper).
uid_t euid();

// ---- for tests -------------------------------------------------------------------
// Steps are the calls through this table, counted from the last
// fail_step(). fail_step(n, e) makes step n answer -1 with errno e without
// reaching the system (n < 0: none fails); every other step runs as usual.
void fail_step(long n, int error);
long steps_taken();
// The name of the call made as step n ("mount", "kill", ...), for the
// steps counted so far (the first 512), or "?".
const char* step_name(long n);
// Makes euid() answer `uid` (a user's ways taken by a test that runs as
// root); static_cast<uid_t>(-1) gives back the real one.
void pretend_euid(uid_t uid);

}  // namespace netc::sys
