// plughost's clock: the system's, or under --fast a virtual one that jumps
// to each deadline instead of sleeping. The virtual clock is offered to the
// plug-ins (common/host_clock.h), so `wait`, timed notes, rests and songs
// all move the one clock, and the file backends stamp what they write with
// it: a 60 s song is written in a fraction of a second, with its true timing.
//
// Both clocks count from plughost's start (Linux): the virtual one starts
// at 0 there, and in real time plughost offers the system's monotonic clock
// counted from that moment. The file backends stamp their files from it, so
// every file of one run starts at the same moment and their events line up
// (docs/plughost.md, "One time origin").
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
