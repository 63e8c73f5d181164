// Soak driver for the Windows DLLs: loads splash.dll or midi.dll into this
// process, calls it through the C interface for a long loop, and watches
// what the process holds: GDI and USER objects (GetGuiResources), private
// bytes, handles and threads. Every tenth of the run it takes a sample;
// after the first tenth (the warm-up) nothing may grow: private bytes by at
// most 64 KB, the rest not at all.
//
//   soak_win.exe DLL WORKLOAD COMMANDS [FIXTURE_DIR]
//
// WORKLOAD: splash (FIXTURE_DIR holds the generated pictures and clips) or
// midi. PLUGKIT_SOAK_COMMANDS overrides COMMANDS. Exit status: 0 flat, 1 a
// figure grew or a command answered an unexpected status, 2 usage.
//
// Wine implements GetGuiResources as a stub (it answers 0 and
// ERROR_CALL_NOT_IMPLEMENTED). There the objects are counted the way Wine
// keeps them: the GDI objects in the process's GDI handle table (the PEB's
// GdiSharedHandleTable, an entry per live object), the USER objects as the
// windows of the process. The driver proves the GDI count first with a few
// brushes of its own. Wine answers 0 private bytes too; there the Linux
// process's anonymous memory (RssAnon) is the figure.
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using InitFn = const char*(__cdecl*)(uint32_t, uint32_t, uint32_t, int32_t*, int32_t*);
using CommandFn = int32_t(__cdecl*)(const char*);
using FuncFn = const char*(__cdecl*)(const char*);

// ---- counting ------------------------------------------------------------

// Wine's entry of the GDI handle table (one per handle index).
struct WineGdiEntry {
    uint64_t object;
    uint32_t owner;
    uint16_t unique;
    uint8_t type;
    uint8_t flags;
    uint64_t user_pointer;
};
constexpr int kWineGdiEntries = 0x10000;

// GCC takes the segment read inside NtCurrentTeb for an access to an empty array.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
const void* current_peb() { return NtCurrentTeb()->ProcessEnvironmentBlock; }
#pragma GCC diagnostic pop

const WineGdiEntry* wine_gdi_table() {
    const char* peb = static_cast<const char*>(current_peb());
    const std::size_t offset = sizeof(void*) == 8 ? 0xF8 : 0x94;  // PEB.GdiSharedHandleTable
    return *reinterpret_cast<const WineGdiEntry* const*>(peb + offset);
}

long wine_gdi_count() {
    const WineGdiEntry* table = wine_gdi_table();
    if (table == nullptr) return -1;
    long n = 0;
    for (int i = 0; i < kWineGdiEntries; ++i) {
        if (table[i].type != 0) ++n;
    }
    return n;
}

BOOL CALLBACK count_child(HWND, LPARAM counter) {
    ++*reinterpret_cast<long*>(counter);
    return TRUE;
}

BOOL CALLBACK count_top(HWND hwnd, LPARAM counter) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == GetCurrentProcessId()) {
        ++*reinterpret_cast<long*>(counter);
        EnumChildWindows(hwnd, count_child, counter);
    }
    return TRUE;
}

long window_count() {
    long n = 0;
    EnumWindows(count_top, reinterpret_cast<LPARAM>(&n));
    // Message-only windows are not among the top-level ones.
    for (HWND w = FindWindowExA(HWND_MESSAGE, nullptr, nullptr, nullptr); w != nullptr;
         w = FindWindowExA(HWND_MESSAGE, w, nullptr, nullptr)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid == GetCurrentProcessId()) ++n;
    }
    return n;
}

long thread_count() {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 t;
    t.dwSize = sizeof t;
    long n = 0;
    for (BOOL more = Thread32First(snap, &t); more; more = Thread32Next(snap, &t)) {
        if (t.th32OwnerProcessID == GetCurrentProcessId()) ++n;
    }
    CloseHandle(snap);
    return n;
}

bool g_gui_counted_by_system = true;
bool g_wine_gdi_ok = false;

