// Reading a picture or clip file whole, on Linux.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace splash {

// Reads the regular file at `path` into `out`. Anything else (a FIFO, a
// device, a socket, a folder) is refused without blocking: the path is opened
// with O_NONBLOCK and the opened file's own type is checked, so a path that
// changes between a check and the open cannot slip through. Empty files and
// files over kMaxFileBytes are refused unread.
bool read_regular_file(const char* path, std::vector<uint8_t>& out);
// The same, keeping the file open: its stream, or null on failure.
FILE* read_regular_file_kept(const char* path, std::vector<uint8_t>& out);

}  // namespace splash
