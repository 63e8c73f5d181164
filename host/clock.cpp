#include "clock.h"

#include "host_clock.h"
#include "platform.h"

namespace host {
namespace {

bool fast = false;
int64_t virtual_now = 0;

int64_t virtual_now_ns() { return virtual_now; }
void virtual_wait_until_ns(int64_t deadline_ns) {
    if (deadline_ns > virtual_now) virtual_now = deadline_ns;
}

const PlugkitHostClock kVirtualClock = {virtual_now_ns, virtual_wait_until_ns};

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
// exports it (host/CMakeLists.txt).
extern "C" __attribute__((visibility("default"), used)) const PlugkitHostClock* plugkit_host_clock() {
    return host::virtual_clock_in_use() ? &host::kVirtualClock : nullptr;
}
