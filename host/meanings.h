// Short meanings of status codes, for plughost's reports.
#pragma once

#include <cstdint>
#include <string>

#include "plugframe/description_reader.h"

namespace host {

// The meaning of `code` from the plug-in described by `d` (nullptr: none
// known): its own row, else the frame's shared one, else "unknown status".
std::string status_meaning(const plug::Description* d, int32_t code);

}  // namespace host
