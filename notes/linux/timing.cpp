// Precise waits on Linux: absolute sleeps on the monotonic clock, or the
// host program's clock where it offers one (host_clock.h).
#include "timing.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "host_clock.h"

namespace timing {

namespace {

// Looked up once: the executable exports it, or nothing does.
const PlugkitHostClock* find_host_clock() {
    void* symbol = dlsym(RTLD_DEFAULT, PLUGKIT_HOST_CLOCK_SYMBOL);
    if (symbol == nullptr) return nullptr;
    PlugkitHostClockFunction* function = nullptr;
    std::memcpy(&function, &symbol, sizeof symbol);
    return function();
}

const PlugkitHostClock* host_clock() {
    static const PlugkitHostClock* const clock = find_host_clock();
    return clock;
}

int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

bool host_clock_offered() { return host_clock() != nullptr; }

int64_t now_ns() {
    if (const PlugkitHostClock* clock = host_clock()) return clock->now_ns();
    return monotonic_ns();
}

void wait_until_ns(int64_t deadline_ns) {
    if (const PlugkitHostClock* clock = host_clock()) return clock->wait_until_ns(deadline_ns);
    if (deadline_ns <= monotonic_ns()) return;
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(deadline_ns / 1000000000);
    ts.tv_nsec = static_cast<long>(deadline_ns % 1000000000);
    // An absolute deadline: a signal that interrupts the sleep does not
    // stretch it, the sleep simply goes on to the same instant.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

}  // namespace timing
