// Loading a library at run time and finding its functions, the one way the
// Linux plug-ins do it (header only: compiled into each plug-in that needs
// it). A library the plug-in loads itself is opened from the first of a list
// of names that loads, with RTLD_NOW | RTLD_LOCAL, and is never closed: the
// libraries loaded this way (FluidSynth, SDL2) keep state of their own
// (threads, audio devices) for the life of the process, so they stay loaded
// whatever happens to the plug-in.
#pragma once

#include <dlfcn.h>

#include <cstring>

namespace plugkit {

// The first library of `names` (a nullptr-ended list) that loads, or nullptr.
inline void* open_first_library(const char* const* names, int mode = RTLD_NOW | RTLD_LOCAL) {
    for (; *names != nullptr; ++names) {
        if (void* lib = dlopen(*names, mode)) return lib;
    }
    return nullptr;
}

// Stores the function `name` of `lib` in *out: false (and *out untouched)
// when the library has no such symbol.
template <typename F>
bool find_function(void* lib, const char* name, F* out) {
    void* symbol = dlsym(lib, name);
    if (symbol == nullptr) return false;
    std::memcpy(out, &symbol, sizeof symbol);
    return true;
}

}  // namespace plugkit
