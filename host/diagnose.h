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

}  // namespace host
