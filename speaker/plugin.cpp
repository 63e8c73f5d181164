// The speaker plug-in: "SPEAKER", two fields, 512-byte blocks.
#include "commands.h"
#include "plugframe.h"
#include "ports.h"

namespace plug {
const Plugin plugin = {
    "SPEAKER", 2, 512,
    nullptr,           // start-up: the song lists are fixed arrays, nothing to create
    speaker::command,  // CommandProc
    nullptr,           // default function answer
    // Unload: the speaker is left as it is (a held tone sounds on where the
    // hardware allows); only what the port layer holds is released.
    speaker::close_port_layer,
};
}  // namespace plug
