// The speaker plug-in: "SPEAKER", two fields, 512-byte blocks.
#include "commands.h"
#include "description.h"
#include "plugframe.h"

namespace plug {
const Plugin plugin = {
    "SPEAKER", speaker::kFieldCount, speaker::kBlockSize,
    nullptr,                  // startup: the songs are fixed arrays
    speaker::command,         // command: CommandProc
    nullptr,                  // function: the default answer
    speaker::unload,          // unload: releases the port layer
};
}  // namespace plug

// The text plughost reads from the library file (description.h).
PLUG_DESCRIPTION(SPEAKER_DESCRIPTION)
