// midi's answers to plughost's doctor (common/plugin_doctor.h): the ALSA
// output is opened as the plug-in's choice opens it (linux/choice.cpp), then
// closed; the synthesizer's needs are checked with the plug-in's own lists
// (synth_needs.h) and an SDL audio device opened as it opens one.
#include <SDL2/SDL.h>
#include <unistd.h>

#include "backends.h"
#include "plugin_doctor.h"
#include "sdl_audio.h"
#include "synth_needs.h"

namespace midi {
namespace {

// Opens an output and closes it again: whether it serves here and now.
bool opens(uint32_t (*open)(const char*, Handle*, uintptr_t), const Output& output,
           const std::string& argument) {
    Handle handle = 0;
    if (open(argument.empty() ? nullptr : argument.c_str(), &handle, 0) != kResultOk) return false;
    output.close(handle);
    return true;
}

plugkit::ProbeAnswer probe(const std::string& backend, const std::string& argument) {
    if (backend == "alsa") {
        if (opens(open_alsa, alsa_output(), argument)) return {true, "a sequencer port that plays", ""};
        if (access("/dev/snd/seq", F_OK) != 0) {
            return {false, "no ALSA sequencer (the snd-seq module is not loaded)",
                    "sudo modprobe snd-seq"};
        }
        return {false, argument.empty() ? "no sequencer port that can play"
                                        : "no sequencer port that can play matches " + argument,
                ""};
    }
    if (backend == "synth") {
        const char* missing = synth_unavailable();
        if (missing == nullptr) missing = plugkit::sdl_audio_unavailable();
        if (missing == nullptr) return {true, "FluidSynth on the sound device", ""};
        if (std::string(missing) == "no sound device") {
            return {false, missing,
                    "no sound device here: render into a file instead: PLUGKIT_MIDI=smf:FILE.mid "
                    "or PLUGKIT_MIDI=wav:FILE.wav"};
        }
        return {false, missing, ""};
    }
    if (backend == "wav") {
        if (const char* missing = synth_unavailable()) return {false, missing, ""};
        return {true, "renders the synthesizer into a file when named", ""};
    }
    if (backend == "smf") return {true, "writes a Standard MIDI File when named", ""};
    if (backend == "record") return {true, "writes the messages as text when named", ""};
    if (backend == "none") return {true, "times the notes, nothing sounds, when named", ""};
    return {false, "not probed", ""};
}

}  // namespace
}  // namespace midi

extern const plugkit::PluginDoctor plugkit_doctor_midi;
const plugkit::PluginDoctor plugkit_doctor_midi = {midi::probe, nullptr, nullptr};
