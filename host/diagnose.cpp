#include "diagnose.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#ifndef _WIN32
#include <dlfcn.h>
#include <unistd.h>

#include "common/linux/picture_libraries.h"
#endif

namespace host {

namespace {

#ifndef _WIN32
// Why `file` cannot be opened for appending, or "" when it can.
std::string unwritable(const std::string& file) {
    if (file.empty()) return "";
    if (access(file.c_str(), F_OK) == 0) {
        if (std::filesystem::is_directory(file)) return "it is a directory";
        return access(file.c_str(), W_OK) == 0 ? "" : std::strerror(errno);
    }
    std::filesystem::path parent = std::filesystem::path(file).parent_path();
    if (parent.empty()) parent = ".";
    if (access(parent.c_str(), W_OK) != 0) return std::strerror(errno);
    return "";
}

std::string midi_cause() {
    const char* env = std::getenv("PLUGKIT_MIDI");
    if (env == nullptr) return "";
    const std::string value = env;
    const std::string prefix = "PLUGKIT_MIDI=" + value + ": ";
    auto named = [&](const char* name) {
        const std::size_t n = std::strlen(name);
        return value.compare(0, n, name) == 0 && (value.size() == n || value[n] == ':');
    };
    if (value.empty() || value == "auto" || value == "none" || named("alsa")) return "";
    if (named("record")) {
        const std::string file = value.size() > 7 ? value.substr(7) : "";
        const std::string why = unwritable(file);
        return why.empty() ? "" : prefix + "the record file cannot be written (" + why + ")";
    }
    if (named("synth")) {
        if (value.size() <= 6) return "";
        const std::string file = value.substr(6);
        if (access(file.c_str(), R_OK) == 0) return "";
        return prefix + "the soundfont cannot be read (" + std::strerror(errno) + ")";
    }
    return prefix + "not a MIDI output (auto, alsa[:PORT], synth[:FILE], record[:FILE] or none)";
}

std::string splash_cause() {
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && display[0] != 0) return "";
    return "no display: DISPLAY is not set, and splash needs an X display "
           "(a headless one such as Xvfb will do)";
}
#endif

}  // namespace

std::string misconfiguration(const std::string& plugin, int32_t status) {
#ifdef _WIN32
    (void)plugin;
    (void)status;
    return "";
#else
    if (plugin == "MIDI" && status >= 33 && status <= 36) return midi_cause();
    if (plugin == "SPLASH" && status == 99) return splash_cause();
    return "";
#endif
}

std::string missing_library(const std::string& plugin, int32_t status,
                            const std::string& argument) {
#ifdef _WIN32
    (void)plugin;
    (void)status;
    (void)argument;
    return "";
#else
    if (plugin != "SPLASH" || status != 33) return "";
    std::string extension = argument.substr(argument.find_last_of("./\\") + 1);
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    const plugkit::RunTimeLibrary* const wmf[] = {&plugkit::kLibWmf};
    const plugkit::RunTimeLibrary* const emf[] = {&plugkit::kLibEmf2Svg, &plugkit::kLibRsvg};
    std::pair<const plugkit::RunTimeLibrary* const*, std::size_t> needed;
    if (extension == "wmf") needed = {wmf, 1};
    else if (extension == "emf") needed = {emf, 2};
    for (std::size_t i = 0; i < needed.second; ++i) {
        const plugkit::RunTimeLibrary& library = *needed.first[i];
        // Opened as the plug-in opens it, and kept, as the plug-in keeps it.
        bool opens = false;
        for (const char* const* name = library.names; *name != nullptr && !opens; ++name)
            opens = dlopen(*name, RTLD_NOW | RTLD_LOCAL) != nullptr;
        if (!opens) {
            for (char& c : extension) c = static_cast<char>(c - 32);
            return std::string("the picture library ") + library.names[0] +
                   ", which splash needs for " + extension +
                   " files, cannot be opened: install the Debian package " + library.package;
        }
    }
    return "";
#endif
}

}  // namespace host
