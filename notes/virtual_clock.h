// A clock that only moves when something waits on it: tests, fuzz targets
// and benchmarks run songs of any length at once, with exact time stamps.
// The recorders of both plug-ins stamp their events with it.
#pragma once

#include <cstdint>

#include "notation.h"

namespace notes::virtual_clock {

inline int64_t now_value = 0;

inline int64_t now_ns() { return now_value; }
inline void wait_until_ns(int64_t deadline) {
    if (deadline > now_value) now_value = deadline;
}
inline const Clock kClock = {now_ns, wait_until_ns};

// Every voice's waits follow the virtual clock, from 0.
inline void start() {
    now_value = 0;
    use_clock(&kClock);
}

}  // namespace notes::virtual_clock
