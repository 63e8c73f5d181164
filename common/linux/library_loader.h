// Loading a library at run time and finding its functions, the one way the
// Linux plug-ins do it (header only: compiled into each plug-in that needs
// it). A library the plug-in loads itself is opened from the first of a list
// of names that loads, with RTLD_NOW | RTLD_LOCAL, and is never closed: the
// libraries loaded this way (FluidSynth, SDL2, the metafile libraries) keep state of their own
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

// A library's functions as one table, from an X-list of their names:
//
//   #define SDL_AUDIO_FUNCTIONS(X) X(SDL_InitSubSystem) X(SDL_QuitSubSystem)
//   PLUGKIT_LIBRARY_API(SdlAudio, SDL_AUDIO_FUNCTIONS)
//
// declares `struct SdlAudio` with one member per function, typed from the
// library's own header, and `bool load(void* lib)`, which finds them all; it
// changes nothing and answers false when one is missing, or when there is no
// library (nullptr, as open_first_library gives it).
#define PLUGKIT_API_MEMBER(name) decltype(&::name) name = nullptr;
#define PLUGKIT_API_FIND(name) \
    if (!::plugkit::find_function(lib, #name, &found.name)) return false;
#define PLUGKIT_LIBRARY_API(Type, LIST)  \
    struct Type {                        \
        LIST(PLUGKIT_API_MEMBER)         \
        bool load(void* lib) {           \
            if (lib == nullptr) return false;\
            Type found;                  \
            LIST(PLUGKIT_API_FIND)       \
            *this = found;               \
            return true;                 \
        }                                \
    };

}  // namespace plugkit
