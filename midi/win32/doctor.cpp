// midi's answers to plughost's doctor on Windows (common/plugin_doctor.h):
// winmm's MIDI outputs, the ones the plug-in opens.
#include <windows.h>
#include <mmsystem.h>

#include "plugin_doctor.h"

namespace midi {
namespace {

plugkit::ProbeAnswer probe(const std::string& backend, const std::string&) {
    if (backend != "winmm") return {false, "not probed", ""};
    const unsigned devices = midiOutGetNumDevs();
    if (devices == 0) return {false, "winmm has no MIDI output device", ""};
    return {true, std::to_string(devices) + " MIDI output devices", ""};
}

}  // namespace
}  // namespace midi

extern const plugkit::PluginDoctor plugkit_doctor_midi;
const plugkit::PluginDoctor plugkit_doctor_midi = {midi::probe, nullptr, nullptr};
