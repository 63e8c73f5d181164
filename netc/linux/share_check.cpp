// The share check, asked of the netc-smbcheck helper.
#include "share_check.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>

#include "check_request.h"
#include "config_text.h"
#include "files.h"
#include "processes.h"

extern char** environ;

namespace netc {
namespace {

constexpr char kHelper[] = "netc-smbcheck";

// The helper sits in the folder of the file that holds this code: the
// plug-in (or a test program linking the backend).
bool find_helper(char* out, std::size_t cap) {
    Dl_info info{};
    char self[PATH_MAX];
    if (dladdr(reinterpret_cast<void*>(&find_helper), &info) != 0 && info.dli_fname != nullptr &&
        std::strchr(info.dli_fname, '/') != nullptr) {
        if (realpath(info.dli_fname, self) == nullptr) return false;
    } else {
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return false;
        self[n] = 0;
    }
    char* slash = std::strrchr(self, '/');
    if (slash == nullptr) return false;
    *slash = 0;
    return format(out, cap, "%s/%s", self, kHelper) && is_executable(out);
}

}  // namespace

bool write_client_conf(const char* path) { return write_file(path, kClientConf, 0600); }

uint32_t check_share(const RemoteName& r, const Credentials& cr, const char* client_conf) {
    char url[kPath], server_url[kPath];
    if (!smb_url(r, true, url, sizeof url) || !smb_url(r, false, server_url, sizeof server_url))
        return err::kBadNetName;
    char helper[kPath];
    if (!find_helper(helper, sizeof helper)) return err::kNoNetwork;
    const CheckRequest request{url, server_url, client_conf, cr.domain, cr.user, cr.password,
                               cr.user[0] != 0};
    iovec parts[kCheckRequestParts];
    check_request_parts(request, parts);
    char* argv[] = {helper, nullptr};
    uint32_t code = 0;
    // No answer: the helper could not start, or its SMB library is missing.
    if (run_with_input(argv, environ, parts, kCheckRequestParts, &code, sizeof code) !=
        static_cast<long>(sizeof code))
        return err::kNoNetwork;
    return code;
}

}  // namespace netc
