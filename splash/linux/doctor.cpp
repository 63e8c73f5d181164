// splash's answers to plughost's doctor and hints (common/plugin_doctor.h):
// the display, probed by the check splash makes before it opens its window
// (display_probe.h).
#include <cstdlib>

#include "display_probe.h"
#include "plugin_doctor.h"

namespace splash {
namespace {

plugkit::ProbeAnswer probe(const std::string& backend, const std::string&) {
    if (backend != "x11") return {false, "not probed", ""};
    const char* display = std::getenv("DISPLAY");
    const DisplayProbe found = probe_display(display);
    if (found.verdict == DisplayVerdict::kAnswers) {
        return {true, std::string("the X display ") + display, ""};
    }
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (found.verdict == DisplayVerdict::kUnset && wayland != nullptr && wayland[0] != 0) {
        return {false, "a Wayland session without XWayland (DISPLAY is not set)",
                "install and enable XWayland (sudo apt install xwayland)"};
    }
    return {false, found.reason, ""};
}

// 99 is no window: the display's verdict, or nothing found (an internal
// error). A server that has not answered within half a second by now counts
// as not answering.
std::string explain(int32_t status) {
    if (status != 99) return "";
    const DisplayProbe found = probe_display(std::getenv("DISPLAY"), 500);
    if (found.verdict == DisplayVerdict::kAnswers) return "";
    return "no display: " + found.reason;
}

}  // namespace
}  // namespace splash

extern const plugkit::PluginDoctor plugkit_doctor_splash;
const plugkit::PluginDoctor plugkit_doctor_splash = {splash::probe, splash::explain, nullptr};
