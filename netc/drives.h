// netc's platform boundary: the command handler (commands.h) hands its six
// settings to the platform through connect_drive / disconnect_drive, one
// implementation per backend (Windows networking, Linux SMB mounts, a
// recorder for tests). Each returns a Windows error code, 0 for success,
// which net_error_status (commands.h) turns into the plug-in's status.
#pragma once

#include <cstddef>
#include <cstdint>

#include "status.h"

namespace netc {

// A setting holds one field of a 256-byte block; a field that runs to the
// block's end is still shorter than this.
constexpr std::size_t kTextSize = 260;

struct Settings {
    char local_name[kTextSize];
    char remote_name[kTextSize];
    char user_name[kTextSize];
    char password[kTextSize];
    char provider[kTextSize];
    bool reconnect;
};

// Overwrites n bytes with zeros in a way the compiler keeps.
void secure_zero(void* p, std::size_t n);

// ---- the platform boundary ---------------------------------------------------
// Both receive the settings as stored (never null texts) and return the
// Windows error code of the attempt: 0 when it succeeded.
uint32_t connect_drive(Settings& s);
uint32_t disconnect_drive(Settings& s);

// The arguments of WNetAddConnection2A and WNetCancelConnection2A as the
// settings give them: every text a pointer into the settings (an empty
// setting is an empty text, never null), the flags by the reconnect setting.
constexpr uint32_t kResourceTypeAny = 0;    // RESOURCETYPE_ANY
constexpr uint32_t kConnectUpdateProfile = 1;  // CONNECT_UPDATE_PROFILE

struct AddConnectionCall {
    uint32_t type;
    char* local_name;
    char* remote_name;
    char* provider;
    char* password;
    char* user_name;
    uint32_t flags;
};
AddConnectionCall add_connection_call(Settings& s);

struct CancelConnectionCall {
    char* name;
    uint32_t flags;
    int32_t force;  // all bits set: forced whatever is open
};
CancelConnectionCall cancel_connection_call(Settings& s);

// Windows error codes: every error that has a status of its own (status.h),
// and the ones the backends report that have none.
namespace err {
#define NETC_NET_ERROR_CODE(name, code, meaning, kind, windows_error) \
    constexpr uint32_t name = windows_error;
NETC_NET_ERROR_LIST(NETC_NET_ERROR_CODE)
#undef NETC_NET_ERROR_CODE
constexpr uint32_t kUnexpectedNetError = 59;
}  // namespace err

}  // namespace netc
