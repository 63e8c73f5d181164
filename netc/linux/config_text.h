// The texts the Linux backend hands to other programs: mount options, the
// smbnetfs and SMB client configurations and the remembered-connection
// script. Plain text building, no system calls: shared by the backend, the
// tests and the fuzz target. Every builder writes a NUL-terminated text into `out` and fails
// (returns false or a Windows code) rather than write a text that would
// read back differently from what it was given.
#pragma once

#include <cstddef>
#include <cstdint>

#include "credentials.h"
#include "drives.h"

namespace netc {

// Client settings for every SMB lookup made here: names resolve through
// the system's host lookup only, never by NetBIOS broadcasts.
extern const char kClientConf[];

// The kernel cifs client's option string. Options are comma-separated, so
// a comma in the password is written twice (the cifs escape); a user name,
// domain or address holding a comma is refused, as is an empty address.
bool cifs_options(const char* address, const Credentials& cr, unsigned uid, unsigned gid,
                  uint16_t port, char* out, std::size_t cap);

// The smbnetfs configuration of one share: user ("domain/user") and
// password as quoted strings. Returns 0, ERROR_INVALID_PASSWORD when one of
// them holds a line break (the format cannot carry it) or
// ERROR_CANNOT_OPEN_PROFILE when the text does not fit.
uint32_t smbnetfs_config(const Credentials& cr, char* out, std::size_t cap);

// The plughost script that makes the connection again; every setting is a
// quoted field, the script's own path (shown in a comment) quoted too, so
// no setting and no path can add a line of its own. The password goes in
// only `with_password`; otherwise its line is commented out and empty.
bool remembered_script(const Settings& s, const char* script_path, bool with_password, char* out,
                       std::size_t cap);

}  // namespace netc
