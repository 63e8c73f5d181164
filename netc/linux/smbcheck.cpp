// netc-smbcheck: the share check of netc's Linux backend, in a process of
// its own so that whatever the SMB client library keeps of the password
// ends with it.
//
// Reads one request (see check_request.h) on standard input, asks the
// server through libsmbclient, writes the answer (a Windows error code,
// four bytes in host order) on standard output and exits with 0. Anything
// else exits with 2 and writes nothing.
#include <errno.h>
#include <libsmbclient.h>
#include <string.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "check_request.h"
#include "errors.h"

namespace {

char message[64 * 1024];

void copy_bounded(char* out, int cap, const char* in) {
    if (out == nullptr || cap <= 0) return;
    std::snprintf(out, static_cast<std::size_t>(cap), "%s", in);
}

void supply_credentials(SMBCCTX* c, const char*, const char*, char* workgroup, int workgroup_len,
                        char* user, int user_len, char* password, int password_len) {
    const auto* r = static_cast<const netc::CheckRequest*>(smbc_getOptionUserData(c));
    if (r == nullptr) return;
    if (r->domain[0] != 0) copy_bounded(workgroup, workgroup_len, r->domain);
    copy_bounded(user, user_len, r->user);
    copy_bounded(password, password_len, r->password);
}

uint32_t check(const netc::CheckRequest& r) {
    using namespace netc;
    SMBCCTX* ctx = smbc_new_context();
    if (ctx == nullptr) return err::kUnexpectedNetError;
    smbc_setDebug(ctx, 0);
    smbc_setOptionUserData(ctx, const_cast<CheckRequest*>(&r));
    smbc_setFunctionAuthDataWithContext(ctx, supply_credentials);
    smbc_setOptionUseKerberos(ctx, 0);
    smbc_setOptionUseCCache(ctx, 0);
    smbc_setOptionNoAutoAnonymousLogin(ctx, r.no_anonymous ? 1 : 0);
    if (smbc_init_context(ctx) == nullptr) {
        smbc_free_context(ctx, 1);
        return err::kNoNetwork;
    }
    smbc_setConfiguration(ctx, r.config);

    uint32_t code = 0;
    if (SMBCFILE* dir = smbc_getFunctionOpendir(ctx)(ctx, r.url); dir != nullptr) {
        smbc_getFunctionClosedir(ctx)(ctx, dir);
    } else {
        code = errno_to_code(errno);
        if (code == err::kAccessDenied) {
            // A wrong password, an unknown user and a share closed to this
            // user look alike here. Listing the server's shares tells them
            // apart: it works once the logon itself succeeds.
            if (SMBCFILE* list = smbc_getFunctionOpendir(ctx)(ctx, r.server_url); list != nullptr) {
                smbc_getFunctionClosedir(ctx)(ctx, list);
            } else if (errno == EACCES || errno == EPERM) {
                code = err::kLogonFailure;
            }
        }
    }
    smbc_free_context(ctx, 1);
    return code;
}

}  // namespace

int main() {
    std::size_t len = 0;
    for (;;) {
        if (len == sizeof message) _exit(2);
        const ssize_t n = read(0, message + len, sizeof message - len);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) _exit(2);
        if (n == 0) break;
        len += static_cast<std::size_t>(n);
    }
    netc::CheckRequest request;
    if (!netc::read_check_request(message, len, &request)) _exit(2);
    const uint32_t code = check(request);
    explicit_bzero(message, sizeof message);
    const ssize_t written = write(1, &code, sizeof code);
    // _exit: no library clean-up (nor leak report) can change the answer.
    _exit(written == static_cast<ssize_t>(sizeof code) ? 0 : 2);
}
