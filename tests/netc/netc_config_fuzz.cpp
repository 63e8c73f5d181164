// netc's Linux backend: the texts it writes for other programs (cifs mount
// options, the smbnetfs configuration, the remembered-connection script,
// the share-check request) from any user name, domain, password, remote
// name, provider and path. Each text is read back as its reader would and
// must give exactly what went in, or the builder must refuse.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "check_request.h"
#include "commands.h"
#include "config_text.h"
#include "script.h"

namespace {

// The next text of the input, up to a NUL byte, at most `cap - 1` bytes.
void take_text(const uint8_t*& data, std::size_t& size, char* out, std::size_t cap) {
    // Copies up to a NUL, the end of input, or cap - 1 bytes, then consumes one NUL only if it
    // stopped on one; with cap 4 and input "abcdef", out is "abc" and the next text starts at
    // "def".
    std::size_t n = 0;
    while (size > 0 && data[0] != 0 && n + 1 < cap) {
        out[n++] = static_cast<char>(data[0]);
        ++data;
        --size;
    }
    out[n] = 0;
    if (size > 0 && data[0] == 0) {
        ++data;
        --size;
    }
}

void check(bool ok) {
    // A trap makes the fuzzer report any failed check as a crash.
    if (!ok) __builtin_trap();
}

bool has(const char* text, const char* chars) { return std::strpbrk(text, chars) != nullptr; }

// Splits cifs options as the kernel does: a comma ends an option unless it
// is doubled, which stands for one comma.
std::vector<std::string> cifs_split(const char* text) {
    // Starts with one empty option, so "" gives {""} and "a,,b,c" gives {"a,b", "c"}.
    std::vector<std::string> options(1);
    for (const char* p = text; *p != 0; ++p) {
        if (*p == ',' && p[1] == ',') {
            options.back() += ',';
            ++p;
        } else if (*p == ',') {
            options.emplace_back();
        } else {
            options.back() += *p;
        }
    }
    return options;
}

void check_cifs(const char* address, const netc::Credentials& cr, uint16_t port) {
    // Static so the large buffer stays off the stack; sized for three texts plus the fixed parts.
    static char out[3 * netc::kTextSize + 256];
    // The uid 1000 and gid 100 passed here must match the options expected below.
    if (!netc::cifs_options(address, cr, 1000, 100, port, out, sizeof out)) {
        check(out[0] == 0);
        return;
    }
    // Success is allowed only when none of the texts that cannot be escaped holds a comma and the
    // address is not empty.
    check(!has(address, ",") && !has(cr.user, ",") && !has(cr.domain, ",") && address[0] != 0);
    std::vector<std::string> want = {std::string("ip=") + address};
    if (cr.user[0] == 0) {
        want.push_back("guest");
    } else {
        want.push_back(std::string("username=") + cr.user);
        want.push_back(std::string("password=") + cr.password);
        if (cr.domain[0] != 0) want.push_back(std::string("domain=") + cr.domain);
    }
    want.push_back("uid=1000");
    want.push_back("gid=100");
    if (port != 0) want.push_back("port=" + std::to_string(port));
    // The split form is compared, so a doubled comma in the password must come back as one comma
    // within the password option.
    check(cifs_split(out) == want);
}

// Reads one quoted smbnetfs string at `p`; advances past it.
bool smbnetfs_string(const char*& p, std::string* out) {
    // The string must open with a quote; a backslash takes the next character as it is, and a NUL
    // before the closing quote fails the read.
    if (*p++ != '"') return false;
    out->clear();
    for (; *p != '"'; ++p) {
        if (*p == 0) return false;
        if (*p == '\\') ++p;
        if (*p == 0) return false;
        *out += *p;
    }
    ++p;
    return true;
}

void check_smbnetfs(const netc::Credentials& cr) {
    static char out[4 * netc::kTextSize + 512];
    const uint32_t code = netc::smbnetfs_config(cr, out, sizeof out);
    if (code == netc::err::kInvalidPassword) {
        // Refusal is allowed only when a CR or LF is present in one of the three texts.
        check(has(cr.domain, "\r\n") || has(cr.user, "\r\n") || has(cr.password, "\r\n"));
        return;
    }
    // Any other nonzero code fails, since out is large enough for the longest texts.
    check(code == 0);
    const char* fixed = "smb_query_browsers false\nuse_libsecret false\nshow_$_shares true\n";
    check(std::strncmp(out, fixed, std::strlen(fixed)) == 0);
    const char* p = out + std::strlen(fixed);
    // Without a user, only the empty line may follow the fixed lines.
    if (cr.user[0] == 0) {
        check(std::strcmp(p, "\n") == 0);
        return;
    }
    std::string user, password;
    check(std::strncmp(p, "auth ", 5) == 0);
    p += 5;
    check(smbnetfs_string(p, &user) && *p++ == ' ' && smbnetfs_string(p, &password));
    check(std::strcmp(p, "\n") == 0);
    // Domain "D" with user "u" gives "D/u"; an empty domain gives just "u".
    check(user == std::string(cr.domain) + (cr.domain[0] != 0 ? "/" : "") + cr.user);
    check(password == cr.password);
}

void check_script(const netc::Settings& s, const char* path, bool with_password) {
    static char out[8 * netc::kTextSize + 4 * 4096 + 1024];
    // A refusal passes unchecked; only a written script is read back.
    if (!netc::remembered_script(s, path, with_password, out, sizeof out)) return;
    std::vector<std::vector<std::string>> commands;
    // Each line must end with '\n'; a last line without one traps.
    for (const char* line = out; *line != 0;) {
        const char* end = std::strchr(line, '\n');
        check(end != nullptr);
        std::vector<std::string> fields;
        std::string error;
        check(host::tokenize(std::string(line, end), fields, error));
        if (!fields.empty()) commands.push_back(fields);
        line = end + 1;
    }
    std::vector<std::vector<std::string>> want = {
        {"load", "netc"},
        {"netc", "LOCALNAME", s.local_name},
        {"netc", "REMOTENAME", s.remote_name},
        {"netc", "USERNAME", s.user_name},
        {"netc", "PASSWORD", s.password},
        {"netc", "PROVIDER", s.provider},
        {"netc", "CONNECT"},
    };
    if (!with_password) want.erase(want.begin() + 4);
    check(commands == want);
}

void check_request(const netc::Credentials& cr, const char* url, const char* path, bool flag) {
    // path fills both server_url and config.
    const netc::CheckRequest sent{url, path, path, cr.domain, cr.user, cr.password, flag};
    iovec parts[netc::kCheckRequestParts];
    netc::check_request_parts(sent, parts);
    std::string message;
    for (const iovec& p : parts) message.append(static_cast<const char*>(p.iov_base), p.iov_len);
    netc::CheckRequest got{};
    check(netc::read_check_request(message.data(), message.size(), &got));
    check(std::strcmp(got.url, url) == 0 && std::strcmp(got.config, path) == 0 &&
          std::strcmp(got.domain, cr.domain) == 0 && std::strcmp(got.user, cr.user) == 0 &&
          std::strcmp(got.password, cr.password) == 0 && got.no_anonymous == flag);
}

}  // namespace

