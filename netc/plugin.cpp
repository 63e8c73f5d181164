// The netc plug-in: "NETC", two fields, 256-byte blocks.
#include "commands.h"
#include "description.h"
#include "plugframe.h"

namespace plug {
const Plugin plugin = {
    "NETC", netc::kFieldCount, netc::kBlockSize,
    nullptr,                  // startup: no start-up objects
    netc::command,            // command: CommandProc
    nullptr,                  // function: the default answer
    netc::unload,             // unload: wipes the password
};
}  // namespace plug

// The text plughost reads from the library file (description.h).
PLUG_DESCRIPTION(NETC_DESCRIPTION)
