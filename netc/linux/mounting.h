// Mounting a share under a letter's runtime folder, and taking it down.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "credentials.h"
#include "places.h"
#include "remote_name.h"

namespace netc {

// The kernel's cifs client; root only. Returns 0 or an errno value.
int mount_kernel(const RemoteName& r, const Credentials& cr, const char* mnt);

// smbnetfs over FUSE, one instance per drive letter, configured by a
// private HOME holding its smb.conf and its configuration file (with the
// password, mode 0600). Returns 0 or a Windows code; *pid gets its pid.
uint32_t mount_fuse(const RemoteName& r, const Credentials& cr, const Places& pl, pid_t* pid);

// Where smbnetfs shows a share: <mount>/<server>[:<port>]/<share>.
bool share_folder(const RemoteName& r, const char* mnt, char* out, std::size_t cap);

// Removes what a connection keeps in its runtime folder, unmounting and
// stopping its smbnetfs first. False when the share stays mounted or the
// folder could not be removed (calling it again finishes the work).
bool clear_connection(const Places& pl);

}  // namespace netc
