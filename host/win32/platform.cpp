#include <windows.h>
#include <io.h>

#include "platform.h"

namespace host {

namespace {
template <typename Fn>
Fn find(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
// The system's own words for a Windows error code about `path`, with the code.
std::string describe_error(DWORD code, const std::string& path) {
    char* text = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string words = n > 0 && text != nullptr ? std::string(text, n) : "";
    if (text != nullptr) LocalFree(text);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' ||
                              words.back() == ' ' || words.back() == '.')) {
        words.pop_back();
    }
    // Messages such as "%1 is not a valid Win32 application" name the file.
    for (std::size_t at = words.find("%1"); at != std::string::npos; at = words.find("%1", at)) {
        words.replace(at, 2, path);
        at += path.size();
    }
    if (words.empty()) words = "cannot load";
    return words + " (Windows error " + std::to_string(code) + ")";
}

}  // namespace

bool open_library(const std::string& path, Library& lib, std::string& error) {
    // No error boxes from the loader: a bad path is reported here instead.
    UINT old_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryA(path.c_str());
    DWORD code = GetLastError();
    SetErrorMode(old_mode);
    if (module == nullptr) {
        error = describe_error(code, path);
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
    lib = Library{};
}

std::string library_file_name(const std::string& name) { return name + ".dll"; }

std::string executable_dir() {
    char buf[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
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
