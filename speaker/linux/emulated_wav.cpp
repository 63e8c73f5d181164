// The emulated 8254 and port 0x61 rendered into a WAV file (48 kHz, mono,
// 16 bits): exactly what the ports would sound, with no sound device.
//
// Time is the notes' clock: before each port access the model is rendered
// into the file up to the present, so a tone starts and stops at the sample
// where the command put it, and a song played on a virtual clock (plughost
// --fast) is written with its true timing in a fraction of the time. The
// file's first sample is the run's time origin (notes::clock_origin_ns:
// plughost's start), not the layer's opening, so the silence before the
// first tone is kept and the file lines up with the other files of the run.
// The file is complete after every access (wav_writer.h); closing the layer
// renders up to the present once more.
//
// A write the file cannot take (a full disk) reports 33 on the command in
// flight, and on every later port access: the file keeps every whole sample
// written before it, and its header counts exactly those.
#include "backends.h"
#include "emulated.h"
#include "notation.h"
#include "plugframe.h"
#include "../status.h"
#include "wav_writer.h"

namespace speaker {
namespace {

enum : int32_t { SPEAKER_STATUS_LIST(PLUG_STATUS_ENUMERATOR) };

// Built at compile time: loading the library runs none of its code.
constinit EmulatedSpeaker model;
constinit plugkit::WavWriter wav;
int64_t origin_ns = 0;

// False when the file could not take what was due (wav_writer.h).
bool render_to_now() {
    if (wav.failed()) return false;
    const int64_t elapsed = notes::clock_now_ns() - origin_ns;
    if (elapsed <= 0) return true;
    // Whole seconds apart, so that nothing overflows.
    const auto due = static_cast<uint64_t>(elapsed / 1000000000 * EmulatedSpeaker::kSampleRate +
                                           elapsed % 1000000000 * EmulatedSpeaker::kSampleRate / 1000000000);
    int16_t buffer[4096];
    while (wav.position() < due) {
        const uint64_t left = due - wav.position();
        const std::size_t frames = left > 4096 ? 4096 : static_cast<std::size_t>(left);
        model.render(buffer, frames, EmulatedSpeaker::kSampleRate);
        if (!wav.write(buffer, frames)) return false;
    }
    return true;
}

// The access itself happens all the same: the model goes on, and the
// command's tones and waits are those of a speaker that sounds.
void render_or_report() {
    if (!render_to_now()) plug::set_status(kNoOutput);
}

uint8_t in(uint16_t port) {
    render_or_report();
    return model.read(port, 0);
}

void out(uint16_t port, uint8_t value) {
    render_or_report();
    model.write(port, value, 0);
}

void close_layer() {
    (void)render_to_now();  // at unload: no command to report to
    wav.close();
}

const PortLayer kLayer = {"wav", in, out, nullptr, close_layer};

// The file cannot be written: every port access reports it, nothing sounds.
uint8_t refused_in(uint16_t) {
    plug::set_status(kNoOutput);
    return 0;
}
void refused_out(uint16_t, uint8_t) { plug::set_status(kNoOutput); }
const PortLayer kRefused = {"wav", refused_in, refused_out, nullptr, nullptr};

}  // namespace

const PortLayer* open_emulated_wav(const char* path) {
    if (path == nullptr || path[0] == 0 || !wav.open(path, EmulatedSpeaker::kSampleRate, 1)) {
        return &kRefused;
    }
    model = EmulatedSpeaker{};
    model.stream_started();
    origin_ns = notes::clock_origin_ns();
    return &kLayer;
}

}  // namespace speaker
