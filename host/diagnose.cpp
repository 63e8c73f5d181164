/*
 * Works out, from a plug-in's description and the environment, why a plug-in call may fail or may
 * not run. judge_setting is the hub. It reads the plug-in's variable, splits it into a backend
 * name and an argument, matches the name against platform_backends and checks the argument's file,
 * leaving a refusal text. misconfiguration and fast_refusal build on that Setting, and
 * missing_library tries the run-time libraries listed for a file's extension.
 */
#include "diagnose.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#ifndef _WIN32
#include <dlfcn.h>
#include <unistd.h>
#else
#include <io.h>
#endif

namespace host {

namespace {

#ifdef _WIN32
constexpr const char* kPlatform = "win32";
// Keeps only the read and write bits, the modes _access takes; existence is mode 0.
int access(const char* path, int mode) { return _access(path, mode & 06); }
constexpr int F_OK = 0;
constexpr int W_OK = 2;
constexpr int R_OK = 4;
#else
constexpr const char* kPlatform = "linux";
#endif

std::string env(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? value : "";
}

// Why `file` cannot be created or written, or "" when it can.
std::string unwritable(const std::string& file) {
    if (file.empty()) return "no file named";
    if (access(file.c_str(), F_OK) == 0) {
        if (std::filesystem::is_directory(file)) return "it is a directory";
        return access(file.c_str(), W_OK) == 0 ? "" : std::strerror(errno);
    }
    // A file that does not exist yet can be made only in a writable folder; a bare name such as
    // "out.wav" has an empty parent, taken as the current folder ".".
    std::filesystem::path parent = std::filesystem::path(file).parent_path();
    if (parent.empty()) parent = ".";
    if (access(parent.string().c_str(), F_OK) != 0) return std::strerror(errno);
    if (!std::filesystem::is_directory(parent)) return parent.string() + " is not a directory";
    if (access(parent.string().c_str(), W_OK) != 0) return std::strerror(errno);
    return "";
}

// What is wrong with the argument the setting gives its backend, or "".
std::string argument_problem(const plug::DescribedBackend& b, const Setting& s) {
    const std::string shown = s.argument.empty() ? "(none)" : s.argument;
    // "write" backends are checked even without an argument, so an empty one gives "the file
    // (none) cannot be written (no file named)"; "log" and "read" backends are checked only when
    // an argument was given.
    if (b.argument == "write" || (b.argument == "log" && s.has_argument)) {
        const std::string why = unwritable(s.argument);
        if (!why.empty()) return "the file " + shown + " cannot be written (" + why + ")";
    } else if (b.argument == "read" && s.has_argument) {
        if (access(s.argument.c_str(), R_OK) != 0) {
            return "the file " + shown + " cannot be read (" + std::strerror(errno) + ")";
        }
    }
    return "";
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return s;
}

}  // namespace

std::vector<const plug::DescribedBackend*> platform_backends(const plug::Description& d) {
    std::vector<const plug::DescribedBackend*> backends;
    for (const plug::DescribedBackend& b : d.backends) {
        // An empty platform counts like "any"; the description's order is kept, and the doctor's
        // automatic choice takes the first serving backend in it.
        if (b.platform == kPlatform || b.platform == "any" || b.platform.empty()) {
            backends.push_back(&b);
        }
    }
    return backends;
}

Setting judge_setting(const plug::Description& d) {
    Setting s;
    s.variable = d.variable;
    if (s.variable.empty()) return s;
    s.value = env(s.variable);
    // Unset, empty and "auto" all leave the choice to the plug-in, so no name or argument is
    // judged and no refusal is made.
    s.automatic = s.value.empty() || s.value == "auto";
    if (s.automatic) return s;
    // For "file:out.mid" the name is "file" and the argument "out.mid"; for "alsa" there is no
    // colon, substr takes the whole value and has_argument stays false; only the first colon
    // splits, so "file:a:b" keeps "a:b".
    const std::size_t colon = s.value.find(':');
    const std::string name = s.value.substr(0, colon);
    s.has_argument = colon != std::string::npos;
    if (s.has_argument) s.argument = s.value.substr(colon + 1);
    std::string usages;
    const std::vector<const plug::DescribedBackend*> backends = platform_backends(d);
    // Every platform backend goes into the usages listed in a refusal, matched or not; when
    // several fit the name, the last one wins.
    for (const plug::DescribedBackend* b : backends) {
        usages += ", " + b->usage;
        // An argument only where the backend takes one.
        if (b->name == name && (!s.has_argument || b->argument != "none")) s.named = b;
    }
    const std::string prefix = s.variable + "=" + s.value + ": ";
    if (s.named == nullptr) {
        // usages starts with ", ", so the list reads "(auto, u1, u2)".
        s.refusal = prefix + "not a " + d.name + " output (auto" + usages + ")";
    } else if (const std::string problem = argument_problem(*s.named, s); !problem.empty()) {
        s.refusal = prefix + problem;
    }
    return s;
}

std::string misconfiguration(const plug::Description& d, const plugkit::PluginDoctor* doctor,
                             int32_t status) {
    // Statuses that are not setup problems get no explanation; a refused setting is named before
    // the plug-in's own explain callback is asked.
    if (!doctor_knows(d, status)) return "";
    const Setting s = judge_setting(d);
    if (!s.refusal.empty()) return s.refusal;
    if (doctor != nullptr && doctor->explain != nullptr) return doctor->explain(status);
    return "";
}

bool doctor_knows(const plug::Description& d, int32_t status) {
    const plug::DescribedStatus* row = d.status(status);
    return row != nullptr && row->setup;
}

std::string fast_refusal(const plug::Description& d, const std::string& name) {
    const Setting s = judge_setting(d);
    bool device = false;
    std::string files;
    for (const plug::DescribedBackend* b : platform_backends(d)) {
        if (b->timing == "file" && b->argument == "write") {
            files += std::string(files.empty() ? "" : " or ") + s.variable + "=" + b->usage;
        }
        // With the automatic choice, any device backend it may pick (one not named_only) counts;
        // otherwise only the backend the value names, and a refused value names none, so nothing
        // is refused here.
        if (s.automatic ? !b->named_only && b->timing == "device" : b == s.named) {
            device = device || b->timing == "device";
        }
    }
    if (!device) return "";
    if (files.empty()) {
        return "--fast: " + name + " has no file output here, and a device would play at the "
               "wrong speed (run the script without --fast)";
    }
    return "--fast: " + name + " would play on a device, at the wrong speed; set " + files +
           " to render into a file, or run without --fast";
}

std::string missing_library(const plug::Description& d, const std::string& argument) {
#ifdef _WIN32
    (void)d;
    (void)argument;
    return "";
#else
    // The extension follows the last '.', '/' or '\\'; with none, npos + 1 wraps to 0 and the
    // whole argument is used, so "song.MID" gives "mid" and "README" gives "readme".
    const std::string extension = lower(argument.substr(argument.find_last_of("./\\") + 1));
    for (const plug::DescribedLibrary& library : d.libraries) {
        bool needed = false;
        for (const std::string& e : library.extensions) needed = needed || e == extension;
        if (!needed) continue;
        // Opened as the plug-in opens it, and kept, as the plug-in keeps it.
        if (dlopen(library.file.c_str(), RTLD_NOW | RTLD_LOCAL) != nullptr) continue;
        std::string upper = extension;
        for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        return "the library " + library.file + ", which " + lower(d.name) + " needs for " +
               upper + " files, cannot be opened: install the Debian package " + library.package;
    }
    return "";
#endif
}

}  // namespace host
