// Keeps libasound from printing its error messages while an object of this
// class lives: a plug-in writes no messages of its own, and a missing device
// is an ordinary answer. The handler in use before comes back afterwards.
//
// libasound is reached through the loader, so that a plug-in that does not
// link it (speaker, whose SDL2 loads it) silences the same copy that the
// library it calls will use: it is loaded here if it is not yet, with
// RTLD_GLOBAL, and stays loaded.
#pragma once

#include <cstring>

#include "library_loader.h"

namespace plugkit {

class QuietAlsa {
public:
    QuietAlsa() {
        static const char* const kNames[] = {"libasound.so.2", nullptr};
        void* lib = open_first_library(kNames, RTLD_NOW | RTLD_GLOBAL);
        if (lib == nullptr || !find_function(lib, "snd_lib_error_set_handler", &set_)) return;
        // snd_lib_error holds the handler in use.
        if (void* current = dlsym(lib, "snd_lib_error")) {
            std::memcpy(&previous_, current, sizeof previous_);
        }
        set_(silent);
    }
    ~QuietAlsa() {
        if (set_ != nullptr) set_(previous_);
    }
    QuietAlsa(const QuietAlsa&) = delete;
    QuietAlsa& operator=(const QuietAlsa&) = delete;

private:
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    static void silent(const char*, int, const char*, int, const char*, ...) {}
    int (*set_)(Handler) = nullptr;
    Handler previous_ = nullptr;
};

}  // namespace plugkit
