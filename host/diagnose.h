// Naming what is behind a plug-in's status: the plug-ins stay silent, and
// plughost says what in the environment made a call fail. Every fact comes
// from the plug-in's description (plugframe/description.h) and its own
// probes (common/plugin_doctor.h); nothing here knows a plug-in.
#pragma once

#include <cstdint>
#include <string>

#include "plugframe/description_reader.h"
#include "plugin_doctor.h"

namespace host {

// The plug-in's backends for this platform, in the order of its choice.
std::vector<const plug::DescribedBackend*> platform_backends(const plug::Description& d);

// How the plug-in's setting (its variable) stands.
struct Setting {
    std::string variable;  // "PLUGKIT_MIDI"; "" when the plug-in has none
    std::string value;     // as set ("" unset)
    bool automatic = true;  // unset, empty or "auto"
    const plug::DescribedBackend* named = nullptr;  // the backend it names
    std::string argument;  // the text after "name:"
    bool has_argument = false;
    // Why the plug-in refuses the value, "" when it does not: a value that
    // names no backend, or a file argument that cannot be used.
    std::string refusal;
};
Setting judge_setting(const plug::Description& d);

// The cause of a setup status in the environment ("" none, or for a script
// error): a refused setting, or what the plug-in's probes find.
std::string misconfiguration(const plug::Description& d, const plugkit::PluginDoctor* doctor,
                             int32_t status);

// True when `status` is a setup problem, which `plughost doctor` explains.
bool doctor_knows(const plug::Description& d, int32_t status);

// Under --fast: why the plug-in must not run (its setting chooses a backend
// heard as the commands come, which would play at the wrong speed), or ""
// when it may.
std::string fast_refusal(const plug::Description& d, const std::string& name);

// Why a failure on the file `argument` (a command's last field) may have come
// from a library the plug-in opens at run time for files of that extension
// that cannot be opened, named with its package; "" otherwise.
std::string missing_library(const plug::Description& d, const std::string& argument);

}  // namespace host
