/*
 * Loads a plug-in DLL and looks up its four entry points. A library that lacks any of them is
 * freed and rejected, so a Library that is filled in always has all four. Also gives a plug-in's
 * DLL file name, the directory of the running executable, a millisecond sleep, and whether
 * standard input is a terminal.
 */
#include <windows.h>
#include <io.h>

#include "library.h"

namespace host {

namespace {
template <typename Fn>
Fn find(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
}  // namespace

bool open_library(const std::string& path, Library& lib, std::string& error) {
    // No error boxes from the loader: a bad path is reported here instead.
    UINT old_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryA(path.c_str());
    // The error code is read before SetErrorMode runs again, so the load's own code is the one
    // kept.
    DWORD code = GetLastError();
    SetErrorMode(old_mode);
    if (module == nullptr) {
        error = "cannot load (Windows error " + std::to_string(code) + ")";
        return false;
    }
    Library found;
    found.handle = module;
    found.stat_proc = find<StatProcFn>(module, "StatProc");
    found.func_proc = find<FuncProcFn>(module, "FuncProc");
    found.command_proc = find<CommandProcFn>(module, "CommandProc");
    found.init = find<InitFn>(module, "Init");
    if (!found.stat_proc || !found.func_proc || !found.command_proc || !found.init) {
        FreeLibrary(module);
        error = "not a plug-in: it lacks StatProc, FuncProc, CommandProc or Init";
        return false;
    }
    lib = found;
    return true;
}

void close_library(Library& lib) {
    if (lib.handle != nullptr) FreeLibrary(static_cast<HMODULE>(lib.handle));
    // Resetting the Library lets a second close_library call do nothing.
    lib = Library{};
}

std::string library_file_name(const std::string& name) { return name + ".dll"; }

std::string executable_dir() {
    char buf[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
    // A result of MAX_PATH means the path was cut short, so the current directory "." is used
    // instead.
    if (n == 0 || n >= MAX_PATH) return ".";
    std::string path(buf, n);
    std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

void sleep_ms(uint32_t ms) {
    // A plain Sleep is good enough for scripts; plug-ins time their own notes.
    timeBeginPeriod(1);
    Sleep(ms);
    timeEndPeriod(1);
}

bool stdin_is_terminal() { return _isatty(0) != 0; }

}  // namespace host
