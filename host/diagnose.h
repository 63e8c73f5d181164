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

// True when `status` from `plugin` can come from this machine's setup (no
// device, no display, no mount helper), which `plughost doctor` explains.
bool doctor_knows(const std::string& plugin, int32_t status);

// Under --fast: why the plug-in that reported itself as `plugin` must not
// run (its setting chooses a device, which would play at the wrong speed),
// or "" when it may (a file backend, or a plug-in that does not sound).
std::string fast_refusal(const std::string& plugin);

// Why `status` may have come from a library the plug-in opens at run time
// that cannot be opened: for splash's 33 on a WMF or EMF file (`argument`,
// the command's last field) the first picture library it needs that does not
// open, named with the Debian package that has it; "" otherwise.
std::string missing_library(const std::string& plugin, int32_t status,
                            const std::string& argument);

}  // namespace host
