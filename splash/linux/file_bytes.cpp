// Reading a picture or clip file whole: see file_bytes.h.
#include "file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "picture_formats.h"

namespace splash {

namespace {

// Reads the regular file at `path` whole; the open descriptor, or -1.
int read_whole(const char* path, std::vector<uint8_t>& out) {
    if (path == nullptr || path[0] == 0) return -1;
    // O_NOCTTY keeps a terminal named by the path from becoming this process's controlling
    // terminal.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st;
    // An empty file fails here, so it yields false rather than an empty vector; st_size is cast to
    // uint64_t only after it is known to be positive.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
              static_cast<uint64_t>(st.st_size) <= kMaxFileBytes;
    std::vector<uint8_t> data;
    if (ok) {
        data.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t got = ::read(fd, data.data() + done, data.size() - done);
            // A read cut short by a signal is retried, not taken as the end of the file.
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;  // the file shrank meanwhile: refused below
            done += static_cast<std::size_t>(got);
        }
        // Bytes added after the fstat are never read: only st_size bytes count.
        ok = done == data.size();
    }
    if (!ok) {
        ::close(fd);
        return -1;
    }
    // `out` is replaced only on success; on failure it keeps what it held.
    out.swap(data);
    return fd;
}

}  // namespace

bool read_regular_file(const char* path, std::vector<uint8_t>& out) {
    const int fd = read_whole(path, out);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

FILE* read_regular_file_kept(const char* path, std::vector<uint8_t>& out) {
    const int fd = read_whole(path, out);
    if (fd < 0) return nullptr;
    // On success the stream owns the descriptor and fclose closes it; if fdopen fails, `out`
    // already holds the bytes although null is returned.
    FILE* f = ::fdopen(fd, "rb");
    if (f == nullptr) ::close(fd);
    return f;
}

}  // namespace splash
