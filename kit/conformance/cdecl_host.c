/* A 32-bit Windows host of its own that proves the plug-in exports use the C
 * calling convention: each export is called the way a C caller does it
 * (arguments pushed right to left, the caller removes them afterwards), and
 * the stack pointer must be exactly where it was before, with the registers
 * a callee must keep (ebx, esi, edi, ebp) unchanged. A callee that removed
 * its own arguments (stdcall) leaves the stack 4 bytes per argument higher.
 *
 *   cdecl_host.exe DLL...     exit 0: every call left the stack intact
 */
#include <windows.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

struct call_result {
    uint32_t value;  /* eax */
    int32_t drift;   /* stack pointer after the caller's clean-up minus before */
    int kept;        /* ebx, esi and ebp came back unchanged */
};

static struct call_result call_c(void* fn, const uint32_t* args, uint32_t count) {
    struct call_result r;
    uint32_t n = count, drift, value;
    void* target = fn;
    const uint32_t* list = args;
    uint32_t ebp_before, ebp_after;
    __asm__ volatile("movl %%ebp, %0" : "=r"(ebp_before));
    __asm__ volatile(
        "movl %%esp, %%edi\n\t"
        "movl %%ebx, %%ecx\n\t"
        "1:\n\t"
        "jecxz 2f\n\t"
        "pushl -4(%%edx,%%ecx,4)\n\t"
        "decl %%ecx\n\t"
        "jmp 1b\n\t"
        "2:\n\t"
        "call *%%esi\n\t"
        "leal (%%esp,%%ebx,4), %%ecx\n\t"
        "subl %%edi, %%ecx\n\t"
        "movl %%edi, %%esp\n\t"
        : "=a"(value), "=c"(drift), "+b"(n), "+S"(target), "+d"(list)
        :
        : "edi", "memory", "cc");
    __asm__ volatile("movl %%ebp, %0" : "=r"(ebp_after));
    r.value = value;
    r.drift = (int32_t)drift;
    r.kept = n == count && target == fn && ebp_before == ebp_after;
    return r;
}

/* The harness's own proof that it sees a callee that removes its arguments. */
static int32_t __attribute__((stdcall, noinline)) removes_its_argument(int32_t x) { return x + 1; }
static int32_t __attribute__((cdecl, noinline)) leaves_its_argument(int32_t x) { return x + 1; }

static int failures = 0;

static void check(const char* dll, const char* name, struct call_result r) {
    const int ok = r.drift == 0 && r.kept;
    printf("%s %s: stack moved by %ld, registers %s, answer 0x%08lx\n", dll, name, (long)r.drift,
           r.kept ? "kept" : "CHANGED", (unsigned long)r.value);
    if (!ok) failures++;
}

int main(int argc, char** argv) {
    uint32_t one = 41;
    struct call_result s = call_c((void*)removes_its_argument, &one, 1);
    struct call_result c = call_c((void*)leaves_its_argument, &one, 1);
    if (s.drift != 4 || c.drift != 0 || c.value != 42) {
        printf("the harness does not tell the conventions apart (stdcall %ld, cdecl %ld)\n",
               (long)s.drift, (long)c.drift);
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        const char* dll = argv[i];
        HMODULE module = LoadLibraryA(dll);
        if (module == NULL) {
            printf("%s: does not load (error %lu)\n", dll, (unsigned long)GetLastError());
            failures++;
            continue;
        }
        void* init = (void*)GetProcAddress(module, "Init");
        void* stat = (void*)GetProcAddress(module, "StatProc");
        void* func = (void*)GetProcAddress(module, "FuncProc");
        void* command = (void*)GetProcAddress(module, "CommandProc");
        if (!init || !stat || !func || !command) {
            printf("%s: an export is missing\n", dll);
            failures++;
            FreeLibrary(module);
            continue;
        }
        int32_t fields = 0, block_size = 0;
        uint32_t init_args[5] = {0, 0, 0, (uint32_t)(uintptr_t)&fields, (uint32_t)(uintptr_t)&block_size};
        check(dll, "Init", call_c(init, init_args, 5));
        if (block_size <= 0 || block_size > 65536) {
            printf("%s: Init gave block size %ld\n", dll, (long)block_size);
            failures++;
            FreeLibrary(module);
            continue;
        }
        /* A block whose command word is blank: every plug-in answers it
         * without touching a device. */
        char* block = (char*)calloc(1, (size_t)block_size);
        uint32_t block_arg = (uint32_t)(uintptr_t)block;
        check(dll, "CommandProc", call_c(command, &block_arg, 1));
        check(dll, "StatProc", call_c(stat, NULL, 0));
        memset(block, 0, (size_t)block_size);
        check(dll, "FuncProc", call_c(func, &block_arg, 1));
        check(dll, "StatProc", call_c(stat, NULL, 0));
        free(block);
        FreeLibrary(module);
    }
    if (failures)
        printf("%d call(s) did not keep the stack\n", failures);
    else
        printf("every call kept the stack\n");
    return failures ? 1 : 0;
}
