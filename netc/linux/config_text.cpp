// The texts the Linux backend hands to other programs.
#include "config_text.h"

#include <cstdio>
#include <cstring>

#include "remote_name.h"

namespace netc {
namespace {

// Appends to a bounded text; once anything did not fit, stays failed.
struct Text {
    char* out;
    std::size_t cap;
    std::size_t len = 0;
    bool ok = true;

    // A zero capacity starts failed, because not even the terminating NUL fits. Otherwise out is
    // an empty text from the start.
    Text(char* o, std::size_t c) : out(o), cap(c) {
        if (cap == 0) {
            ok = false;
        } else {
            out[0] = 0;
        }
    }
    void put(const char* s) {
        for (; ok && *s != 0; ++s) put(*s);
    }
    void put(char c) {
        if (!ok) return;
        // One byte is kept for the NUL: with cap 4, three characters fit and the fourth sets ok
        // false. After that every put is ignored, so the text never continues past a dropped
        // character.
        if (len + 1 >= cap) {
            ok = false;
            return;
        }
        out[len++] = c;
        out[len] = 0;
    }
    void number(unsigned v) {
        // The digits go into a local buffer first and are appended through put, so the capacity
        // check covers them too.
        char digits[16];
        std::snprintf(digits, sizeof digits, "%u", v);
        put(digits);
    }
};

}  // namespace

const char kClientConf[] =
    "[global]\n"
    "  disable netbios = yes\n"
    "  name resolve order = host\n"
    "  client use kerberos = off\n";

bool cifs_options(const char* address, const Credentials& cr, unsigned uid, unsigned gid,
                  uint16_t port, char* out, std::size_t cap) {
    Text t(out, cap);
    if (address[0] == 0 || std::strchr(address, ',') != nullptr ||
        std::strchr(cr.user, ',') != nullptr || std::strchr(cr.domain, ',') != nullptr) {
        if (cap > 0) out[0] = 0;
        return false;
    }
    t.put("ip=");
    t.put(address);
    // An empty user name gives a guest mount. Any password or domain is then left out.
    if (cr.user[0] == 0) {
        t.put(",guest");
    } else {
        t.put(",username=");
        t.put(cr.user);
        t.put(",password=");
        // Each comma in the password is doubled: the password "a,b" is written as "password=a,,b".
        for (const char* p = cr.password; *p != 0; ++p) {
            t.put(*p);
            if (*p == ',') t.put(',');
        }
        if (cr.domain[0] != 0) {
            t.put(",domain=");
            t.put(cr.domain);
        }
    }
    t.put(",uid=");
    t.number(uid);
    t.put(",gid=");
    t.number(gid);
    // A port of 0 leaves the option out.
    if (port != 0) {
        t.put(",port=");
        t.number(port);
    }
    // The whole buffer is wiped on failure, since a partial text may already hold the password.
    if (!t.ok) secure_zero(out, cap);
    return t.ok;
}

uint32_t smbnetfs_config(const Credentials& cr, char* out, std::size_t cap) {
    // One instance serves one share, so the default credentials are the
    // share's.
    char domain_user[2 * kTextSize + 2];
    char user[4 * kTextSize + 8], password[2 * kTextSize + 4];
    // This gives "DOMAIN/user", or just the user when there is no domain.
    std::snprintf(domain_user, sizeof domain_user, "%s%s%s", cr.domain,
                  cr.domain[0] != 0 ? "/" : "", cr.user);
    uint32_t code = 0;
    // The user is quoted even when empty, but its quoted form is written only when cr.user is set.
    if (!quote_for_smbnetfs(domain_user, user, sizeof user) ||
        !quote_for_smbnetfs(cr.password, password, sizeof password)) {
        code = err::kInvalidPassword;
    } else {
        Text t(out, cap);
        t.put("smb_query_browsers false\n"
              "use_libsecret false\n"
              "show_$_shares true\n");
        // Without a user name, no auth line is written, only the final line break.
        if (cr.user[0] != 0) {
            t.put("auth ");
            t.put(user);
            t.put(' ');
            t.put(password);
        }
        t.put('\n');
        if (!t.ok) code = err::kCannotOpenProfile;
    }
    // out is wiped on either failure. The local quoted password is wiped on every path, success
    // included.
    if (code != 0 && cap > 0) secure_zero(out, cap);
    secure_zero(password, sizeof password);
    return code;
}

bool remembered_script(const Settings& s, const char* script_path, bool with_password, char* out,
                       std::size_t cap) {
    // Long enough for a quoted path of 4096 bytes, every byte escaped.
    static char field[4 * 4096 + 3];
    Text t(out, cap);
    // A field that fails to quote marks the whole text failed. Every later put then does nothing.
    const auto quoted = [&](const char* text) {
        if (!quote_for_script(text, field, sizeof field)) {
            t.ok = false;
            return;
        }
        t.put(field);
    };
    const char letter = drive_letter(s.local_name);
    // Setting ok false before the first put turns every later put into a no-op, so a letter of 0
    // is never written into the text.
    if (letter == 0) t.ok = false;
    t.put("# Connection of ");
    t.put(letter);
    t.put(": remembered by netc; restored at login by\n#   plughost ");
    quoted(script_path);
    t.put("\nload netc\nnetc LOCALNAME ");
    quoted(s.local_name);
    t.put("\nnetc REMOTENAME ");
    quoted(s.remote_name);
    t.put("\nnetc USERNAME ");
    quoted(s.user_name);
    // Without the password, its line stays in the script but is commented out, and its field is
    // the quoted empty text.
    t.put(with_password ? "\nnetc PASSWORD " : "\n# (password not saved) netc PASSWORD ");
    quoted(with_password ? s.password : "");
    t.put("\nnetc PROVIDER ");
    quoted(s.provider);
    t.put("\nnetc CONNECT\n");
    secure_zero(field, sizeof field);
    if (!t.ok) secure_zero(out, cap);
    return t.ok;
}

}  // namespace netc
