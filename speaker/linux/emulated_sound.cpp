// The emulated 8254 and port 0x61 on Linux, heard through SDL2 audio.
//
// SDL2 is loaded when this layer is first chosen (dlopen), so the plug-in
// loads and works without it. Without SDL2 or without a sound device the
// model runs on the wall clock, silent, and every command behaves the same.
// SDL_AUDIODRIVER picks SDL's driver as usual (e.g. "disk" writes the sound
// to the file SDL_DISKAUDIOFILE names).
#include <dlfcn.h>
#include <pthread.h>

#include <cstring>

#include "alsa_quiet.h"
#include "backends.h"
#include "emulated.h"
#include "library_loader.h"
#include "timing.h"

#if defined(SPEAKER_HAVE_SDL)
#include <SDL.h>

#include "sdl_audio.h"
#endif

namespace speaker {
namespace {

// Built at compile time: loading the library runs none of its code.
constinit EmulatedSpeaker model;
// Serialises the command thread's port accesses and SDL's audio thread.
pthread_mutex_t model_lock = PTHREAD_MUTEX_INITIALIZER;

class Locked {
public:
    Locked() { pthread_mutex_lock(&model_lock); }
    ~Locked() { pthread_mutex_unlock(&model_lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

#if defined(SPEAKER_HAVE_SDL)
#define SPEAKER_SDL_FUNCTIONS(X)                                        \
    X(SDL_InitSubSystem) X(SDL_QuitSubSystem) X(SDL_OpenAudioDevice)    \
    X(SDL_PauseAudioDevice) X(SDL_CloseAudioDevice)                     \
    X(SDL_LogGetOutputFunction) X(SDL_LogSetOutputFunction)
PLUGKIT_LIBRARY_API(SdlApi, SPEAKER_SDL_FUNCTIONS)

SdlApi sdl;
bool sdl_loaded = false;
SDL_AudioDeviceID device = 0;
uint32_t device_rate = EmulatedSpeaker::kSampleRate;

bool load_sdl() {
    if (sdl_loaded) return true;
    // Stays loaded once loaded: SDL keeps state of its own.
    void* lib = plugkit::open_first_library(plugkit::kSdl2Libraries);
    sdl_loaded = lib != nullptr && sdl.load(lib);
    return sdl_loaded;
}

void fill(void*, Uint8* stream, int bytes) {
    Locked locked;
    model.render(reinterpret_cast<int16_t*>(stream), static_cast<std::size_t>(bytes) / 2,
                 device_rate);
}

// SDL probes ALSA, whose library prints its complaints about a missing card
// on stderr. A plug-in prints nothing, so they are silenced while SDL opens
// the device (alsa_quiet.h), and the handler is back before any of our code
// could be unloaded.

// SDL's own log goes nowhere while it opens the device too (sdl_quiet.h).

void open_sound() {
    if (device != 0 || !load_sdl()) return;
    plugkit::QuietAlsa quiet;
    plugkit::QuietSdlLog quiet_sdl(sdl);
    if (sdl.SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    SDL_AudioSpec want;
    std::memset(&want, 0, sizeof want);
    want.freq = static_cast<int>(EmulatedSpeaker::kSampleRate);
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;  // about 11 ms: how late a port write is heard
    want.callback = fill;
    SDL_AudioSpec have;
    // No changes allowed: SDL converts to what the device takes.
    device = sdl.SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        sdl.SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    {
        Locked locked;
        device_rate = static_cast<uint32_t>(have.freq);
        model.stream_started();
    }
    sdl.SDL_PauseAudioDevice(device, 0);
}

void close_sound() {
    if (device == 0) return;
    sdl.SDL_CloseAudioDevice(device);  // waits for the audio thread
    device = 0;
    sdl.SDL_QuitSubSystem(SDL_INIT_AUDIO);
    Locked locked;
    model.stream_stopped(timing::now_ns());
}
#else
void open_sound() {}
void close_sound() {}
#endif

uint8_t in(uint16_t port) {
    Locked locked;
    return model.read(port, timing::now_ns());
}

void out(uint16_t port, uint8_t value) {
    Locked locked;
    model.write(port, value, timing::now_ns());
}

bool opened = false;

void close_layer() {
    close_sound();
    opened = false;
}

const PortLayer kLayer = {"emulated", in, out, nullptr, close_layer};

}  // namespace

const PortLayer* open_emulated_sdl() {
    if (!opened) {
        opened = true;
        open_sound();
    }
    return &kLayer;
}

bool emulated_sound_heard() {
#if defined(SPEAKER_HAVE_SDL)
    return device != 0;
#else
    return false;
#endif
}

}  // namespace speaker
