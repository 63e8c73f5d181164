// A machine without one library, for a test: preloaded (LD_PRELOAD), this
// makes dlopen fail for every name that holds PLUGKIT_TEST_HIDE_LIBRARY, as
// if that library were not installed; every other name opens as usual.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

extern "C" void* dlopen(const char* file, int mode) {
    using Open = void* (*)(const char*, int);
    static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"));
    const char* hidden = std::getenv("PLUGKIT_TEST_HIDE_LIBRARY");
    if (file != nullptr && hidden != nullptr && hidden[0] != 0 &&
        std::strstr(file, hidden) != nullptr) {
        return nullptr;
    }
    return real(file, mode);
}
