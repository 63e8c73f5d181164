// The doctor's probes on Windows: winmm's device counts, whether in/out
// instructions are permitted, and whether mpr's WNet functions answer.
#include <windows.h>
#include <mmsystem.h>
#include <winnetwk.h>

#include "doctor.h"

namespace host {

namespace {

// An `in` from the timer's status port under a vectored handler: a
// privileged-instruction fault means no port I/O. Reading port 0x61 changes
// nothing.
volatile bool faulted = false;

LONG CALLBACK on_fault(EXCEPTION_POINTERS* info) {
    if (info->ExceptionRecord->ExceptionCode != EXCEPTION_PRIV_INSTRUCTION) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    faulted = true;
#if defined(_WIN64)
    info->ContextRecord->Rip += 2;
#else
    info->ContextRecord->Eip += 2;
#endif
    return EXCEPTION_CONTINUE_EXECUTION;
}

bool ports_permitted() {
    faulted = false;
    void* handler = AddVectoredExceptionHandler(1, on_fault);
    if (handler == nullptr) return false;
    unsigned char value = 0;
    __asm__ __volatile__("inb $0x61, %0" : "=a"(value));  // E4 61: two bytes, skipped on a fault
    (void)value;
    RemoveVectoredExceptionHandler(handler);
    return !faulted;
}

// The Microsoft Windows Network provider (SMB), which netc's connections go
// through; Wine has none (netc then answers 50).
bool wnet_answers() {
    char name[256];
    DWORD size = sizeof name;
    return WNetGetProviderNameA(WNNC_NET_LANMAN, name, &size) == NO_ERROR;
}

}  // namespace

Facts probe_machine() {
    Facts f;
    f.midi_out_devices = midiOutGetNumDevs();
    f.wave_out_devices = waveOutGetNumDevs();
    f.direct_ports = ports_permitted();
    f.wnet = wnet_answers();
    return f;
}

}  // namespace host
