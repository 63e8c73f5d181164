#include "clock.h"

#include "host_clock.h"
#include "platform.h"

#ifndef _WIN32
#include <cerrno>
#include <ctime>
#endif

namespace host {
namespace {

bool fast = false;
int64_t virtual_now = 0;

int64_t virtual_now_ns() { return virtual_now; }
void virtual_wait_until_ns(int64_t deadline_ns) {
    if (deadline_ns > virtual_now) virtual_now = deadline_ns;
}

const PlugkitHostClock kVirtualClock = {virtual_now_ns, virtual_wait_until_ns};

#ifndef _WIN32
// The system's monotonic clock, counted from plughost's start: the one
// moment every file a run writes is stamped from, whichever plug-in writes
// it and whenever that plug-in was loaded (the virtual clock starts there
// too, at 0).
int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Set before main() runs, so before any plug-in is loaded.
const int64_t start_ns = monotonic_ns();

int64_t real_now_ns() { return monotonic_ns() - start_ns; }

void real_wait_until_ns(int64_t deadline_ns) {
    const int64_t at = start_ns + deadline_ns;
    if (at <= monotonic_ns()) return;
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(at / 1000000000);
    ts.tv_nsec = static_cast<long>(at % 1000000000);
    // An absolute deadline: a signal that interrupts the sleep does not
    // stretch it.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

const PlugkitHostClock kRealClock = {real_now_ns, real_wait_until_ns};
#endif

}  // namespace

void use_virtual_clock() { fast = true; }
bool virtual_clock_in_use() { return fast; }

void wait_on_clock(uint32_t ms) {
    if (fast) {
        virtual_wait_until_ns(virtual_now + static_cast<int64_t>(ms) * 1000000);
    } else {
        sleep_ms(ms);
    }
}

}  // namespace host

// Looked up by the plug-ins' timing (notes/linux/timing.cpp); the executable
// exports it (host/CMakeLists.txt). On Linux plughost always offers a clock:
// the virtual one under --fast, else the system's counted from its start.
extern "C" __attribute__((visibility("default"), used)) const PlugkitHostClock* plugkit_host_clock() {
#ifdef _WIN32
    return host::virtual_clock_in_use() ? &host::kVirtualClock : nullptr;
#else
    return host::virtual_clock_in_use() ? &host::kVirtualClock : &host::kRealClock;
#endif
}
