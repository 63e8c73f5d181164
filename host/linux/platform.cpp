#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform.h"
#include "search.h"

namespace host {

namespace {
std::string g_argv0;
volatile sig_atomic_t g_waiting = 0;
}  // namespace

bool open_library(const std::string& path, Library& lib, std::string& error) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        error = why != nullptr ? why : "cannot load";
        return false;
    }
    Library found;
    found.handle = handle;
    found.stat_proc = reinterpret_cast<StatProcFn>(dlsym(handle, "StatProc"));
    found.func_proc = reinterpret_cast<FuncProcFn>(dlsym(handle, "FuncProc"));
    found.command_proc = reinterpret_cast<CommandProcFn>(dlsym(handle, "CommandProc"));
    found.init = reinterpret_cast<InitFn>(dlsym(handle, "Init"));
    if (!found.stat_proc || !found.func_proc || !found.command_proc || !found.init) {
        dlclose(handle);
        error = "not a plug-in: it lacks StatProc, FuncProc, CommandProc or Init";
        return false;
    }
    lib = found;
    return true;
}

void close_library(Library& lib) {
    if (lib.handle != nullptr) dlclose(lib.handle);
    lib = Library{};
}

std::string library_file_name(const std::string& name) { return name + ".so"; }

std::string executable_dir() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string path = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
    if (path.empty()) {
        // No /proc (a bare chroot): the way the shell found plughost.
        const char* list = std::getenv("PATH");
        std::error_code ec;
        const std::filesystem::path cwd = std::filesystem::current_path(ec);
        if (!ec) path = program_path(g_argv0, list != nullptr ? list : "", cwd.string());
    }
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void note_argv0(const char* argv0) { g_argv0 = argv0 != nullptr ? argv0 : ""; }

void sleep_ms(uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    g_waiting = 1;
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
    }
    g_waiting = 0;
}

bool waiting() { return g_waiting != 0; }

bool stdin_is_terminal() { return isatty(0) != 0; }

}  // namespace host
