// The text of plughost's `help` statement, from the plug-ins' descriptions.
#pragma once

#include <string>
#include <vector>

#include "plugins.h"

namespace host {

// The statements of the language, one line each, then the plug-ins: those
// installed, and for those that are not, their packages.
std::string statement_help(const std::vector<PluginEntry>& plugins);
// A plug-in's commands, its function, the meanings of its status codes and
// its backends; for one that is not installed, that it is not and its
// package.
std::string plugin_help(const PluginEntry& plugin);

}  // namespace host
