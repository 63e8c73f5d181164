// The clock a host program may offer the plug-ins it loads, so that they and
// the host wait on one clock. plughost offers a virtual one under --fast: it
// jumps to each deadline instead of sleeping, and every plug-in that writes
// a file stamps it with the time the waits have reached.
//
// The host exports the C function `plugkit_host_clock` from its executable,
// answering the clock or nullptr (then the plug-ins keep the system's
// monotonic clock). A host that exports nothing changes nothing.
//
// The clock's 0 is the time origin of the host's run: the file backends
// stamp everything they write as time since 0 on this clock, so the files
// of one run line up. plughost's 0 is its own start, in real time as under
// --fast. Without a host clock each plug-in counts from its own load (its
// Init): notes::clock_origin_ns.
#pragma once

#include <cstdint>

struct PlugkitHostClock {
    int64_t (*now_ns)();
    void (*wait_until_ns)(int64_t deadline_ns);
};

extern "C" {
typedef const PlugkitHostClock* PlugkitHostClockFunction();
}

#define PLUGKIT_HOST_CLOCK_SYMBOL "plugkit_host_clock"
