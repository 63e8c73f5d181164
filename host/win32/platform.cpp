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

// The machine a PE file (DLL or EXE) is built for: IMAGE_FILE_MACHINE_I386,
// IMAGE_FILE_MACHINE_AMD64, ...; 0 when `path` is no PE file or cannot be read.
unsigned pe_machine(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    auto read_at = [&](LONG offset, unsigned char* buf, DWORD size) {
        DWORD got = 0;
        return SetFilePointer(file, offset, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
               ReadFile(file, buf, size, &got, nullptr) && got == size;
    };
    unsigned machine = 0;
    unsigned char dos[64];
    if (read_at(0, dos, sizeof dos) && dos[0] == 'M' && dos[1] == 'Z') {
        const LONG pe = static_cast<LONG>(dos[60] | dos[61] << 8 | dos[62] << 16) | (dos[63] & 0x7F) << 24;
        unsigned char head[6];
        if (read_at(pe, head, sizeof head) && head[0] == 'P' && head[1] == 'E' && head[2] == 0 &&
            head[3] == 0) {
            machine = head[4] | head[5] << 8;
        }
    }
    CloseHandle(file);
    return machine;
}

// Why a library that the system would not load cannot be loaded here, when
// it is built for the other width (the zip's win32\ and win64\ sets): a
// 64-bit plughost.exe cannot load a 32-bit DLL, nor the other way round.
std::string other_width(const std::string& path) {
#ifdef _WIN64
    const unsigned mine = IMAGE_FILE_MACHINE_AMD64;
    const char* const kHint = "; it is a 32-bit DLL and this plughost.exe is 64-bit: the 32-bit "
                              "plughost.exe (win32\\) loads it";
#else
    const unsigned mine = IMAGE_FILE_MACHINE_I386;
    const char* const kHint = "; it is a 64-bit DLL and this plughost.exe is 32-bit: the 64-bit "
                              "plughost.exe (win64\\) loads it";
#endif
    const unsigned machine = pe_machine(path);
    if (machine == 0 || machine == mine) return "";
    if (machine == IMAGE_FILE_MACHINE_I386 || machine == IMAGE_FILE_MACHINE_AMD64) return kHint;
    return "; it is built for another machine";
}

}  // namespace

bool open_library(const std::string& path, Library& lib, std::string& error) {
    // No error boxes from the loader: a bad path is reported here instead.
    UINT old_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryA(path.c_str());
    DWORD code = GetLastError();
    SetErrorMode(old_mode);
    if (module == nullptr) {
        error = describe_error(code, path) + other_width(path);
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
    if (n == 0 || n >= MAX_PATH) return "";
    std::string path(buf, n);
    std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

// GetModuleFileName always knows where plughost.exe is.
void note_argv0(const char*) {}

namespace {
volatile LONG g_waiting = 0;
}  // namespace

void sleep_ms(uint32_t ms) {
    // A plain Sleep is good enough for scripts; plug-ins time their own notes.
    timeBeginPeriod(1);
    InterlockedExchange(&g_waiting, 1);
    Sleep(ms);
    InterlockedExchange(&g_waiting, 0);
    timeEndPeriod(1);
}

bool waiting() { return InterlockedCompareExchange(&g_waiting, 0, 0) != 0; }

bool stdin_is_terminal() { return _isatty(0) != 0; }

}  // namespace host
