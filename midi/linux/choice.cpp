// The system's MIDI output on Linux: one of several backends, chosen each
// time the output is opened.
//
// Automatic choice: the first synthesizer port of the ALSA sequencer (a
// hardware synth, FluidSynth or TiMidity running as a server, ...); when
// there is none or it cannot be reached, the embedded FluidSynth
// synthesizer playing through SDL2.
//
// PLUGKIT_MIDI forces one backend instead (the list in choices.h):
//   alsa            the ALSA sequencer's first synthesizer port
//   alsa:PORT       the ALSA port "client:port" (numbers), or the first
//                   writable port whose client or port name contains PORT
//                   (letter case ignored)
//   synth           the embedded synthesizer with the default soundfont
//   synth:FILE      the embedded synthesizer with the soundfont FILE
//   smf:FILE        no sound: a Standard MIDI File (linux/smf_file.cpp)
//   wav:FILE        no sound device: the embedded synthesizer rendered into
//                   a WAV file (linux/synth.cpp)
//   record[:FILE]   no sound: every call is recorded (and written to FILE)
//   none            no device at all
// Any other value makes "OPEN" fail as an invalid setup.
#include <cstdlib>

#include "backends.h"
#include "choice.h"
#include "choices.h"
#include "output.h"
#include "output_recorder.h"

namespace midi {

namespace {

const Output* active = nullptr;

// How one choice opens (`argument`: the text after "name:", or nullptr) and
// the output that serves once it has.
struct Backend {
    uint32_t (*open)(const char* argument, Handle* handle, uintptr_t callback);
    const Output& (*output)();
};

uint32_t open_record(const char* file, Handle* handle, uintptr_t callback) {
    if (file != nullptr && !recorder::log_to(file)) return kResultInvalidSetup;
    return recorder::output().open(handle, callback);
}
const Output& record_output() { return recorder::output(); }

uint32_t open_none(const char*, Handle*, uintptr_t) { return kResultNoDevice; }
const Output& none_output() {
    static const Output kNone = {nullptr, nullptr, nullptr, nullptr};
    return kNone;
}

// The automatic choice tries the entries marked so, in this order; a
// synthesizer port that cannot be reached counts as none. The others serve
// only when PLUGKIT_MIDI names them.
using Choice = plugkit::Choice<Backend>;
#define MIDI_CHOICE_ROW(id, automatic, argument, real_time, usage) \
    {#id, automatic, ChoiceArgument::argument != ChoiceArgument::kNoArgument, \
     {open_##id, id##_output}},
const Choice kChoices[] = {MIDI_CHOICE_LIST(MIDI_CHOICE_ROW)};
#undef MIDI_CHOICE_ROW
constexpr std::size_t kChoiceCount = sizeof kChoices / sizeof kChoices[0];

uint32_t open_chosen(const Choice& choice, const char* argument, Handle* handle,
                     uintptr_t callback) {
    const uint32_t result = choice.open.open(argument, handle, callback);
    if (result == kResultOk) active = &choice.open.output();
    return result;
}

uint32_t open(Handle* handle, uintptr_t callback) {
    const char* value = std::getenv("PLUGKIT_MIDI");
    if (plugkit::is_automatic_request(value)) {
        // The first automatic entry that opens; else the last one's answer.
        uint32_t result = kResultNoDevice;
        for (const Choice& choice : kChoices) {
            if (!choice.automatic) continue;
            result = open_chosen(choice, nullptr, handle, callback);
            if (result == kResultOk) break;
        }
        return result;
    }
    const char* argument = nullptr;
    const Choice* choice = plugkit::find_choice(kChoices, kChoiceCount, value, &argument);
    if (choice == nullptr) return kResultInvalidSetup;
    return open_chosen(*choice, argument, handle, callback);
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
