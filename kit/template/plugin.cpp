// The @NAME@ plug-in: "@UPPER@", two fields, 256-byte blocks; its
// description, which the library carries for hosts and tests to read.
#include <plugkit/description.h>
#include <plugkit/plugframe.h>

#include "commands.h"

// Every command with its help, every status it can give (the frame's shared
// ones by name, its own from status.h).
#define @UPPER@_DESCRIPTION                                                           \
    PLUG_DESCRIBE_PLUGIN("@UPPER@", "-", "a running total (made with plugkit-new-plugin)") \
    PLUG_DESCRIBE_COMMAND("@NAME@ ADD N", "adds the number N to the total")           \
    PLUG_DESCRIBE_COMMAND("@NAME@ CLEAR", "sets the total to 0")                      \
    PLUG_DESCRIBE_FUNCTION("call @NAME@", "answers the total")                        \
    PLUG_STATUS_ROW(kEmptyField, PLUG_DESCRIBE_SHARED_STATUS)                         \
    PLUG_STATUS_ROW(kUnrecognised, PLUG_DESCRIBE_SHARED_STATUS)                       \
    PLUG_STATUS_ROW(kNotANumber, PLUG_DESCRIBE_SHARED_STATUS)                         \
    @UPPER@_STATUS_LIST(PLUG_DESCRIBE_STATUS)

PLUG_DESCRIPTION(@UPPER@_DESCRIPTION)

namespace plug {
const Plugin plugin = {
    "@UPPER@", @NAME@::kFieldCount, @NAME@::kBlockSize,
    nullptr,              // startup: nothing to create at Init
    @NAME@::command,      // command: CommandProc
    @NAME@::function,     // function: FuncProc
    nullptr,              // unload: nothing to end
};
}  // namespace plug
