// The html plug-in: "HTML", two fields, 256-byte blocks; no commands, one
// function that strips tags.
#include "plugframe.h"
#include "strip_tags.h"

namespace plug {
const Plugin plugin = {
    "HTML", 2, html::kBlockSize,
    nullptr,               // no start-up objects
    nullptr,               // no commands: CommandProc answers 1
    html::strip_function,  // FuncProc
    nullptr,               // nothing to do at unload
};
}  // namespace plug