// The first byte holds the flags, the rest NUL-separated texts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const uint8_t flags = data[0];
    // The raw input as a request, before it is taken apart.
    {
        // The input without its flag byte, in its own vector so the pointers the reader returns
        // can be checked against it.
        std::vector<char> raw(data + 1, data + size);
        netc::CheckRequest r{};
        // Every text returned must start inside raw and have its NUL inside raw too.
        if (netc::read_check_request(raw.data(), raw.size(), &r)) {
            for (const char* t : {r.url, r.server_url, r.config, r.domain, r.user, r.password})
                check(t >= raw.data() && t + std::strlen(t) < raw.data() + raw.size());
        }
    }
    ++data;
    --size;
    // Statics keep the large structs off the stack; each field's bytes past its NUL keep what
    // earlier inputs left there.
    static netc::Credentials cr;
    static netc::Settings s;
    static char address[64], path[4096];
    take_text(data, size, cr.domain, sizeof cr.domain);
    take_text(data, size, cr.user, sizeof cr.user);
    take_text(data, size, cr.password, sizeof cr.password);
    take_text(data, size, address, sizeof address);
    take_text(data, size, s.remote_name, sizeof s.remote_name);
    take_text(data, size, s.provider, sizeof s.provider);
    take_text(data, size, path, sizeof path);
    // Flag bit 0 picks "Q:" or "z:"; three bytes copy the NUL as well.
    std::memcpy(s.local_name, (flags & 1) != 0 ? "Q:" : "z:", 3);
    // Copied whole, so the settings hold the same user and password as cr.
    std::memcpy(s.user_name, cr.user, sizeof s.user_name);
    std::memcpy(s.password, cr.password, sizeof s.password);

    // With bit 1 set the port is the flag byte repeated in both bytes, for example 0x02 gives 514;
    // flags is then never 0, so neither is the port.
    check_cifs(address, cr, (flags & 2) != 0 ? static_cast<uint16_t>(flags * 257u) : 0);
    check_smbnetfs(cr);
    check_script(s, path, (flags & 4) != 0);
    check_request(cr, s.remote_name, path, (flags & 8) != 0);
    return 0;
}
