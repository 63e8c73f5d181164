// The midi plug-in: "MIDI", two fields, 512-byte blocks.
#include "commands.h"
#include "description.h"
#include "plugframe.h"

namespace plug {
const Plugin plugin = {
    "MIDI", midi::kFieldCount, midi::kBlockSize,
    nullptr,                  // startup: nothing to create
    midi::command,            // command: CommandProc
    nullptr,                  // function: the default answer
    midi::unload,             // unload: closes an open device
};
}  // namespace plug

// The text plughost reads from the library file (description.h).
PLUG_DESCRIPTION(MIDI_DESCRIPTION)
