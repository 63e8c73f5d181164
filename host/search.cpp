/*
 * Builds the ordered list of folders to search for a plug-in library and picks the first folder
 * that holds the library's file. The list comes from the plug-in folder the user gave, or else
 * from PLUGKIT_PLUGIN_PATH followed by plughost's own folder and an installed folder next to it.
 */
#include "search.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform.h"

#ifndef PLUGKIT_PLUGIN_SUBDIR
// Taken relative to plughost's own folder, so a build can override it with a define.
#define PLUGKIT_PLUGIN_SUBDIR "../lib/plugkit"
#endif

namespace host {

std::vector<std::string> plugin_folders(const std::string& plugin_dir) {
    // A given folder replaces the whole search, including the environment variable.
    if (!plugin_dir.empty()) return {plugin_dir};
    std::vector<std::string> folders;
#ifdef _WIN32
    const char separator = ';';
#else
    const char separator = ':';
#endif
    if (const char* path = std::getenv("PLUGKIT_PLUGIN_PATH")) {
        std::string list = path;
        std::size_t start = 0;
        // Using <= lets a trailing separator end the loop cleanly; empty entries such as "a::b" or
        // a leading ':' are skipped by the end > start test.
        while (start <= list.size()) {
            std::size_t end = list.find(separator, start);
            if (end == std::string::npos) end = list.size();
            if (end > start) folders.push_back(list.substr(start, end - start));
            start = end + 1;
        }
    }
    const std::string self = executable_dir();
    folders.push_back(self);
    std::error_code ec;
    std::filesystem::path installed =
        std::filesystem::weakly_canonical(std::filesystem::path(self) / PLUGKIT_PLUGIN_SUBDIR, ec);
    // On a resolution error the installed folder is left out, and it is not added twice when it
    // resolves to plughost's own folder.
    if (!ec && installed.string() != self) folders.push_back(installed.string());
    return folders;
}

std::string find_plugin(const std::string& name, const std::vector<std::string>& folders) {
    const std::string file = library_file_name(name);
    for (const std::string& folder : folders) {
        std::filesystem::path candidate = std::filesystem::path(folder) / file;
        std::error_code ec;
        // The error_code overload reports an unreadable folder as false instead of throwing, so
        // the search moves on to the next folder.
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate.string();
    }
    return "";
}

}  // namespace host
