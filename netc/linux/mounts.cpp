// The mount table.
#include "mounts.h"

#include <sys/mount.h>
#include <cstdio>
#include <cstring>

#include "files.h"
#include "processes.h"
#include "system.h"

namespace netc {
namespace {

// Decodes the octal escapes (\040 and the like) of a mountinfo field.
void decode_mount_field(const char* in, std::size_t len, char* out, std::size_t cap) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < len && n + 1 < cap; ++i) {
        if (in[i] == '\\' && i + 3 < len && in[i + 1] >= '0' && in[i + 1] <= '3') {
            out[n++] = static_cast<char>((in[i + 1] - '0') * 64 + (in[i + 2] - '0') * 8 +
                                         (in[i + 3] - '0'));
            i += 3;
        } else {
            out[n++] = in[i];
        }
    }
    out[n] = 0;
}

}  // namespace

bool is_mounted(const char* mount_point) {
    FILE* f = std::fopen("/proc/self/mountinfo", "re");
    if (f == nullptr) return false;
    static char line[8192];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f) != nullptr) {
        // id parent major:minor root mount-point ...
        const char* p = line;
        for (int field = 0; field < 4 && p != nullptr; ++field) {
            p = std::strchr(p, ' ');
            if (p != nullptr) ++p;
        }
        if (p == nullptr) continue;
        const char* end = std::strchr(p, ' ');
        if (end == nullptr) continue;
        char decoded[kPath];
        decode_mount_field(p, static_cast<std::size_t>(end - p), decoded, sizeof decoded);
        found = std::strcmp(decoded, mount_point) == 0;
    }
    std::fclose(f);
    return found;
}

bool unmount_forced(const char* mount_point) {
    if (!is_mounted(mount_point)) return true;
    if (sys::euid() == 0) {
        if (sys::umount2(mount_point, MNT_FORCE) != 0) sys::umount2(mount_point, MNT_DETACH);
        return !is_mounted(mount_point);
    }
    // Without root only FUSE's set-user-id helper unmounts. libfuse 2 (which
    // smbnetfs uses) calls it fusermount, libfuse 3 fusermount3; a system may
    // have either, or one as a link to the other. One that is missing or
    // refuses is no reason not to try the other; the mount table decides.
    const char* const helpers[] = {"fusermount", "fusermount3"};
    for (const char* name : helpers) {
        char fusermount[kPath];
        if (!find_program(name, fusermount, sizeof fusermount)) continue;
        char mp[kPath];
        copy_text(mp, sizeof mp, mount_point);
        char u[] = "-u", z[] = "-z";
        char* argv[] = {fusermount, u, z, mp, nullptr};
        char path_env[] = "PATH=/usr/bin:/bin";
        char* envp[] = {path_env, nullptr};
        run_program(argv, envp);
        if (!is_mounted(mount_point)) return true;
    }
    return false;
}

}  // namespace netc
