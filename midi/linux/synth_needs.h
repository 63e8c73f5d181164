// What the embedded synthesizer (linux/synth.cpp) needs, for it and for
// plughost's doctor (linux/doctor.cpp) alike: FluidSynth's library and a
// soundfont (header only).
#pragma once

#include <unistd.h>

#include "choices.h"
#include "library_loader.h"

namespace midi {

inline constexpr const char* kFluidSynthLibraries[] = {"libfluidsynth.so.3", "libfluidsynth.so",
                                                       nullptr};

// The default soundfont: the first of kDefaultSoundfonts that can be read.
inline const char* default_soundfont() {
    for (const char* candidate : kDefaultSoundfonts) {
        if (access(candidate, R_OK) == 0) return candidate;
    }
    return nullptr;
}

// What the synthesizer lacks to render ("FluidSynth is missing", "no
// soundfont"), or nullptr.
inline const char* synth_unavailable() {
    if (plugkit::open_first_library(kFluidSynthLibraries) == nullptr) return "FluidSynth is missing";
    if (default_soundfont() == nullptr) return "no soundfont";
    return nullptr;
}

}  // namespace midi
