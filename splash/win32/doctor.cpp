// splash's answers to plughost's doctor on Windows (common/plugin_doctor.h):
// a desktop to show the window on, as the window's own creation needs.
#include <windows.h>

#include "plugin_doctor.h"

namespace splash {
namespace {

plugkit::ProbeAnswer probe(const std::string& backend, const std::string&) {
    if (backend != "gdi") return {false, "not probed", ""};
    if (GetSystemMetrics(SM_CXSCREEN) > 0 && GetDesktopWindow() != nullptr) {
        return {true, "the desktop", ""};
    }
    return {false, "no desktop to show a window on", ""};
}

}  // namespace
}  // namespace splash

extern const plugkit::PluginDoctor plugkit_doctor_splash;
const plugkit::PluginDoctor plugkit_doctor_splash = {splash::probe, nullptr, nullptr};
