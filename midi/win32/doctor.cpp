// midi's answers to plughost's doctor and hints on Windows
// (common/plugin_doctor.h): the MIDI mapper, opened as the plug-in opens it
// (win32/winmm.cpp) and closed again.
#include <windows.h>
#include <mmsystem.h>

#include "output.h"
#include "plugin_doctor.h"

namespace midi {
namespace {

plugkit::ProbeAnswer probe(const std::string& backend, const std::string&) {
    if (backend != "winmm") return {false, "not probed", ""};
    const unsigned devices = midiOutGetNumDevs();
    Handle handle = 0;
    const uint32_t result = system_output().open(&handle, 0);
    if (result == kResultOk) {
        system_output().close(handle);
        return {true, "the MIDI mapper (" + std::to_string(devices) + " MIDI output devices)", ""};
    }
    if (devices == 0) return {false, "winmm has no MIDI output device", ""};
    char text[MAXERRORLENGTH] = {};
    midiOutGetErrorTextA(result, text, sizeof text);
    return {false, "winmm refuses to open the MIDI mapper (" + std::string(text) + ", error " +
                       std::to_string(result) + ")",
            ""};
}

std::string explain(int32_t) {
    const plugkit::ProbeAnswer answer = probe("winmm", "");
    return answer.serves ? "" : answer.reason;
}

}  // namespace
}  // namespace midi

extern const plugkit::PluginDoctor plugkit_doctor_midi;
const plugkit::PluginDoctor plugkit_doctor_midi = {midi::probe, midi::explain, nullptr};
