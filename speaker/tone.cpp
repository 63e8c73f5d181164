// tone_on / tone_off over the port layer, and the choice of the layer.
#include <cstdlib>
#include <cstring>

#include "pit8254.h"
#include "plugframe.h"
#include "ports.h"
#include "status.h"

namespace speaker {
namespace {

const PortLayer* in_use = nullptr;

// The layer for a PLUGKIT_SPEAKER that names no layer: every tone and port
// access reports 34 and nothing sounds, as midi refuses an unknown output.
enum : int32_t { SPEAKER_STATUS_LIST(PLUG_STATUS_ENUMERATOR) };
uint8_t refuse_in(uint16_t) {
    plug::set_status(kUnknownOutput);
    return 0;
}
void refuse_out(uint16_t, uint8_t) { plug::set_status(kUnknownOutput); }
void refuse_tone(uint16_t) { plug::set_status(kUnknownOutput); }
const PortLayer kUnknownLayer = {"unknown", refuse_in, refuse_out, refuse_tone, nullptr};

}  // namespace

const PortLayer* choose_port_layer(const Candidate* order, std::size_t count,
                                   const char* requested) {
    if (count == 0) return nullptr;
    if (plugkit::is_automatic_request(requested)) {
        for (std::size_t i = 0; i < count; ++i) {
            if (!order[i].automatic) continue;
            if (const PortLayer* layer = order[i].open(nullptr)) return layer;
        }
        return nullptr;
    }
    const char* argument = nullptr;
    const Candidate* named = plugkit::find_choice(order, count, requested, &argument);
    if (named == nullptr) return &kUnknownLayer;
    if (const PortLayer* layer = named->open(argument)) return layer;
    return order[count - 1].open(nullptr);
}

const PortLayer& current_port_layer() {
    if (in_use == nullptr) {
        std::size_t count = 0;
        const Candidate* order = platform_order(&count);
        in_use = choose_port_layer(order, count, std::getenv(kOverrideVariable));
    }
    return *in_use;
}

void use_port_layer(const PortLayer* layer) {
    if (in_use != nullptr && in_use != layer && in_use->close != nullptr) in_use->close();
    in_use = layer;
}

uint8_t port_in(uint16_t port) {
    const PortLayer& layer = current_port_layer();
    return layer.port_in != nullptr ? layer.port_in(port) : 0;
}

void port_out(uint16_t port, uint32_t value) {
    const PortLayer& layer = current_port_layer();
    if (layer.port_out != nullptr) layer.port_out(port, static_cast<uint8_t>(value & 0xFF));
}

void tone_on(uint32_t value) {
    const auto hz = static_cast<uint16_t>(value & 0xFFFF);
    if (hz < kLowestHz || hz > kHighestHz) {
        plug::set_status(plug::kUnrecognised);
        return;
    }
    const PortLayer& layer = current_port_layer();
    if (layer.tone != nullptr) {
        layer.tone(hz);
        return;
    }
    const uint32_t divisor = kTimerClockHz / hz;
    const uint8_t control = port_in(kControlPort);
    if ((control & 3) != 3) {
        // Unless the gate is open and the speaker connected already (a tone
        // sounds: it is only re-tuned), open and connect both, then set
        // channel 2 to square waves, count loaded low byte then high byte,
        // binary. Either bit alone is not a sounding tone: after boot Linux
        // leaves the gate open with the speaker off.
        port_out(kControlPort, control | 3u);
        port_out(kModePort, 0xB6);
    }
    port_out(kCounter2Port, divisor & 0xFF);
    port_out(kCounter2Port, divisor >> 8);
}

void tone_off() {
    const PortLayer& layer = current_port_layer();
    if (layer.tone != nullptr) {
        layer.tone(0);
        return;
    }
    port_out(kControlPort, port_in(kControlPort) & 0xFCu);
}

}  // namespace speaker
