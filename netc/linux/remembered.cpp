// Remembered connections.
#include "remembered.h"

#include <unistd.h>

#include "config_text.h"
#include "files.h"
#include "system.h"

namespace netc {

// The script is written to "<script>.new" with mode 0600 and renamed over the old one, so the old
// file is only ever replaced by a complete one. A failed rename shreds the temporary file. The
// buffer is zeroed in every case, since it may hold the password.
bool remember(const Places& pl, const Settings& s) {
    if (!make_dirs(pl.remembered, 0700)) return false;
    char opt_in[kPath], temp[kPath];
    if (!format(opt_in, sizeof opt_in, "%s/save-passwords", pl.remembered) ||
        !format(temp, sizeof temp, "%s.new", pl.script))
        return false;
    // The password is stored only when the opt-in file exists and the password is not empty.
    const bool with_password = access(opt_in, F_OK) == 0 && s.password[0] != 0;
    static char text[8 * kTextSize + 4 * kPath + 1024];
    bool ok = remembered_script(s, pl.script, with_password, text, sizeof text) &&
              write_file(temp, text, 0600);
    if (ok && sys::rename(temp, pl.script) != 0) {
        shred_file(temp);
        ok = false;
    }
    secure_zero(text, sizeof text);
    return ok;
}

bool forget(const Places& pl) { return sys::unlink(pl.script) == 0; }

}  // namespace netc
