// Where plughost looks for a plug-in that a script loads by name.
#pragma once

#include <string>
#include <vector>

namespace host {

// The folders searched for `load NAME`, in order: `plugin_dir` alone when it
// is given (--plugin-dir); otherwise every folder of PLUGKIT_PLUGIN_PATH
// (separated by ':' on Linux, ';' on Windows), the folder that holds
// plughost, and the installed plug-in folder (relative to plughost's folder,
// so an unpacked package works wherever it is unpacked). The last two are
// left out when plughost cannot tell its own folder (executable_dir() "").
std::vector<std::string> plugin_folders(const std::string& plugin_dir);

// The path of plug-in `name` in the first of `folders` that has it, or ""
// when none has it.
std::string find_plugin(const std::string& name, const std::vector<std::string>& folders);

// The file a program started as `argv0` runs from, the way a shell found it:
// argv0 itself when it holds a slash (relative to `cwd`), else the first
// folder of `path_list` (the PATH variable) with an executable file of that
// name; "" when there is none. For when the system cannot say (Linux
// without /proc).
std::string program_path(const std::string& argv0, const std::string& path_list,
                         const std::string& cwd);

}  // namespace host
