// SDL2, as midi's synthesizer and the speaker's emulated timer load it (at
// run time, library_loader.h): its names, and whether an audio device opens
// here, the way both open theirs (header only; the includer has included
// SDL's header).
#pragma once

#include <cstring>

#include "alsa_quiet.h"
#include "library_loader.h"
#include "sdl_quiet.h"

namespace plugkit {

// SDL2's library, first found first.
inline constexpr const char* kSdl2Libraries[] = {"libSDL2-2.0.so.0", "libSDL2.so", nullptr};

#define PLUGKIT_SDL_PROBE_FUNCTIONS(X)                                    \
    X(SDL_WasInit) X(SDL_InitSubSystem) X(SDL_QuitSubSystem)              \
    X(SDL_OpenAudioDevice) X(SDL_CloseAudioDevice) X(SDL_GetAudioDeviceStatus) \
    X(SDL_LogGetOutputFunction) X(SDL_LogSetOutputFunction)
PLUGKIT_LIBRARY_API(SdlProbeApi, PLUGKIT_SDL_PROBE_FUNCTIONS)

// Why no SDL audio device opens here ("SDL2 is missing", "no sound
// device"), or nullptr when one does; it is closed again at once.
inline const char* sdl_audio_unavailable() {
    SdlProbeApi sdl;
    if (!sdl.load(open_first_library(kSdl2Libraries))) return "SDL2 is missing";
    QuietAlsa quiet_alsa;
    QuietSdlLog<SdlProbeApi> quiet_sdl(sdl);
    const bool ours = sdl.SDL_WasInit(SDL_INIT_AUDIO) == 0;
    if (sdl.SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return "no sound device";
    SDL_AudioSpec want;
    std::memset(&want, 0, sizeof want);
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    SDL_AudioSpec have;
    const SDL_AudioDeviceID device = sdl.SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device != 0) sdl.SDL_CloseAudioDevice(device);
    if (ours) sdl.SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return device != 0 ? nullptr : "no sound device";
}

// Whether SDL, as already loaded in this process (by a plug-in), plays on an
// audio device now; nothing is loaded or opened to tell. SDL numbers its
// devices from 2 (1 is its legacy device).
inline bool sdl_audio_playing() {
    SdlProbeApi sdl;
    if (!sdl.load(open_first_library(kSdl2Libraries, RTLD_LAZY | RTLD_NOLOAD))) return false;
    if (sdl.SDL_WasInit(SDL_INIT_AUDIO) == 0) return false;
    for (SDL_AudioDeviceID id = 1; id < 64; ++id) {
        if (sdl.SDL_GetAudioDeviceStatus(id) == SDL_AUDIO_PLAYING) return true;
    }
    return false;
}

}  // namespace plugkit
