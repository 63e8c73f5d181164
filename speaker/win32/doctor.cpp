// The speaker's answers to plughost's doctor on Windows
// (common/plugin_doctor.h): the timer's ports are probed by the open function
// the plug-in's choice calls (win32/choice.cpp); the emulated timer always
// serves, heard when winmm has a waveOut device.
#include <windows.h>
#include <mmsystem.h>

#include <cstdlib>

#include "backends.h"
#include "plugin_doctor.h"

namespace speaker {
namespace {

bool opens(const PortLayer* layer) {
    if (layer == nullptr) return false;
    if (layer->close != nullptr) layer->close();
    return true;
}

plugkit::ProbeAnswer probe(const std::string& backend, const std::string&) {
    if (backend == "ports") {
        if (opens(open_direct_ports())) return {true, "the timer's I/O ports", ""};
        return {false, "port I/O is not permitted (NT-family Windows without a port-access driver)",
                ""};
    }
    if (backend == "emulated") {
        if (waveOutGetNumDevs() == 0) return {true, "serves, but silent: no waveOut device", ""};
        return {true, "the emulated timer heard through waveOut", ""};
    }
    return {false, "not probed", ""};
}

std::string notice() {
    const char* setting = std::getenv(kOverrideVariable);
    const bool automatic = plugkit::is_automatic_request(setting);
    if (!automatic && std::string(setting) != "emulated") return "";
    if (automatic && opens(open_direct_ports())) return "";
    if (waveOutGetNumDevs() != 0) return "";
    return "speaker plays on the emulated timer with no sound device: nothing is heard "
           "(enable a sound device; under Wine: winecfg, Audio)";
}

}  // namespace
}  // namespace speaker

extern const plugkit::PluginDoctor plugkit_doctor_speaker;
const plugkit::PluginDoctor plugkit_doctor_speaker = {speaker::probe, nullptr, speaker::notice};
