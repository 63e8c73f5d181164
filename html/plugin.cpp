// The html plug-in: "HTML", two fields, 256-byte blocks; no commands, one
// function that strips tags.
#include "description.h"
#include "plugframe.h"
#include "strip_tags.h"

namespace plug {
const Plugin plugin = {
    "HTML", html::kFieldCount, html::kBlockSize,
    nullptr,                  // startup: no start-up objects
    nullptr,                  // command: none, CommandProc answers 1
    html::strip_function,     // function: FuncProc
    nullptr,                  // unload: nothing to do
};
}  // namespace plug

// The text plughost reads from the library file (description.h).
PLUG_DESCRIPTION(HTML_DESCRIPTION)
