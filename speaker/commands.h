// The speaker's command handler: "SONG", "ON", "OFF", "R" and the timed
// note, played through tone_on / tone_off.
#pragma once

#include <cstdint>

namespace speaker {

// Handles one command word (upper-cased, untrimmed, not blank) whose
// argument fields follow in the block copy.
void command(char* word);

// The clock the notes, rests and songs wait on is the note unit's
// (notes::use_clock in notation.h).

}  // namespace speaker
