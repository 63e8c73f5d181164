/*
 * Records every call made through this output into a fixed array with its time stamp, and
 * optionally appends one text line per call to a log file. All four Output functions funnel
 * through record, which reads the chosen clock and updates the shared state. Between runs, reset,
 * set_results, set_clock and log_to change that state; open and close answer whatever set_results
 * last set.
 */
#include "output_recorder.h"

#include <cstdio>

#include "timing.h"

namespace midi::recorder {

namespace {

// Kept apart from the rest so that it stays in zero-initialised storage.
Event events[kCapacity];

struct State {
    std::size_t count = 0;
    std::size_t dropped = 0;
    uint32_t open_result = kResultOk;
    uint32_t close_result = kResultOk;
    int64_t (*now_ns)() = timing::now_ns;
    std::FILE* log = nullptr;
    int64_t log_origin = -1;
};

// One instance, shared by the output calls and the control functions.
State state;

void record(Kind kind, uint32_t message) {
    const int64_t now = state.now_ns();
    // Past kCapacity, calls are only counted in dropped, yet still logged.
    if (state.count < kCapacity) {
        events[state.count++] = Event{kind, message, now};
    } else {
        ++state.dropped;
    }
    if (state.log == nullptr) return;
    // -1 means unset, so the first call logged since reset() becomes time zero.
    if (state.log_origin < 0) state.log_origin = now;
    const auto ms = static_cast<long long>((now - state.log_origin) / timing::kNanosPerMs);
    switch (kind) {
        case Kind::open: std::fprintf(state.log, "%lld open\n", ms); break;
        case Kind::close: std::fprintf(state.log, "%lld close\n", ms); break;
        case Kind::reset: std::fprintf(state.log, "%lld reset\n", ms); break;
        case Kind::message:
            // For example, message 0x00403C90 prints "msg 90 3C 40", status byte first.
            std::fprintf(state.log, "%lld msg %02X %02X %02X\n", ms, message & 0xFFu,
                         message >> 8 & 0xFFu, message >> 16 & 0xFFu);
            break;
    }
    // Flushed per line so each call reaches the file at once.
    std::fflush(state.log);
}

// The one device this output offers.
constexpr Handle kDevice = 1;

uint32_t open(Handle* handle, uintptr_t) {
    record(Kind::open, 0);
    // On failure *handle stays untouched, as the Output contract requires.
    if (state.open_result == kResultOk) *handle = kDevice;
    return state.open_result;
}

uint32_t short_msg(Handle, uint32_t message) {
    record(Kind::message, message);
    return kResultOk;
}

uint32_t reset(Handle) {
    record(Kind::reset, 0);
    return kResultOk;
}

uint32_t close(Handle) {
    record(Kind::close, 0);
    return state.close_result;
}

const Output kOutput = {open, short_msg, reset, close};

}  // namespace

const Output& output() { return kOutput; }

void reset() {
    if (state.log != nullptr) std::fclose(state.log);
    state.log = nullptr;
    state.log_origin = -1;
    state.count = 0;
    state.dropped = 0;
    state.open_result = kResultOk;
    state.close_result = kResultOk;
    state.now_ns = timing::now_ns;
}

void set_results(uint32_t open_result, uint32_t close_result) {
    state.open_result = open_result;
    state.close_result = close_result;
}

// Null falls back to the monotonic clock, so record never calls null.
void set_clock(int64_t (*now_ns)()) { state.now_ns = now_ns != nullptr ? now_ns : timing::now_ns; }

std::size_t count() { return state.count; }
const Event& event(std::size_t index) { return events[index]; }
std::size_t dropped() { return state.dropped; }

bool log_to(const char* path) {
    // Replaces any earlier log; if fopen fails, logging simply stops.
    if (state.log != nullptr) std::fclose(state.log);
    state.log = std::fopen(path, "a");
    return state.log != nullptr;
}

}  // namespace midi::recorder
