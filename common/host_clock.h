// The clock a host program may offer the plug-ins it loads, so that they and
// the host wait on one clock. plughost offers a virtual one under --fast: it
// jumps to each deadline instead of sleeping, and every plug-in that writes
// a file stamps it with the time the waits have reached.
//
// The host exports the C function `plugkit_host_clock` from its executable,
// answering the clock or nullptr (then the plug-ins keep the system's
// monotonic clock). A host that exports nothing changes nothing.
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
