// Files and folders of the Linux backend.
#include "files.h"

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "system.h"

namespace netc {

bool format(char* out, std::size_t cap, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(out, cap, fmt, args);
    va_end(args);
    // vsnprintf returns the length the full text would have. So n >= cap means the text was cut:
    // "abcd" with cap 4 gives n 4 and false, with "abc" left in out.
    return n >= 0 && static_cast<std::size_t>(n) < cap;
}

bool copy_text(char* out, std::size_t cap, const char* in) { return format(out, cap, "%s", in); }

long long now_ms() {
    timespec t;
    // A monotonic clock does not jump when the wall clock is set, so deadlines built on it hold.
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void pause_ms(long ms) {
    // On interruption, nanosleep writes the time left back into t, so the retry sleeps only the
    // remainder. For example, 1500 ms becomes {1, 500000000}.
    timespec t{ms / 1000, (ms % 1000) * 1000000};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

bool is_dir(const char* path) {
    struct stat st;
    // lstat does not follow links, so a link to a folder is not counted as a folder here.
    return lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_executable(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

bool make_dirs(const char* path, mode_t mode) {
    char buf[kPath];
    if (!copy_text(buf, sizeof buf, path)) return false;
    // Starting past the first byte skips the leading slash. Each later slash is cut in turn, so
    // "/a/b/c" creates "/a", then "/a/b", then "/a/b/c" with mode.
    for (char* p = buf + 1; *p != 0; ++p) {
        if (*p != '/') continue;
        *p = 0;
        if (sys::mkdir(buf, 0755) != 0 && errno != EEXIST) return false;
        *p = '/';
    }
    if (sys::mkdir(buf, mode) != 0 && errno != EEXIST) return false;
    // EEXIST is accepted, so is_dir checks that what exists is a real folder and not a file or a
    // link.
    return is_dir(buf);
}

bool private_dir(const char* path) {
    if (sys::mkdir(path, 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // An existing folder passes only when it is owned by the effective user and has no group or
    // other permission bits.
    return st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

bool write_file(const char* path, const char* text, mode_t mode) {
    // Any old file goes first, so that O_EXCL can create the file fresh. O_EXCL fails if anything,
    // a link included, appears at the path in between.
    sys::unlink(path);
    const int fd = sys::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    const char* const start = text;
    std::size_t left = std::strlen(text);
    bool ok = true;
    while (left > 0) {
        const ssize_t n = sys::write(fd, text, left);
        // A write interrupted by a signal is retried. A write of zero bytes counts as failure, so
        // the loop cannot spin.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        text += n;
        left -= static_cast<std::size_t>(n);
    }
    if (close(fd) != 0) ok = false;
    if (!ok) {
        // What got written may hold a secret: overwrite it before it goes.
        if (text != start) {
            shred_file(path);
        } else {
            sys::unlink(path);
        }
    }
    return ok;
}

void shred_file(const char* path) {
    const int fd = ::open(path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            static const char zeros[512] = {};
            // Zeros are written in 512-byte blocks up to the size fstat reported. A failed write
            // stops early, but the file is still removed, and fsync runs first.
            for (off_t left = st.st_size; left > 0;) {
                const std::size_t n = left < 512 ? static_cast<std::size_t>(left) : 512;
                if (::write(fd, zeros, n) <= 0) break;
                left -= static_cast<off_t>(n);
            }
            fsync(fd);
        }
        close(fd);
    }
    sys::unlink(path);
}

namespace {
// With FTW_DEPTH, a folder's FTW_DP entry comes after its contents, so rmdir finds it empty.
// Returning 0 keeps the walk going after a failed removal.
int remove_entry(const char* path, const struct stat*, int type, FTW*) {
    if (type == FTW_DP) {
        sys::rmdir(path);
    } else {
        sys::unlink(path);
    }
    return 0;
}
}  // namespace

// FTW_PHYS removes a link itself instead of following it, and FTW_MOUNT stays on one file system.
// At most 16 descriptors are held open during the walk.
void remove_tree(const char* path) { nftw(path, remove_entry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT); }

bool find_program(const char* name, char* out, std::size_t cap) {
    const char* path = std::getenv("PATH");
    char dirs[kPath];
    // PATH's folders come before the usual ones. An unset PATH leaves an empty first entry, which
    // the leading-slash check skips, as it skips any relative entry.
    if (!format(dirs, sizeof dirs, "%s:/usr/bin:/bin:/usr/sbin:/sbin", path != nullptr ? path : ""))
        return false;
    for (char* dir = dirs; dir != nullptr;) {
        char* next = std::strchr(dir, ':');
        // The list is split in place by cutting at each colon.
        if (next != nullptr) *next++ = 0;
        if (dir[0] == '/' && format(out, cap, "%s/%s", dir, name) && is_executable(out)) return true;
        dir = next;
    }
    return false;
}

}  // namespace netc
