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

#include "midi/choices.h"
#include "speaker/choices.h"

namespace host {

namespace {

#ifndef _WIN32
// A setting "name" or "name:argument" split at the first colon.
struct Setting {
    std::string name;
    std::string argument;
    bool has_argument = false;
};

Setting split(const std::string& value) {
    Setting s;
    const std::size_t colon = value.find(':');
    s.name = value.substr(0, colon);
    if (colon != std::string::npos) {
        s.argument = value.substr(colon + 1);
        s.has_argument = true;
    }
    return s;
}

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool automatic(const std::string& value) { return value.empty() || value == "auto"; }

// Why `file` cannot be created or written, or "" when it can.
std::string unwritable(const std::string& file, bool truncates) {
    if (file.empty()) return "no file named";
    if (access(file.c_str(), F_OK) == 0) {
        if (std::filesystem::is_directory(file)) return "it is a directory";
        return access(file.c_str(), W_OK) == 0 ? "" : std::strerror(errno);
    }
    (void)truncates;
    std::filesystem::path parent = std::filesystem::path(file).parent_path();
    if (parent.empty()) parent = ".";
    if (access(parent.c_str(), F_OK) != 0) return std::strerror(errno);
    if (!std::filesystem::is_directory(parent)) return parent.string() + " is not a directory";
    if (access(parent.c_str(), W_OK) != 0) return std::strerror(errno);
    return "";
}

// What is wrong with the argument of a MIDI choice, or "".
std::string argument_cause(const std::string& prefix, midi::ChoiceArgument kind, const Setting& s) {
    using midi::ChoiceArgument;
    switch (kind) {
        case ChoiceArgument::kOutputFile:
        case ChoiceArgument::kLogFile: {
            if (!s.has_argument && kind == ChoiceArgument::kLogFile) return "";
            const std::string why = unwritable(s.argument, true);
            if (why.empty()) return "";
            return prefix + "the file " + (s.argument.empty() ? "(none)" : s.argument) +
                   " cannot be written (" + why + ")";
        }
        case ChoiceArgument::kSoundfont:
            if (!s.has_argument) return "";
            if (access(s.argument.c_str(), R_OK) == 0) return "";
            return prefix + "the soundfont cannot be read (" + std::strerror(errno) + ")";
        default: return "";
    }
}

std::string midi_cause() {
    const std::string value = env("PLUGKIT_MIDI");
    if (automatic(value)) return "";
    const std::string prefix = "PLUGKIT_MIDI=" + value + ": ";
    const Setting s = split(value);
    using midi::ChoiceArgument;
    std::string usages;
#define HOST_MIDI_CHOICE(id, automatic, argument, real_time, usage)                        \
    usages += std::string(usages.empty() ? "" : ", ") + usage;                            \
    if (s.name == #id && (!s.has_argument || ChoiceArgument::argument != ChoiceArgument::kNoArgument)) { \
        return argument_cause(prefix, ChoiceArgument::argument, s);                       \
    }
    MIDI_CHOICE_LIST(HOST_MIDI_CHOICE)
#undef HOST_MIDI_CHOICE
    return prefix + "not a MIDI output (auto, " + usages + ")";
}

std::string speaker_cause() {
    const Setting s = split(env("PLUGKIT_SPEAKER"));
    if (s.name != "wav") return "";
    const std::string why = unwritable(s.argument, true);
    if (why.empty()) return "";
    return "PLUGKIT_SPEAKER=" + env("PLUGKIT_SPEAKER") + ": the file " +
           (s.argument.empty() ? "(none)" : s.argument) + " cannot be written (" + why + ")";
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
    if (plugin == "SPEAKER" && status == 33) return speaker_cause();
    if (plugin == "SPLASH" && status == 99) return splash_cause();
    return "";
#endif
}

bool doctor_knows(const std::string& plugin, int32_t status) {
    // netc: no network or a bad path (49), no network provider (50), a
    // failure of the mount itself (54).
    return (plugin == "MIDI" && status == 33) || (plugin == "SPLASH" && status == 99) ||
           (plugin == "NETC" && (status == 49 || status == 50 || status == 54)) ||
           (plugin == "SPEAKER" && status == 33);
}

std::string fast_refusal(const std::string& plugin) {
    const bool midi = plugin == "MIDI";
    if (!midi && plugin != "SPEAKER") return "";
    const char* variable = midi ? "PLUGKIT_MIDI" : "PLUGKIT_SPEAKER";
    const char* files = midi ? "smf:FILE.mid or wav:FILE.wav" : "wav:FILE.wav";
#ifdef _WIN32
    return std::string("--fast: ") + (midi ? "midi" : "speaker") +
           " has no file output on Windows, and a device would play at the wrong speed "
           "(run the script without --fast, or on Linux with " + variable + "=" + files + ")";
#else
    const Setting s = split(env(variable));
    bool real_time = true;
    if (midi) {
#define HOST_MIDI_REAL_TIME(id, automatic, argument, rt, usage) \
    if (s.name == #id) real_time = rt;
        MIDI_CHOICE_LIST(HOST_MIDI_REAL_TIME)
#undef HOST_MIDI_REAL_TIME
    } else {
#define HOST_SPEAKER_REAL_TIME(id, automatic, takes_file, rt, usage) \
    if (s.name == #id) real_time = rt;
        SPEAKER_CHOICE_LIST(HOST_SPEAKER_REAL_TIME)
#undef HOST_SPEAKER_REAL_TIME
    }
    if (!real_time) return "";
    return std::string("--fast: ") + (midi ? "midi" : "speaker") +
           " would play on a device, at the wrong speed; set " + variable + "=" + files +
           " to render into a file, or run without --fast";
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
