// What plughost's doctor and its hints ask a plug-in's own code about this
// machine. Each plug-in that has backends to probe answers in its own folder
// (<plug-in>/linux/doctor.cpp, <plug-in>/win32/doctor.cpp), built into
// plughost as the target <plug-in>_doctor from the same sources the plug-in's
// chooser uses; CMake lists them for plughost (host/CMakeLists.txt). plughost
// itself names no plug-in: what it says comes from here and from the
// plug-in's description.
#pragma once

#include <cstdint>
#include <string>

namespace plugkit {

struct ProbeAnswer {
    bool serves = false;
    std::string reason;  // why not; for a backend that serves, a note ("" none)
    std::string fix;     // a fix for this reason, when not the description's own ("" none)
};

struct PluginDoctor {
    // The backend `backend` of the description, probed as the plug-in's
    // chooser would open it here and now (and closed again). `argument` is
    // the text after "name:" when the setting names this backend.
    ProbeAnswer (*probe)(const std::string& backend, const std::string& argument);
    // The cause in this machine's setup of a setup status, as one line; ""
    // when the probes find none. May be null.
    std::string (*explain)(int32_t status);
    // Said once per run after the plug-in's first command that succeeds,
    // when what it does is not what a script's author expects (a sound no
    // one hears); "" for nothing. May be null.
    std::string (*notice)();
};

}  // namespace plugkit
