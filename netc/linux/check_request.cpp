// The request to the share-check helper.
#include "check_request.h"

#include <cstring>

namespace netc {

void check_request_parts(const CheckRequest& r, iovec (&parts)[kCheckRequestParts]) {
    const char* texts[] = {r.url, r.server_url, r.config, r.domain, r.user, r.password};
    // Each text is sent with its terminating NUL (strlen + 1), so the reader can split on NULs. An
    // empty domain, for example, becomes a single NUL byte.
    for (int i = 0; i < 6; ++i) {
        parts[i].iov_base = const_cast<char*>(texts[i]);
        parts[i].iov_len = std::strlen(texts[i]) + 1;
    }
    // The flag byte points into a static literal, so it outlives this call. The other parts point
    // into r's texts, which must stay alive until the parts are written.
    static const char flags[] = "01";
    parts[6].iov_base = const_cast<char*>(&flags[r.no_anonymous ? 1 : 0]);
    parts[6].iov_len = 1;
}

bool read_check_request(const char* message, std::size_t len, CheckRequest* r) {
    const char* texts[6];
    std::size_t at = 0;
    for (const char*& text : texts) {
        // The search stays within the len - at bytes that remain. A text without a NUL there means
        // a cut-off message.
        const void* end = at < len ? std::memchr(message + at, 0, len - at) : nullptr;
        if (end == nullptr) return false;
        text = message + at;
        at = static_cast<std::size_t>(static_cast<const char*>(end) - message) + 1;
    }
    // Exactly one byte must follow the sixth NUL, and it must be '0' or '1'. Six one-letter texts
    // and a flag make 13 bytes: at ends at 12, and len 13 equals at + 1.
    if (len != at + 1 || (message[at] != '0' && message[at] != '1')) return false;
    *r = CheckRequest{texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], message[at] == '1'};
    return true;
}

}  // namespace netc
