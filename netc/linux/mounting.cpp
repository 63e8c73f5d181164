// Mounting a share and taking it down.
#include "mounting.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "config_text.h"
#include "errors.h"
#include "files.h"
#include "mounts.h"
#include "processes.h"
#include "share_check.h"
#include "system.h"

namespace netc {
namespace {

// The server's address as the kernel wants it (no name lookup there).
bool numeric_address(const char* server, char* out, std::size_t cap) {
    char host[kServerSize];
    copy_text(host, sizeof host, server);
    if (host[0] == '[') {
        host[std::strlen(host) - 1] = 0;
        std::memmove(host, host + 1, std::strlen(host));
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return false;
    const int got = getnameinfo(found->ai_addr, found->ai_addrlen, out,
                                static_cast<socklen_t>(cap), nullptr, 0, NI_NUMERICHOST);
    freeaddrinfo(found);
    return got == 0;
}

// smbnetfs's environment: its private HOME, PATH and the locale.
struct DaemonEnv {
    char home[kPath + 8], path[kPath + 8];
    char locale[3][256];
    char* vars[6];
};

void daemon_env(const char* home, DaemonEnv* e) {
    format(e->home, sizeof e->home, "HOME=%s", home);
    const char* path = std::getenv("PATH");
    format(e->path, sizeof e->path, "PATH=%s", path != nullptr ? path : "/usr/bin:/bin");
    int n = 0;
    e->vars[n++] = e->home;
    e->vars[n++] = e->path;
    const char* locale_vars[] = {"LANG", "LC_ALL", "LC_CTYPE"};
    for (int i = 0; i < 3; ++i) {
        const char* v = std::getenv(locale_vars[i]);
        if (v != nullptr && format(e->locale[i], sizeof e->locale[i], "%s=%s", locale_vars[i], v))
            e->vars[n++] = e->locale[i];
    }
    while (n < 6) e->vars[n++] = nullptr;
}

// Writes smbnetfs's private HOME (its smb.conf) and its configuration file.
uint32_t write_fuse_config(const Credentials& cr, const char* home, const char* conf) {
    char dot_smb[kPath], smb_conf[kPath];
    if (!format(dot_smb, sizeof dot_smb, "%s/.smb", home) ||
        !format(smb_conf, sizeof smb_conf, "%s/smb.conf", dot_smb) || !private_dir(home) ||
        !private_dir(dot_smb) || !write_client_conf(smb_conf))
        return err::kCannotOpenProfile;
    static char text[4 * kTextSize + 512];
    uint32_t code = smbnetfs_config(cr, text, sizeof text);
    if (code == 0 && !write_file(conf, text, 0600)) code = err::kCannotOpenProfile;
    secure_zero(text, sizeof text);
    return code;
}

// Waits until smbnetfs has mounted; false when it ended or took too long.
bool wait_for_mount(const char* mnt, pid_t pid) {
    const long long deadline = now_ms() + 10000;
    while (!is_mounted(mnt)) {
        // Until its exec the new process still bears the host's name.
        if (!process_alive(pid, nullptr) || now_ms() > deadline) return false;
        pause_ms(10);
    }
    return true;
}

// Reading the share's folder makes smbnetfs open the connection; a mere
// look would not. Returns 0 or the Windows code of what went wrong.
uint32_t open_share(const RemoteName& r, const char* mnt) {
    char share_dir[kPath];
    if (!share_folder(r, mnt, share_dir, sizeof share_dir)) return err::kBadNetName;
    DIR* dir = opendir(share_dir);
    if (dir == nullptr) return errno == EIO ? err::kBadNetPath : errno_to_code(errno);
    uint32_t code = 0;
    errno = 0;
    if (readdir(dir) == nullptr && errno != 0)
        code = errno == EIO ? err::kBadNetPath : errno_to_code(errno);
    closedir(dir);
    return code;
}

// Stops the smbnetfs of a connection. After its unmount it ends by itself;
// while its share is still mounted it is told to end at once, and on
// SIGTERM its FUSE library unmounts the share itself, through the same
// helper it mounted with.
void stop_daemon(const char* pid_file, bool still_mounted) {
    char buf[32] = {};
    const int fd = open(pid_file, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    const ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) return;
    const pid_t pid = static_cast<pid_t>(std::atoi(buf));
    long long deadline = now_ms() + (still_mounted ? 0 : 3000);
    while (process_alive(pid, "smbnetfs") && now_ms() < deadline) pause_ms(10);
    if (!process_alive(pid, "smbnetfs")) return;
    sys::kill(pid, SIGTERM);
    deadline = now_ms() + (still_mounted ? 5000 : 2000);
    while (process_alive(pid, "smbnetfs") && now_ms() < deadline) pause_ms(10);
    if (process_alive(pid, "smbnetfs")) sys::kill(pid, SIGKILL);
}

}  // namespace

int mount_kernel(const RemoteName& r, const Credentials& cr, const char* mnt) {
    char address[NI_MAXHOST];
    if (!numeric_address(r.server, address, sizeof address)) return EHOSTUNREACH;
    char source[kPath];
    static char data[3 * kTextSize + 256];
    int result = EINVAL;
    if (format(source, sizeof source, "//%s/%s", r.server, r.share) &&
        cifs_options(address, cr, static_cast<unsigned>(geteuid()),
                     static_cast<unsigned>(getegid()), r.port, data, sizeof data))
        result = sys::mount(source, mnt, "cifs", MS_NOSUID | MS_NODEV, data) == 0 ? 0 : errno;
    secure_zero(data, sizeof data);
    return result;
}

bool share_folder(const RemoteName& r, const char* mnt, char* out, std::size_t cap) {
    if (r.port != 0)
        return format(out, cap, "%s/%s:%u/%s", mnt, r.server, static_cast<unsigned>(r.port), r.share);
    return format(out, cap, "%s/%s/%s", mnt, r.server, r.share);
}

uint32_t mount_fuse(const RemoteName& r, const Credentials& cr, const Places& pl, pid_t* pid) {
    char program[kPath];
    if (!find_program("smbnetfs", program, sizeof program)) return err::kNoNetwork;
    // smbnetfs opens /dev/fuse itself; without root, the set-user-id
    // fusermount then mounts it.
    if (access("/dev/fuse", R_OK | W_OK) != 0) return err::kNoNetwork;
    char fusermount[kPath];
    if (sys::euid() != 0 && !find_program("fusermount", fusermount, sizeof fusermount))
        return err::kNoNetwork;
    // FUSE option lists are comma-separated.
    if (std::strchr(pl.conn, ',') != nullptr) return err::kCannotOpenProfile;

    char home[kPath], conf[kPath];
    if (!format(home, sizeof home, "%s/home", pl.conn) ||
        !format(conf, sizeof conf, "%s/smbnetfs.conf", pl.conn))
        return err::kCannotOpenProfile;
    if (const uint32_t code = write_fuse_config(cr, home, conf); code != 0) return code;

    char mnt[kPath], options[kPath + 16];
    copy_text(mnt, sizeof mnt, pl.mnt);
    format(options, sizeof options, "config=%s", conf);
    char foreground[] = "-f", dash_o[] = "-o";
    char* argv[] = {program, mnt, foreground, dash_o, options, nullptr};
    static DaemonEnv env;
    daemon_env(home, &env);

    *pid = spawn_detached(argv, env.vars);
    if (*pid <= 0) return err::kNoNetwork;
    if (!wait_for_mount(pl.mnt, *pid)) {
        sys::kill(*pid, SIGTERM);
        return err::kNoNetwork;
    }
    const uint32_t code = open_share(r, pl.mnt);
    if (code != 0) {
        unmount_forced(pl.mnt);
        sys::kill(*pid, SIGTERM);
    }
    return code;
}

bool clear_connection(const Places& pl) {
    if (!is_dir(pl.conn)) return true;
    char path[kPath];
    const bool have_pid = format(path, sizeof path, "%s/pid", pl.conn);
    if (!unmount_forced(pl.mnt)) {
        // No helper would unmount it (none found, or the one found refused):
        // smbnetfs unmounts its own share when it ends. What stays mounted
        // keeps the connection, and the drive, for another DISCONNECT.
        if (have_pid) stop_daemon(path, true);
        if (!unmount_forced(pl.mnt)) return false;
    }
    if (have_pid) stop_daemon(path, false);
    if (format(path, sizeof path, "%s/smbnetfs.conf", pl.conn)) shred_file(path);
    // The rest, smbnetfs's private HOME with whatever its libraries left
    // there included; nothing is mounted inside any more.
    remove_tree(pl.conn);
    return !is_dir(pl.conn);
}

}  // namespace netc
