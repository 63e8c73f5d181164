// plughost's clock: the system's, or under --fast a virtual one that jumps
// to each deadline instead of sleeping. The virtual clock is offered to the
// plug-ins (common/host_clock.h), so `wait`, timed notes, rests and songs
// all move the one clock, and the file backends stamp what they write with
// it: a 60 s song is written in a fraction of a second, with its true timing.
#pragma once

#include <cstdint>

namespace host {

// From now on the virtual clock serves (at start-up, before any plug-in
// loads; it cannot be switched back).
void use_virtual_clock();
bool virtual_clock_in_use();

// Waits `ms` milliseconds on plughost's clock.
void wait_on_clock(uint32_t ms);

}  // namespace host
