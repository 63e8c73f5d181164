// The splash plug-in: "SPLASH", five fields, 256-byte blocks.
#include "commands.h"
#include "description.h"
#include "plugframe.h"

namespace plug {
const Plugin plugin = {
    "SPLASH", splash::kFieldCount, splash::kBlockSize,
    splash::startup,          // startup: creates the window
    splash::command,          // command: CommandProc
    nullptr,                  // function: the default answer
    splash::unload,           // unload: destroys the window
};
}  // namespace plug

// The text plughost reads from the library file (description.h).
PLUG_DESCRIPTION(SPLASH_DESCRIPTION)