std::map<std::string, long> sample() {
    std::map<std::string, long> v;
    if (g_gui_counted_by_system) {
        v["GDI objects"] = static_cast<long>(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS));
        v["USER objects"] = static_cast<long>(GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS));
    } else {
        if (g_wine_gdi_ok) v["GDI objects"] = wine_gdi_count();
        v["windows"] = window_count();
    }
    // A playing clip draws its frames on a thread of the animation control,
    // with a bitmap or two of its own for the moment: the lowest of a few
    // readings is what the process holds.
    for (int i = 0; i < 5; ++i) {
        Sleep(20);
        if (g_gui_counted_by_system) {
            v["GDI objects"] = std::min(v["GDI objects"],
                                        static_cast<long>(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS)));
            v["USER objects"] = std::min(v["USER objects"],
                                         static_cast<long>(GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS)));
        } else if (g_wine_gdi_ok) {
            v["GDI objects"] = std::min(v["GDI objects"], wine_gdi_count());
        }
    }
    PROCESS_MEMORY_COUNTERS_EX m;
    std::memset(&m, 0, sizeof m);
    m.cb = sizeof m;
    if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&m), sizeof m) &&
        m.PrivateUsage != 0) {
        v["private KB"] = static_cast<long>(m.PrivateUsage / 1024);
    } else if (FILE* f = std::fopen("Z:\\proc\\self\\status", "r")) {
        // Wine answers 0: its process is a Linux process, whose own count of
        // private (anonymous) memory stands in.
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            if (std::strncmp(line, "RssAnon:", 8) == 0) v["private KB"] = std::strtol(line + 8, nullptr, 10);
        }
        std::fclose(f);
    }
    DWORD handles = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &handles) && handles != 0) {
        v["handles"] = static_cast<long>(handles);
    }
    v["threads"] = thread_count();
    return v;
}

// ---- ABOUT: Enter pressed from a thread of the driver's own ------------

volatile LONG g_in_about = 0;
DWORD g_main_thread = 0;

BOOL CALLBACK press_enter(HWND hwnd, LPARAM) {
    if (!IsWindowVisible(hwnd)) return TRUE;
    HWND button = FindWindowExA(hwnd, nullptr, "BUTTON", nullptr);
    if (button != nullptr && IsWindowVisible(button)) {
        PostMessageA(button, WM_KEYDOWN, VK_RETURN, 1);
        PostMessageA(button, WM_KEYUP, VK_RETURN, 0xC0000001);
    }
    return TRUE;
}

DWORD WINAPI about_closer(void*) {
    for (;;) {
        Sleep(30);
        if (InterlockedCompareExchange(&g_in_about, 0, 0) == 0) continue;
        EnumThreadWindows(g_main_thread, press_enter, 0);
    }
}

// ---- the plug-in ---------------------------------------------------------

struct Plugin {
    CommandFn command = nullptr;
    FuncFn func = nullptr;
    int32_t block_size = 0;
    long calls = 0;
    long wrong = 0;
    std::vector<char> block;

    void fill(const std::vector<std::string>& fields) {
        std::fill(block.begin(), block.end(), '\0');
        std::size_t at = 0;
        for (const std::string& f : fields) {
            if (at + f.size() + 1 > block.size()) break;
            std::memcpy(block.data() + at, f.data(), f.size());
            at += f.size() + 1;
        }
    }
    int32_t send(const std::vector<std::string>& fields) {
        fill(fields);
        ++calls;
        return command(block.data());
    }
    void expect(int32_t want, const std::vector<std::string>& fields) {
        const int32_t got = send(fields);
        if (got != want) {
            if (++wrong <= 10) std::printf("  %s: expected %d, got %d\n", fields[0].c_str(), want, got);
        }
    }
    void call(const std::vector<std::string>& fields) {
        fill(fields);
        ++calls;
        func(block.data());
    }
};

using Round = void (*)(Plugin& p, long round, long about_every, const std::string& dir);
long g_warm_calls = 0;

