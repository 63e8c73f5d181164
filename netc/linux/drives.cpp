// Linux backend: SMB shares on drive letters.
//
// A drive letter is an entry of the user's drives folder (like Wine's
// dosdevices): "z:" there is a link to the folder where the share's files
// appear. CONNECT first asks the server itself (share_check.h), so that a
// wrong password, an unknown share or an unreachable host give the Windows
// codes a script expects; then it mounts the share, with the kernel's cifs
// when the caller is root and the kernel has it, else with smbnetfs (FUSE,
// no root needed), one instance per drive letter. The mount outlives the
// plug-in and the host, as a Windows connection does, until DISCONNECT.
// Where each file lives: places.h.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "credentials.h"
#include "files.h"
#include "mounting.h"
#include "mounts.h"
#include "drives.h"
#include "places.h"
#include "remembered.h"
#include "remote_name.h"
#include "share_check.h"
#include "system.h"

namespace netc {
namespace {

bool provider_known(const char* provider) {
    if (provider[0] == 0) return true;
    const char* known = "MICROSOFT WINDOWS NETWORK";
    std::size_t i = 0;
    for (; provider[i] != 0 && known[i] != 0; ++i) {
        char c = provider[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (c != known[i]) return false;
    }
    return provider[i] == 0 && known[i] == 0;
}

bool link_is_ours(const Places& pl) {
    char target[kPath];
    const ssize_t n = readlink(pl.link, target, sizeof target - 1);
    if (n <= 0) return false;
    target[n] = 0;
    const std::size_t len = std::strlen(pl.mnt);
    return std::strncmp(target, pl.mnt, len) == 0 && (target[len] == 0 || target[len] == '/');
}

// The letter is free, or held only by a connection of ours whose mount is
// gone (a new login, a crash), which is then cleared.
uint32_t claim_letter(const Places& pl) {
    struct stat st;
    if (lstat(pl.link, &st) != 0) return errno == ENOENT ? 0 : err::kAlreadyAssigned;
    if (!S_ISLNK(st.st_mode) || !link_is_ours(pl) || is_mounted(pl.mnt))
        return err::kAlreadyAssigned;
    if (!clear_connection(pl) || sys::unlink(pl.link) != 0) return err::kAlreadyAssigned;
    return 0;
}

// Asks the server before anything is mounted.
uint32_t ask_server(const RemoteName& r, const Credentials& cr, const Places& pl) {
    char client_conf[kPath];
    if (!format(client_conf, sizeof client_conf, "%s/client.conf", pl.runtime) ||
        !write_client_conf(client_conf))
        return err::kCannotOpenProfile;
    return check_share(r, cr, client_conf);
}

// A fresh runtime folder: what a connection that ended without DISCONNECT
// left there goes first.
uint32_t prepare_runtime(const Places& pl) {
    if (!clear_connection(pl)) return err::kDeviceInUse;
    if (!private_dir(pl.conn) || !private_dir(pl.mnt)) return err::kCannotOpenProfile;
    return 0;
}

// Mounts the share; *target gets the folder the letter's link points to.
uint32_t mount_share(const RemoteName& r, const Credentials& cr, const Places& pl, char* target,
                     std::size_t cap) {
    if (sys::euid() == 0 && mount_kernel(r, cr, pl.mnt) == 0) {
        const bool ok = r.path[0] != 0 ? format(target, cap, "%s/%s", pl.mnt, r.path)
                                       : copy_text(target, cap, pl.mnt);
        return ok ? 0 : err::kBadNetName;
    }
    pid_t pid = 0;
    if (const uint32_t code = mount_fuse(r, cr, pl, &pid); code != 0) return code;
    // The pid file comes first, so that clearing the connection can stop
    // this smbnetfs whatever fails next.
    char pid_file[kPath], pid_text[32];
    format(pid_text, sizeof pid_text, "%d\n", static_cast<int>(pid));
    if (!format(pid_file, sizeof pid_file, "%s/pid", pl.conn) ||
        !write_file(pid_file, pid_text, 0600))
        return err::kCannotOpenProfile;
    char share_dir[kPath];
    const bool ok = share_folder(r, pl.mnt, share_dir, sizeof share_dir) &&
                    (r.path[0] != 0 ? format(target, cap, "%s/%s", share_dir, r.path)
                                    : copy_text(target, cap, share_dir));
    return ok ? 0 : err::kBadNetName;
}

uint32_t make_link(const Places& pl, const char* target) {
    if (make_dirs(pl.drives, 0755) && sys::symlink(target, pl.link) == 0) return 0;
    return errno == EEXIST ? err::kAlreadyAssigned : err::kCannotOpenProfile;
}

// With the reconnect flag: the script that restores the connection at
// login. Without it the connection is undone, the link first.
uint32_t remember_connection(const Places& pl, const Settings& s) {
    if (remember(pl, s)) return 0;
    sys::unlink(pl.link);
    return err::kCannotOpenProfile;
}

}  // namespace

uint32_t connect_drive(Settings& s) {
    const char letter = drive_letter(s.local_name);
    if (letter == 0) return err::kBadDevice;
    static RemoteName r;
    if (const uint32_t parsed = parse_remote_name(s.remote_name, &r); parsed != 0) return parsed;
    if (!provider_known(s.provider)) return err::kBadProvider;
    static Places pl;
    if (!find_places(letter, &pl)) return err::kCannotOpenProfile;
    if (const uint32_t taken = claim_letter(pl); taken != 0) return taken;

    static Credentials cr;
    split_credentials(s, &cr);
    static char target[kPath];
    uint32_t code = ask_server(r, cr, pl);
    if (code == 0) code = prepare_runtime(pl);
    if (code == 0) code = mount_share(r, cr, pl, target, sizeof target);
    if (code == 0) code = make_link(pl, target);
    if (code == 0 && s.reconnect) code = remember_connection(pl, s);
    if (code != 0) clear_connection(pl);
    secure_zero(&cr, sizeof cr);
    return code;
}

uint32_t disconnect_drive(Settings& s) {
    const char letter = drive_letter(s.local_name);
    if (letter == 0) return err::kBadDevice;
    static Places pl;
    if (!find_places(letter, &pl)) return err::kCannotOpenProfile;
    struct stat st;
    if (lstat(pl.link, &st) != 0) {
        // Not connected; forgetting a remembered connection still counts.
        return forget(pl) ? 0 : err::kNotConnected;
    }
    if (!S_ISLNK(st.st_mode) || !link_is_ours(pl)) return err::kNotConnected;
    if (!clear_connection(pl)) return err::kDeviceInUse;
    if (sys::unlink(pl.link) != 0) return err::kCannotOpenProfile;
    // A remembered script that stays (it may hold the password) is a
    // failure to report; DISCONNECT again removes it.
    if (!forget(pl) && errno != ENOENT) return err::kCannotOpenProfile;
    return 0;
}

}  // namespace netc
