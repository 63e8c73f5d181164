// Files and folders of the Linux backend: bounded text formatting, private
// folders, whole-file writes and their removal.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace netc {

constexpr std::size_t kPath = 4096;

// snprintf that reports truncation as failure.
__attribute__((format(printf, 3, 4))) bool format(char* out, std::size_t cap, const char* fmt, ...);
bool copy_text(char* out, std::size_t cap, const char* in);

long long now_ms();
void pause_ms(long ms);

bool is_dir(const char* path);
bool is_executable(const char* path);

// mkdir -p; the last folder gets `mode`, missing parents 0755 (less the
// umask, as usual).
bool make_dirs(const char* path, mode_t mode);

// A folder only this user may enter: created 0700 or found so, never
// through a symbolic link.
bool private_dir(const char* path);

// Writes a whole file, created new with `mode`; nothing is left on failure.
bool write_file(const char* path, const char* text, mode_t mode);

// Overwrites a file's bytes with zeros before removing it.
void shred_file(const char* path);

// rm -r without following links or entering another file system.
void remove_tree(const char* path);

// Looks a program up in PATH, then in the usual folders.
bool find_program(const char* name, char* out, std::size_t cap);

}  // namespace netc
