/*
 * Linux side of plughost's platform boundary. It loads plug-in libraries with dlopen and accepts
 * one only when all four entry points resolve. It also finds the executable's folder through
 * /proc/self/exe and sleeps on the monotonic clock.
 */
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform.h"

namespace host {

bool open_library(const std::string& path, Library& lib, std::string& error) {
    // RTLD_NOW resolves every symbol at load, so a library with a missing dependency fails here
    // rather than in the middle of a later call. RTLD_LOCAL keeps its symbols from serving other
    // plug-ins.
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
    // A library that lacks any one of the four entry points is closed again, so no half-filled
    // Library reaches the caller.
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
    // readlink does not NUL-terminate, hence the explicit length n and one byte held back.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string path(buf, static_cast<std::size_t>(n));
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

void sleep_ms(uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // An interrupted sleep writes the time still left back into ts, so the loop resumes for only
    // the remainder.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
    }
}

bool stdin_is_terminal() { return isatty(0) != 0; }

}  // namespace host
