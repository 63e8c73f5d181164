// The user name and password as the SMB side wants them.
#include "credentials.h"

#include <cstring>

namespace netc {
namespace {

// Copies at most kTextSize - 1 bytes and always terminates: a length of 300 is cut to 259.
void copy_bounded(char (&out)[kTextSize], const char* in, std::size_t n) {
    if (n > kTextSize - 1) n = kTextSize - 1;
    std::memcpy(out, in, n);
    out[n] = 0;
}

}  // namespace

void split_credentials(const Settings& s, Credentials* c) {
    // Wiping first clears earlier contents and leaves the domain empty when there is no backslash.
    secure_zero(c, sizeof *c);
    // Only the first backslash splits the name: "DOM\a\b" gives domain "DOM" and user "a\b", and
    // "\bob" gives an empty domain.
    const char* slash = std::strchr(s.user_name, '\\');
    if (slash != nullptr) {
        copy_bounded(c->domain, s.user_name, static_cast<std::size_t>(slash - s.user_name));
        copy_bounded(c->user, slash + 1, std::strlen(slash + 1));
    } else {
        copy_bounded(c->user, s.user_name, std::strlen(s.user_name));
    }
    copy_bounded(c->password, s.password, std::strlen(s.password));
}

}  // namespace netc