void splash_round(Plugin& p, long r, long about_every, const std::string& dir) {
    static const char* const pictures[] = {"bmp24_100x50.bmp",    "bmp8_64x32.bmp",  "bmp1_32x16.bmp",
                                           "icon_16_32.ico",      "placeable_96x48.wmf", "plain_80x40.wmf",
                                           "shapes_96x48.emf"};
    static const char* const colours[] = {"red", "DkGray", "lime", "yellow", "navy"};
    static const char* const clips[] = {"clip8_64x48.avi", "clip24_61x45.avi", "clip_rle8_61x45.avi",
                                        "clip_rle8_delta_61x45.avi"};
    const long start = p.calls;
    for (const char* pic : pictures) p.expect(0, {"BITMAP", dir + pic});
    p.expect(33, {"BITMAP", dir + "not_a_picture.bmp"});
    p.expect(33, {"BITMAP", dir + "not_a_picture.emf"});
    p.expect(-1, {"BITMAP", dir + "missing.bmp"});
    const long x = 50 + (r * 37) % 300, y = 40 + (r * 53) % 200;
    const long w = 120 + (r * 11) % 200, h = 90 + (r * 7) % 150;
    p.expect(0, {"SIZE", std::to_string(x), std::to_string(y), std::to_string(w), std::to_string(h)});
    p.expect(25, {"SIZE", "10", "20", "300", "x"});
    p.expect(0, {"COLOR", colours[r % 5]});
    // The error release takes the window: rarely (a kiosk's window lives all
    // day), and often in the warm-up (the first tenth), so that the first
    // fresh windows are paid for.
    if (p.calls < g_warm_calls && r % 10 == 9) {
        p.expect(14, {"COLOR", " RED"});
    } else if (r % 400 == 399) {
        p.expect(14, {"NOPE"});
    }
    p.expect(0, {"SHOW"});
    p.expect(0, {"STRETCH", "1"});
    p.expect(0, {"BITMAP", dir + pictures[r % 7]});
    p.expect(0, {"STRETCH", "0"});
    p.expect(0, {"AVI", dir + clips[r % 4]});
    p.expect(0, {"AVISHOW"});
    p.expect(0, {"AVIPLAY"});
    p.expect(0, {"AVIHIDE"});
    p.expect(33, {"AVI", dir + "not_a_clip.avi"});
    p.expect(-1, {"AVI", dir + "missing.avi"});
    p.expect(0, {"HIDE"});
    p.expect(0, {"show"});
    p.call({"anything"});
    p.expect(0, {"SIZE", "100", "100", "240", "180"});
    p.expect(0, {"SHOW"});
    p.expect(0, {"HIDE"});
    if (r % about_every == about_every - 1) {
        p.expect(0, {"SHOW"});
        InterlockedExchange(&g_in_about, 1);
        p.expect(0, {"ABOUT"});
        InterlockedExchange(&g_in_about, 0);
    }
    // The window's messages wait for the next command; let them run now.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    while (p.calls - start < 40) p.expect(0, {"HIDE"});
}

int32_t g_open_status = 0;

