// @NAME@'s command handler: the block size, the field count, the command
// and the function the frame calls.
#pragma once

#include <cstdint>

#include <plugkit/plugframe.h>

#include "status.h"

namespace @NAME@ {

enum : int32_t { @UPPER@_STATUS_LIST(PLUG_STATUS_ENUMERATOR) };

// Every parameter block the host sends is this long; a command reads at most
// this many fields, its word included.
constexpr int32_t kBlockSize = 256;
constexpr int32_t kFieldCount = 2;

// CommandProc: `word` is the upper-cased command word in the block copy;
// further fields come from plug::next_field() / plug::required_field().
void command(char* word);
// FuncProc: the answer text, kept in the plug-in's own storage.
const char* function(const char* block);

}  // namespace @NAME@
