// The speaker's answers to plughost's doctor (common/plugin_doctor.h): each
// port layer is probed by the open function the plug-in's choice calls
// (linux/choice.cpp), then closed, so what the doctor says the speaker uses
// is what it opens.
#include <unistd.h>

#include <cstdlib>

#include "backends.h"
#if defined(SPEAKER_HAVE_SDL)
#include <SDL.h>

#include "sdl_audio.h"
#endif
#include "plugin_doctor.h"

namespace speaker {
namespace {

// Opens a layer and closes it again: whether it serves here and now.
bool opens(const PortLayer* layer) {
    if (layer == nullptr) return false;
    if (layer->close != nullptr) layer->close();
    return true;
}

bool pcspkr_loaded() { return access("/sys/module/pcspkr", F_OK) == 0; }

plugkit::ProbeAnswer probe(const std::string& backend, const std::string&) {
    if (backend == "evdev") {
        if (opens(open_evdev_tone())) return {true, "the kernel's tone device", ""};
        if (tone_device_exists()) {
            return {false, "a tone device exists but this user may not write it",
                    "a udev rule: SUBSYSTEM==\"input\", ATTRS{name}==\"PC Speaker\", "
                    "GROUP=\"audio\", MODE=\"0660\" (and be in group audio), or run as root"};
        }
        if (pcspkr_loaded()) {
            return {false, "pcspkr is loaded but no input device offers tones",
                    "none here: this machine has no PC speaker for the kernel"};
        }
        return {false, "the speaker module (pcspkr) is not loaded",
                "sudo modprobe pcspkr (and remove any `blacklist pcspkr` in /etc/modprobe.d)"};
    }
    if (backend == "console") {
        if (!tone_device_exists()) {
            return {false, "no speaker driver to sound it (pcspkr not loaded)", "sudo modprobe pcspkr"};
        }
        if (opens(open_console_tone())) return {true, "", ""};
        return {false, "the console is not a virtual terminal open to this user",
                "run on a text console (Ctrl+Alt+F3) as root"};
    }
    if (backend == "ports") {
        if (opens(open_ioperm_ports())) return {true, "the timer's I/O ports", ""};
#if !defined(__x86_64__) && !defined(__i386__)
        return {false, "this machine has no x86 I/O ports", "none"};
#else
        if (geteuid() != 0) return {false, "not root", "sudo plughost SCRIPT"};
        return {false, "ioperm is refused (a container, or kernel lockdown)",
                "run on the machine itself, not in a container, without lockdown"};
#endif
    }
    if (backend == "wav") return {true, "renders into a file when named", ""};
    if (backend == "emulated") {
        const PortLayer* layer = open_emulated_sdl();
        const bool heard = emulated_sound_heard();
        opens(layer);
        if (heard) return {true, "the 8254 model heard on the sound device", ""};
        return {true, "serves, but silent: no sound device (or SDL2 missing)",
                "render into a file instead: PLUGKIT_SPEAKER=wav:FILE.wav"};
    }
    return {false, "not probed", ""};
}

// The layers the automatic choice would try before the emulated one.
bool real_speaker_serves() {
    return opens(open_evdev_tone()) || opens(open_console_tone()) || opens(open_ioperm_ports());
}

// The speaker plays in this process: when its choice would come to the
// emulated timer, SDL (one per process) tells whether it holds a device that
// plays. Nothing is opened that the plug-in uses.
std::string notice() {
    const char* setting = getenv(kOverrideVariable);
    const bool automatic = plugkit::is_automatic_request(setting);
    if (!automatic && std::string(setting) != "emulated") return "";
    if (automatic && real_speaker_serves()) return "";
#if defined(SPEAKER_HAVE_SDL)
    if (plugkit::sdl_audio_playing()) return "";
#endif
    return "speaker plays on the emulated timer with no sound device: nothing is heard "
           "(PLUGKIT_SPEAKER=wav:FILE.wav renders it into a file)";
}

}  // namespace
}  // namespace speaker

extern const plugkit::PluginDoctor plugkit_doctor_speaker;
const plugkit::PluginDoctor plugkit_doctor_speaker = {speaker::probe, nullptr, speaker::notice};
