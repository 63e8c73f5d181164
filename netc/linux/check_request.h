// The request the plug-in sends to its share-check helper (netc-smbcheck)
// on the helper's standard input. Plain bytes, no system calls.
#pragma once

#include <sys/uio.h>

#include <cstddef>

namespace netc {

// What the share-check helper is asked: six texts, each ended by a NUL,
// then one flag byte ('0' or '1'). The texts cannot hold a NUL, so the
// message reads back exactly.
struct CheckRequest {
    const char* url;         // smb://server[:port]/share[/path]
    const char* server_url;  // smb://server[:port]/
    const char* config;      // the client configuration file
    const char* domain;
    const char* user;
    const char* password;
    bool no_anonymous;       // a refused logon must not turn into a guest session
};
constexpr int kCheckRequestParts = 7;
// Points `parts` at the request's bytes (no copy is made).
void check_request_parts(const CheckRequest& r, iovec (&parts)[kCheckRequestParts]);
// Reads a message of `len` bytes; the texts point into `message`. False for
// anything but exactly six texts and one flag byte.
bool read_check_request(const char* message, std::size_t len, CheckRequest* r);

}  // namespace netc
