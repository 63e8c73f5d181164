// The netc plug-in: "NETC", two fields, 256-byte blocks.
#include "drives.h"
#include "plugframe.h"

namespace plug {
const Plugin plugin = {
    "NETC", 2, netc::kBlockSize,
    nullptr,                // no start-up objects
    netc::handle_command,
    nullptr,                // default function answer
    netc::wipe_settings,    // the password does not outlive the plug-in
};
}  // namespace plug
