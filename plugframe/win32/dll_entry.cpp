// The DLL entry point of every Windows plug-in, in place of the MinGW
// run-time start-up code (the DLLs link with -nostartfiles).
//
// A plug-in needs little of that start-up: the C library is msvcrt.dll,
// which starts itself. What remains is done here: static constructors run at
// attach, and the functions registered with atexit (static destructors) run
// when FreeLibrary detaches the DLL, after the frame's unload step, not at
// process exit. The link refuses runtime pseudo-relocations
// (--disable-runtime-pseudo-reloc), so none can be left unapplied.
//
// 32-bit: the compiler run-time's 64-bit division routines are replaced by
// one small routine (divide64.h).
#include <windows.h>

#include "divide64.h"

extern "C" {

// Laid out by the linker: -1, the constructors, 0.
extern void (*__CTOR_LIST__[])(void);

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

namespace {

constexpr int kMaxExitFunctions = 32;
void (*exit_functions[kMaxExitFunctions])(void);
int exit_function_count = 0;
bool constructors_ran = false;

void run_constructors() {
    if (constructors_ran) return;
    constructors_ran = true;
    int count = 0;
    while (__CTOR_LIST__[count + 1] != nullptr) ++count;
    for (int i = count; i >= 1; --i) __CTOR_LIST__[i]();
}

void run_exit_functions() {
    while (exit_function_count > 0) exit_functions[--exit_function_count]();
}

}  // namespace

// Static destructors register here; they run at detach. A plug-in has a
// handful; registering more than fit fails as the C standard allows.
int atexit(void (*function)(void)) {
    if (exit_function_count == kMaxExitFunctions) return -1;
    exit_functions[exit_function_count++] = function;
    return 0;
}

BOOL WINAPI DllMainCRTStartup(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        run_constructors();
    }
    const BOOL result = DllMain(instance, reason, reserved);
    // At process exit (reserved != NULL) the system reclaims everything, and
    // other DLLs may already be gone: nothing runs then.
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) run_exit_functions();
    return result;
}

#if defined(__i386__)
// One copy of each routine, shared by the entry points below.
__attribute__((noinline)) static uint64_t udivmod(uint64_t n, uint64_t d, uint64_t* rem) {
    return plug::udivmod64(n, d, rem);
}
__attribute__((noinline)) static int64_t divmod(int64_t a, int64_t b, int64_t* rem) {
    return plug::divmod64<udivmod>(a, b, rem);
}
uint64_t __udivdi3(uint64_t n, uint64_t d) { return udivmod(n, d, nullptr); }
uint64_t __umoddi3(uint64_t n, uint64_t d) {
    uint64_t r = 0;
    udivmod(n, d, &r);
    return r;
}
uint64_t __udivmoddi4(uint64_t n, uint64_t d, uint64_t* rem) { return udivmod(n, d, rem); }
int64_t __divdi3(int64_t a, int64_t b) { return divmod(a, b, nullptr); }
int64_t __moddi3(int64_t a, int64_t b) {
    int64_t r = 0;
    divmod(a, b, &r);
    return r;
}
int64_t __divmoddi4(int64_t a, int64_t b, int64_t* rem) { return divmod(a, b, rem); }
#endif

}  // extern "C"