void midi_round(Plugin& p, long r, long, const std::string&) {
    static const char* const notes[] = {"C", "E_1", "G_2", "A_1", "Bb_0", "60", "$3C", "Cp_3"};
    p.expect(0, {"INSTRUMENT", std::to_string(r % 128)});
    p.expect(0, {"CHANNEL", std::to_string(r % 16)});
    p.expect(0, {"VELOCITY", std::to_string(1 + r % 127)});
    for (int i = 0; i < 8; ++i) p.expect(0, {notes[(r + i) % 8], "0"});
    p.expect(0, {"SONG", "C;0 E;0 G;0 R;0 C_2;0"});
    p.expect(0, {"ON", "A_1"});
    p.expect(0, {"OFF"});
    p.expect(0, {"R", "0"});
    p.expect(14, {"H_9", "0"});
    p.expect(25, {"C", "x"});
    p.expect(14, {"SONG", "C;0 X;0"});
    p.call({"anything"});
    if (r % 5 == 4) {
        p.expect(0, {"CLOSE"});
        p.expect(g_open_status, {"OPEN"});
    } else {
        p.expect(g_open_status, {"OPEN"});
        p.expect(0, {"ON", "C"});
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: soak_win.exe DLL WORKLOAD COMMANDS [FIXTURE_DIR]\n");
        return 2;
    }
    const std::string workload = argv[2];
    long commands = std::strtol(argv[3], nullptr, 10);
    if (const char* n = std::getenv("PLUGKIT_SOAK_COMMANDS"); n && *n) commands = std::strtol(n, nullptr, 10);
    std::string dir = argc > 4 ? argv[4] : "";
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
    Round round = workload == "splash" ? splash_round : workload == "midi" ? midi_round : nullptr;
    if (round == nullptr || commands < 100) {
        std::fprintf(stderr, "soak_win.exe: unknown workload %s or too short a run\n", workload.c_str());
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    // How the objects are counted here.
    if (GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS) == 0 &&
        GetLastError() == ERROR_CALL_NOT_IMPLEMENTED) {
        g_gui_counted_by_system = false;
        const long before = wine_gdi_count();
        HBRUSH brushes[5];
        for (HBRUSH& b : brushes) b = CreateSolidBrush(RGB(1, 2, 3));
        const long with = wine_gdi_count();
        for (HBRUSH b : brushes) DeleteObject(b);
        g_wine_gdi_ok = before >= 0 && with == before + 5 && wine_gdi_count() == before;
        std::printf("GetGuiResources is not implemented here (Wine): GDI objects counted in the GDI handle "
                    "table (%s), USER objects as the process's windows\n",
                    g_wine_gdi_ok ? "checked with 5 brushes" : "NOT AVAILABLE: its layout is not Wine's");
    }

    g_main_thread = GetCurrentThreadId();
    HANDLE closer = CreateThread(nullptr, 0, about_closer, nullptr, 0, nullptr);
    if (closer != nullptr) CloseHandle(closer);

    HMODULE lib = LoadLibraryA(argv[1]);
    if (lib == nullptr) {
        std::printf("FAIL: cannot load %s (Windows error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    Plugin p;
    auto init = reinterpret_cast<InitFn>(reinterpret_cast<void*>(GetProcAddress(lib, "Init")));
    p.command = reinterpret_cast<CommandFn>(reinterpret_cast<void*>(GetProcAddress(lib, "CommandProc")));
    p.func = reinterpret_cast<FuncFn>(reinterpret_cast<void*>(GetProcAddress(lib, "FuncProc")));
    if (!init || !p.command || !p.func) {
        std::printf("FAIL: %s lacks an export\n", argv[1]);
        return 1;
    }
    int32_t fields = 0;
    init(0, 0, 0, &fields, &p.block_size);
    p.block.assign(static_cast<std::size_t>(std::max<int32_t>(p.block_size, 256)), '\0');
    if (workload == "midi") {
        g_open_status = p.send({"OPEN"});
        std::printf("midi OPEN answers %d (%s)\n", g_open_status,
                    g_open_status == 0 ? "a MIDI output is open" : "no MIDI output here; the commands run without one");
    } else {
        p.expect(0, {"SIZE", "100", "100", "200", "150"});
        p.expect(0, {"SHOW"});
    }

    const long per_round = 40;
    g_warm_calls = commands / 10;
    const long about_every = std::max(1L, commands / per_round / 20);
    std::vector<std::map<std::string, long>> samples;
    std::vector<long> at_calls;
    const DWORD start = GetTickCount();
    long r = 0;
    for (int tenth = 1; tenth <= 10; ++tenth) {
        const long target = commands * tenth / 10;
        while (p.calls < target) round(p, r++, about_every, dir);
        if (workload == "splash") {
            // The same picture, clip and colour at every sample: what the
            // window holds for them differs (an icon is two bitmaps).
            p.expect(0, {"BITMAP", dir + "bmp24_100x50.bmp"});
            p.expect(0, {"AVI", dir + "clip8_64x48.avi"});
            p.expect(0, {"COLOR", "red"});
            p.expect(0, {"HIDE"});
        }
        samples.push_back(sample());
        at_calls.push_back(p.calls);
    }
    const double seconds = (GetTickCount() - start) / 1000.0;
    if (workload == "midi") p.send({"CLOSE"});

    std::printf("soak %s (%d-bit): %ld plug-in calls in %.1f s; %ld unexpected statuses\n", workload.c_str(),
                static_cast<int>(sizeof(void*) * 8), p.calls, seconds, p.wrong);
    std::printf("  %-14s", "calls");
    for (long c : at_calls) std::printf(" %8ld", c);
    std::printf("\n");
    bool flat = p.wrong == 0;
    std::printf("  after the warm-up:");
    for (const auto& [figure, first] : samples.front()) {
        long most = first;
        std::printf("\n  %-14s", figure.c_str());
        for (const auto& s : samples) {
            const long v = s.count(figure) ? s.at(figure) : -1;
            std::printf(" %8ld", v);
            most = std::max(most, v);
        }
        const long grown = most - first;
        const long limit = figure == "private KB" ? 64 : 0;
        std::printf("   +%ld (at most %ld)", grown, limit);
        if (grown > limit) flat = false;
    }
    std::printf("\n%s: soak %s\n", flat ? "FLAT" : "FAIL", workload.c_str());
    FreeLibrary(lib);
    return flat ? 0 : 1;
}
