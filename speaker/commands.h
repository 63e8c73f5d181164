// The speaker's command handler: "SONG", "ON", "OFF", "R" and the timed
// note, played through tone_on / tone_off.
#pragma once

#include <cstdint>

namespace speaker {

// Bytes of every parameter block.
constexpr int32_t kBlockSize = 512;
// Most fields a call reads, command word included.
constexpr int32_t kFieldCount = 2;

// Start-up (at Init): notes the load, which the WAV backend counts from
// where the host offers no clock (notes::clock_origin_ns); Windows has no
// file backend, and no start-up step (the DLL stays small).
#if defined(_WIN32)
constexpr void (*startup)() = nullptr;
#else
void startup();
#endif
// Handles one command word (upper-cased, untrimmed, not blank) whose
// argument fields follow in the block copy.
void command(char* word);
// Unload: the speaker is left as it is (a held tone sounds on where the
// hardware allows); only what the port layer holds is released, and the
// next use chooses a layer again.
void unload();

// The clock the notes, rests and songs wait on is the note unit's
// (notes::use_clock in notation.h).

}  // namespace speaker
