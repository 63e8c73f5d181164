// Where a drive letter's link, runtime files and remembered script live,
// all per user:
//   drives      ${XDG_DATA_HOME:-~/.local/share}/plugkit/drives/<l>:
//   runtime     ${XDG_RUNTIME_DIR}/plugkit-netc/<l>/  (mount point, smbnetfs
//               configuration with the password in a 0600 file, its pid);
//               without XDG_RUNTIME_DIR: /tmp/plugkit-netc-<uid>, 0700
//   remembered  ${XDG_CONFIG_HOME:-~/.config}/plugkit/netc/<l>.phs, a
//               plughost script that restores the connection at login.
#pragma once

#include "files.h"

namespace netc {

struct Places {
    char letter;              // lower case
    char drives[kPath];       // the drives folder
    char link[kPath];         // drives/<l>:
    char runtime[kPath];      // the private runtime folder (canonical)
    char conn[kPath];         // runtime/<l>
    char mnt[kPath];          // runtime/<l>/mnt
    char remembered[kPath];   // the remembered-connections folder
    char script[kPath];       // remembered/<l>.phs
};

// `letter` is 'A'..'Z'. Makes the private runtime folder if needed.
bool find_places(char letter, Places* p);

}  // namespace netc
