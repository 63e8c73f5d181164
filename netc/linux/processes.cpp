// Programs the Linux backend runs.
#include "processes.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "files.h"
#include "system.h"

namespace netc {
namespace {

// In the child only: async-signal-safe calls.
void close_inherited_fds() {
#if defined(SYS_close_range)
    // close_range from 3 to the highest descriptor closes everything but stdio in one call. When
    // the kernel lacks it, the loop closes descriptors 3 to 1023 one by one.
    if (syscall(SYS_close_range, 3u, ~0u, 0u) == 0) return;
#endif
    for (int fd = 3; fd < 1024; ++fd) close(fd);
}

// Points stdin, stdout and stderr at /dev/null so the child never touches the host's streams. The
// spare descriptor is closed only when it is not itself 0, 1 or 2.
void null_stdio() {
    const int fd = open("/dev/null", O_RDWR);
    if (fd >= 0) {
        dup2(fd, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        if (fd > 2) close(fd);
    }
}

// Retries waitpid on EINTR. Returns the exit status for a normal exit, or -1 for death by a signal
// or a failed wait.
int wait_for(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int run_program(char* const argv[], char* const envp[]) {
    const pid_t child = sys::fork();
    if (child < 0) return -1;
    if (child == 0) {
        null_stdio();
        close_inherited_fds();
        // execve does no PATH search, so argv[0] must be a full path. Exit code 127 marks a failed
        // exec.
        execve(argv[0], argv, envp);
        _exit(127);
    }
    return wait_for(child);
}

long run_with_input(char* const argv[], char* const envp[], const iovec* input, int parts,
                    void* out, std::size_t cap) {
    // One socket pair carries both ways: a send to a child that is gone
    // then fails instead of raising SIGPIPE in the host.
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return -1;
    const pid_t child = sys::fork();
    if (child == 0) {
        null_stdio();
        // dup2 gives descriptors 0 and 1 without close-on-exec, so they survive execve while both
        // ends of the socket pair close at exec.
        dup2(fds[1], 0);
        dup2(fds[1], 1);
        close_inherited_fds();
        execve(argv[0], argv, envp);
        _exit(127);
    }
    // The parent drops the child's end, so its reads see end of file once the child exits.
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        return -1;
    }
    // The request is small, well under the socket's buffer.
    msghdr message{};
    message.msg_iov = const_cast<iovec*>(input);
    message.msg_iovlen = static_cast<std::size_t>(parts);
    // Only EINTR is retried. MSG_NOSIGNAL turns a vanished peer into an EPIPE error, and that
    // error goes unreported.
    while (sendmsg(fds[0], &message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
    // Shutting only the write side gives the child end of file on its input while the answer can
    // still be read.
    shutdown(fds[0], SHUT_WR);

    std::size_t got = 0;
    char* bytes = static_cast<char*>(out);
    // Reads until cap bytes, end of file or an error. For example, cap 4 and a child that writes 4
    // bytes and exits gives 4.
    while (got < cap) {
        const ssize_t r = read(fds[0], bytes + got, cap - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    close(fds[0]);
    // The answer decides, not the exit status: a host that ignores SIGCHLD
    // gets no status at all.
    wait_for(child);
    return static_cast<long>(got);
}

// The intermediate child starts a new session, forks the program, sends its pid through the pipe
// and exits. Reaping it here leaves the program with no parent in the host.
pid_t spawn_detached(char* const argv[], char* const envp[]) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    const pid_t child = sys::fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (child == 0) {
        setsid();
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            null_stdio();
            close_inherited_fds();
            execve(argv[0], argv, envp);
            _exit(127);
        }
        const ssize_t written = write(fds[1], &grandchild, sizeof grandchild);
        _exit(written == static_cast<ssize_t>(sizeof grandchild) ? 0 : 1);
    }
    close(fds[1]);
    pid_t pid = -1;
    ssize_t n;
    do {
        n = read(fds[0], &pid, sizeof pid);
    } while (n < 0 && errno == EINTR);
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // When the second fork fails, the intermediate child sends -1 itself, so the read succeeds and
    // -1 is returned all the same.
    return n == static_cast<ssize_t>(sizeof pid) ? pid : -1;
}

bool process_alive(pid_t pid, const char* comm) {
    if (pid <= 0) return false;
    char path[64], buf[256];
    if (!format(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid))) return false;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) return false;
    buf[n] = 0;
    // "pid (comm) S ..."
    const char* open_paren = std::strchr(buf, '(');
    // The name sits between the first '(' and the last ')', because the name itself may hold
    // parentheses. The state letter follows ") ".
    const char* close_paren = std::strrchr(buf, ')');
    if (open_paren == nullptr || close_paren == nullptr || close_paren[1] == 0) return false;
    const std::size_t len = static_cast<std::size_t>(close_paren - open_paren - 1);
    if (comm != nullptr &&
        (len != std::strlen(comm) || std::strncmp(open_paren + 1, comm, len) != 0))
        return false;
    const char state = close_paren[2];
    // A zombie ('Z') or dead ('X') process counts as not running.
    return state != 'Z' && state != 'X';
}

}  // namespace netc
