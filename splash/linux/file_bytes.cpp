// Reading a picture or clip file whole: see file_bytes.h.
#include "file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "picture_formats.h"

namespace splash {

bool read_regular_file(const char* path, std::vector<uint8_t>& out) {
    if (path == nullptr || path[0] == 0) return false;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
              static_cast<uint64_t>(st.st_size) <= kMaxFileBytes;
    std::vector<uint8_t> data;
    if (ok) {
        data.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t got = ::read(fd, data.data() + done, data.size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;  // the file shrank meanwhile: refused below
            done += static_cast<std::size_t>(got);
        }
        ok = done == data.size();
    }
    ::close(fd);
    if (ok) out.swap(data);
    return ok;
}

}  // namespace splash
