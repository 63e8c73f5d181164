// The system's MIDI output on Linux: one of several backends, chosen each
// time the output is opened.
//
// Automatic choice: the first synthesizer port of the ALSA sequencer (a
// hardware synth, FluidSynth or TiMidity running as a server, ...); when
// there is none or it cannot be reached, the embedded FluidSynth
// synthesizer playing through SDL2.
//
// PLUGKIT_MIDI forces one backend instead (the table kChoices below):
//   alsa            the ALSA sequencer's first synthesizer port
//   alsa:PORT       the ALSA port "client:port" (numbers), or the first
//                   writable port whose client or port name contains PORT
//                   (letter case ignored)
//   synth           the embedded synthesizer with the default soundfont
//   synth:FILE      the embedded synthesizer with the soundfont FILE
//   record[:FILE]   no sound: every call is recorded (and written to FILE)
//   none            no device at all
// Any other value makes "OPEN" fail as an invalid setup.
#include <cstdlib>
#include <cstring>

#include "backends.h"
#include "output.h"
#include "output_recorder.h"

namespace midi {

namespace {

const Output* active = nullptr;

// One backend the system's output can be: its PLUGKIT_MIDI name, whether the
// automatic choice tries it, and how it opens (`argument`: the text after
// "name:", or nullptr).
struct Choice {
    const char* name;
    bool automatic;
    bool takes_argument;
    uint32_t (*open)(const char* argument, Handle* handle, uintptr_t callback);
    const Output& (*output)();
};

uint32_t open_alsa(const char* port, Handle* handle, uintptr_t callback) {
    set_alsa_port(port);
    const uint32_t result = alsa_output().open(handle, callback);
    set_alsa_port(nullptr);
    return result;
}

uint32_t open_synth(const char* soundfont, Handle* handle, uintptr_t callback) {
    set_synth_soundfont(soundfont);
    const uint32_t result = synth_output().open(handle, callback);
    set_synth_soundfont(nullptr);
    return result;
}

uint32_t open_record(const char* file, Handle* handle, uintptr_t callback) {
    if (file != nullptr && !recorder::log_to(file)) return kResultInvalidSetup;
    return recorder::output().open(handle, callback);
}

uint32_t open_none(const char*, Handle*, uintptr_t) { return kResultNoDevice; }

const Output& no_output() {
    static const Output kNone = {nullptr, nullptr, nullptr, nullptr};
    return kNone;
}

// The automatic choice tries the entries marked so, in this order; a
// synthesizer port that cannot be reached counts as none. The others serve
// only when PLUGKIT_MIDI names them.
const Choice kChoices[] = {
    {"alsa", true, true, open_alsa, alsa_output},
    {"synth", true, true, open_synth, synth_output},
    {"record", false, true, open_record, recorder::output},
    {"none", false, false, open_none, no_output},
};

// "name" or, for a backend that takes one, "name:argument": true, with the
// argument (nullptr without one).
bool names(const Choice& choice, const char* value, const char** argument) {
    const std::size_t n = std::strlen(choice.name);
    if (std::strncmp(value, choice.name, n) != 0) return false;
    if (value[n] == 0) {
        *argument = nullptr;
        return true;
    }
    if (value[n] != ':' || !choice.takes_argument) return false;
    *argument = value + n + 1;
    return true;
}

uint32_t open_chosen(const Choice& choice, const char* argument, Handle* handle,
                     uintptr_t callback) {
    const uint32_t result = choice.open(argument, handle, callback);
    if (result == kResultOk) active = &choice.output();
    return result;
}

uint32_t open(Handle* handle, uintptr_t callback) {
    const char* value = std::getenv("PLUGKIT_MIDI");
    if (value == nullptr || value[0] == 0 || std::strcmp(value, "auto") == 0) {
        // The first automatic entry that opens; else the last one's answer.
        uint32_t result = kResultNoDevice;
        for (const Choice& choice : kChoices) {
            if (!choice.automatic) continue;
            result = open_chosen(choice, nullptr, handle, callback);
            if (result == kResultOk) break;
        }
        return result;
    }
    for (const Choice& choice : kChoices) {
        const char* argument = nullptr;
        if (names(choice, value, &argument)) return open_chosen(choice, argument, handle, callback);
    }
    return kResultInvalidSetup;
}

uint32_t short_msg(Handle handle, uint32_t message) {
    return active != nullptr ? active->short_msg(handle, message) : kResultError;
}

uint32_t reset(Handle handle) {
    return active != nullptr ? active->reset(handle) : kResultError;
}

uint32_t close(Handle handle) {
    if (active == nullptr) return kResultError;
    const uint32_t result = active->close(handle);
    if (result == kResultOk) active = nullptr;
    return result;
}

const Output kSystem = {open, short_msg, reset, close};

}  // namespace

const Output& system_output() { return kSystem; }

}  // namespace midi
