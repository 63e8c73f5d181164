// Where a drive letter's files live.
#include "places.h"

#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace netc {
namespace {

// Prefers $HOME when it is an absolute path, else the password database entry for the effective
// user. Returns false when neither gives an absolute path or the result does not fit in cap.
bool home_dir(char* out, std::size_t cap) {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return copy_text(out, cap, home);
    passwd pw;
    passwd* found = nullptr;
    static char buf[4096];
    if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &found) != 0 || found == nullptr) return false;
    return found->pw_dir != nullptr && found->pw_dir[0] == '/' && copy_text(out, cap, found->pw_dir);
}

// ${VAR:-~/fallback}/rest
bool xdg_place(const char* var, const char* fallback, const char* rest, char* out,
               std::size_t cap) {
    // An unset or relative variable falls back to the home folder: with XDG_DATA_HOME unset,
    // fallback ".local/share" and rest "plugkit/drives" give "<home>/.local/share/plugkit/drives".
    const char* base = std::getenv(var);
    if (base != nullptr && base[0] == '/') return format(out, cap, "%s/%s", base, rest);
    char home[kPath];
    return home_dir(home, sizeof home) && format(out, cap, "%s/%s/%s", home, fallback, rest);
}

// Uses XDG_RUNTIME_DIR/plugkit-netc only when that variable names an existing directory, else
// /tmp/plugkit-netc-<euid>. private_dir must accept the folder before realpath resolves it, so the
// stored path is canonical.
bool runtime_base(char* out, std::size_t cap) {
    char dir[kPath];
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg != nullptr && xdg[0] == '/' && is_dir(xdg)) {
        if (!format(dir, sizeof dir, "%s/plugkit-netc", xdg)) return false;
    } else if (!format(dir, sizeof dir, "/tmp/plugkit-netc-%u", static_cast<unsigned>(geteuid()))) {
        return false;
    }
    if (!private_dir(dir)) return false;
    char real[PATH_MAX];
    if (realpath(dir, real) == nullptr) return false;
    return copy_text(out, cap, real);
}

}  // namespace

// The order of the steps matters, since link and script are built from drives and remembered, and
// conn and mnt from runtime. The letter is assumed upper case: 'C' becomes 'c', giving "drives/c:"
// and "<runtime>/c/mnt". The chain stops at the first path that does not fit, leaving later fields
// unset.
bool find_places(char letter, Places* p) {
    p->letter = static_cast<char>(letter - 'A' + 'a');
    return xdg_place("XDG_DATA_HOME", ".local/share", "plugkit/drives", p->drives,
                     sizeof p->drives) &&
           format(p->link, sizeof p->link, "%s/%c:", p->drives, p->letter) &&
           runtime_base(p->runtime, sizeof p->runtime) &&
           format(p->conn, sizeof p->conn, "%s/%c", p->runtime, p->letter) &&
           format(p->mnt, sizeof p->mnt, "%s/mnt", p->conn) &&
           xdg_place("XDG_CONFIG_HOME", ".config", "plugkit/netc", p->remembered,
                     sizeof p->remembered) &&
           format(p->script, sizeof p->script, "%s/%c.phs", p->remembered, p->letter);
}

}  // namespace netc
