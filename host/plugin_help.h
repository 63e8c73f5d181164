// The text of plughost's `help` statement.
#pragma once

#include <string>
#include <vector>

namespace host {

// The statements of the language, one line each.
std::string statement_help();
// The commands of the plug-in called `name` (html, midi, speaker, netc,
// splash) and the meanings of its status codes; `reported` is the name its
// Init returned when it is loaded (else the upper-cased name is used). Empty
// for a name plughost knows nothing about.
std::string plugin_help(const std::string& name, const std::string& reported);
// The plug-ins `help NAME` knows.
std::vector<std::string> plugin_names();

}  // namespace host
