// netc's answers to plughost's doctor on Windows (common/plugin_doctor.h):
// whether mpr's WNet functions, which the plug-in's connections go through,
// have the Microsoft Windows Network provider (Wine has none: netc then
// answers 50).
#include <windows.h>
#include <winnetwk.h>

#include "plugin_doctor.h"

namespace netc {
namespace {

plugkit::ProbeAnswer probe(const std::string& backend, const std::string&) {
    if (backend != "wnet") return {false, "not probed", ""};
    char name[256];
    DWORD size = sizeof name;
    if (WNetGetProviderNameA(WNNC_NET_LANMAN, name, &size) == NO_ERROR) {
        return {true, "mpr's WNet functions (the Microsoft Windows Network provider)", ""};
    }
    return {false, "WNet has no Microsoft Windows Network provider (connections answer 50)", ""};
}

}  // namespace
}  // namespace netc

extern const plugkit::PluginDoctor plugkit_doctor_netc;
const plugkit::PluginDoctor plugkit_doctor_netc = {netc::probe, nullptr, nullptr};
