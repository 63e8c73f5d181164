// Naming a misconfiguration behind a plug-in's status: the plug-ins stay
// silent, and plughost says what in the environment made the call fail.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The cause of `status` from the plug-in that reported itself as `plugin`
// (such as "MIDI") when it lies in the environment (a bad PLUGKIT_MIDI
// value, a record file that cannot be written, no display for splash); ""
// when nothing is misconfigured.
std::string misconfiguration(const std::string& plugin, int32_t status);

// Why `status` may have come from a library the plug-in opens at run time
// that cannot be opened: for splash's 33 on a WMF or EMF file (`argument`,
// the command's last field) the first picture library it needs that does not
// open, named with the Debian package that has it; "" otherwise.
std::string missing_library(const std::string& plugin, int32_t status,
                            const std::string& argument);

}  // namespace host
