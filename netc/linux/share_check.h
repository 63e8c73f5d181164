// Asks the server whether a share opens with the given credentials.
//
// The SMB client library keeps copies of the password in memory the
// plug-in cannot wipe, so the question is asked by a short-lived helper
// program, netc-smbcheck, installed beside the plug-in: the plug-in hands
// it the request on its standard input and reads back the answer, and the
// copies end with the helper's process.
#pragma once

#include <cstdint>

#include "credentials.h"
#include "remote_name.h"

namespace netc {

// Writes the client configuration every SMB lookup of netc uses.
bool write_client_conf(const char* path);

// Returns 0 when the share (and folder) exists and the credentials open
// it, else the Windows code of the reason; ERROR_NO_NETWORK when the
// helper or its SMB library is missing.
uint32_t check_share(const RemoteName& r, const Credentials& cr, const char* client_conf);

}  // namespace netc
