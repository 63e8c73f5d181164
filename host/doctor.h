// `plughost doctor`: for each installed plug-in, the backend it would use on
// this machine, and for every other backend why not, with the one setting or
// command that fixes it; for each plug-in that is not installed, its package.
// It only looks: nothing it does changes what the plug-ins do.
//
// The backends, their order and their fixes come from each plug-in's
// description, the answers from the plug-in's own probes, which are the
// functions its chooser calls (common/plugin_doctor.h). The report is
// written from those answers alone, so tests give it any machine.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "plugins.h"

namespace host {

struct Machine {
    // The answer for one backend of a plug-in (`argument`: what the setting
    // gives it after "name:").
    std::function<plugkit::ProbeAnswer(const PluginEntry&, const plug::DescribedBackend&,
                                       const std::string& argument)>
        probe;
    // Whether a library the plug-in opens at run time opens.
    std::function<bool(const std::string& file)> library_opens;
};

// This machine: the plug-ins' own probes ("not probed" for a plug-in
// plughost has none of) and the system's library loader.
Machine this_machine();

// The section of one plug-in.
void write_plugin_report(const PluginEntry& entry, const Machine& machine, std::ostream& out);

// The report for `plugins`.
void write_doctor_report(const std::vector<PluginEntry>& plugins, const Machine& machine,
                         std::ostream& out);

// The report for the plug-ins found in `folders`; the exit status (0).
int run_doctor(const std::vector<std::string>& folders, std::ostream& out);

}  // namespace host
