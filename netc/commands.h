// netc: connects a local device name to a remote network resource.
//
// The command handler keeps six settings (LOCALNAME, REMOTENAME, USERNAME,
// PASSWORD, PROVIDER, RECONNECT) and acts on them with CONNECT and
// DISCONNECT through the platform boundary (drives.h).
#pragma once

#include <cstdint>

#include "drives.h"
#include "plugframe.h"
#include "status.h"

namespace netc {

// Status codes of this plug-in (status.h lists them with their meanings).
enum : int32_t {
    NETC_STATUS_LIST(PLUG_STATUS_ENUMERATOR)
    NETC_NET_ERROR_LIST(PLUG_STATUS_ENUMERATOR)
};

// Bytes of every parameter block.
constexpr int32_t kBlockSize = 256;
// Most fields a call reads, command word included.
constexpr int32_t kFieldCount = 2;

// Plug-in hooks.
// The command handler the frame calls with the upper-cased command word.
void command(char* word);
// Wipes every setting, the password first, when the plug-in is unloaded.
void unload();

// The module's settings (tests read them; nothing else does).
Settings& settings();

// Windows error code -> status code (34..54).
int32_t net_error_status(uint32_t code);

}  // namespace netc
