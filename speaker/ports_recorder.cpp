// The recording port layer. See ports_recorder.h.
#include "ports_recorder.h"

#include "virtual_clock.h"

namespace speaker {
namespace recorder {
namespace {

// A single global record is shared by both layers. Its log keeps the first kCapacity events.
struct Record {
    Pit8254 pit;
    PortEvent events[kCapacity];
    std::size_t count = 0;
    std::size_t dropped = 0;
    uint16_t tone = 0;
    uint64_t pit_ns = 0;  // virtual time the 8254 has been brought up to
};

Record record;

void log(PortEvent::Kind kind, uint16_t port, uint16_t value) {
    // Once the log is full, later events are only counted.
    if (record.count == kCapacity) {
        ++record.dropped;
        return;
    }
    record.events[record.count++] = PortEvent{kind, port, value, notes::virtual_clock::now_value};
}

// Brings the 8254 up to virtual time.
void catch_up() {
    const auto now = static_cast<uint64_t>(notes::virtual_clock::now_value);
    // Virtual time that is not ahead of the 8254 advances nothing. rewind_clock sets both to 0, so
    // this holds after it as well.
    if (now <= record.pit_ns) return;
    // Differences of absolute tick counts keep rounding from adding up. Two steps of 500 ns give
    // 596 + 597 = 1193 ticks, as 1000 ns does, where converting each step alone would give 1192.
    record.pit.advance(ticks_in_ns(now) - ticks_in_ns(record.pit_ns));
    record.pit_ns = now;
}

uint8_t in(uint16_t port) {
    // Catching up first makes the port read as the 8254 stands at the access's virtual time.
    catch_up();
    const uint8_t value = record.pit.read(port);
    log(PortEvent::in, port, value);
    return value;
}

void out(uint16_t port, uint8_t value) {
    catch_up();
    record.pit.write(port, value);
    log(PortEvent::out, port, value);
}

// The tone layer only logs and stores the frequency; the 8254 is left as it is.
void tone(uint16_t hz) {
    record.tone = hz;
    log(PortEvent::tone, 0, hz);
}

const PortLayer kPorts = {"recording", in, out, nullptr, nullptr};
const PortLayer kTone = {"recording-tone", nullptr, nullptr, tone, nullptr};

}  // namespace

const PortLayer& port_layer() { return kPorts; }
const PortLayer& tone_layer() { return kTone; }

void reset() {
    // A default-constructed 8254, as its constructor comment describes, with the log and both
    // clocks back at 0.
    record.pit = Pit8254();
    record.count = 0;
    record.dropped = 0;
    record.tone = 0;
    notes::virtual_clock::now_value = 0;
    record.pit_ns = 0;
}

void reset_log() {
    record.count = 0;
    record.dropped = 0;
}

std::size_t size() { return record.count; }
// Valid only for i < size().
const PortEvent& event(std::size_t i) { return record.events[i]; }
std::size_t dropped() { return record.dropped; }
Pit8254& pit() { return record.pit; }
uint16_t tone_hz() { return record.tone; }

// Both values go back to 0 together, so the next catch_up still measures from the same point.
void rewind_clock() {
    notes::virtual_clock::now_value = 0;
    record.pit_ns = 0;
}

}  // namespace recorder
}  // namespace speaker
