// MIDI output through an embedded synthesizer: FluidSynth renders the
// messages with a General MIDI soundfont, and either SDL2 plays the result
// (the "synth" backend) or it goes straight into a WAV file (the "wav"
// backend: no sound device, no SDL, as fast as FluidSynth renders).
//
// The WAV file's first sample is the run's time origin
// (notes::clock_origin_ns: plughost's start), so the silence before OPEN is
// kept and the file lines up with the other files of the run. At CLOSE (or
// unload) the notes still sounding are released and the synthesizer is
// rendered on until it falls silent (below -60 dBFS, and below 1 % of the
// file's peak) or for 3 s at most, so the file ends with the release and the
// reverb rather than a click; this costs no waiting, in real time or under
// --fast. A write the file cannot take (a full disk) makes the message,
// reset or close answer kResultWriteFailed; the file keeps every whole frame
// written before it (wav_writer.h).
//
// The libraries are loaded when the output is opened, not when the plug-in
// is loaded: loading stays cheap, and the plug-in loads (and works with the
// ALSA sequencer or without a device) where they are not installed. Once
// loaded they stay loaded for the life of the process.
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <fluidsynth.h>
#include <malloc.h>
#include <unistd.h>

#include <cstring>

#include "alsa_quiet.h"
#include "backends.h"
#include "choices.h"
#include "library_loader.h"
#include "notation.h"
#include "sdl_audio.h"
#include "synth_needs.h"
#include "wav_writer.h"

namespace midi {

namespace {

// ---- the library functions we use -------------------------------------------

#define MIDI_FLUID_FUNCTIONS(X)                                                       \
    X(new_fluid_settings) X(delete_fluid_settings) X(fluid_settings_setnum)            \
    X(fluid_settings_setint) X(new_fluid_synth) X(delete_fluid_synth)                  \
    X(fluid_synth_sfload) X(fluid_synth_noteon) X(fluid_synth_noteoff) X(fluid_synth_cc) \
    X(fluid_synth_program_change) X(fluid_synth_pitch_bend) X(fluid_synth_channel_pressure) \
    X(fluid_synth_key_pressure) X(fluid_synth_all_sounds_off) X(fluid_synth_system_reset) \
    X(fluid_synth_write_float) X(fluid_synth_write_s16) X(fluid_set_log_function)
#define MIDI_SDL_FUNCTIONS(X)                                                         \
    X(SDL_InitSubSystem) X(SDL_QuitSubSystem) X(SDL_WasInit) X(SDL_Quit)              \
    X(SDL_OpenAudioDevice) X(SDL_PauseAudioDevice) X(SDL_CloseAudioDevice)            \
    X(SDL_LogGetOutputFunction) X(SDL_LogSetOutputFunction)

PLUGKIT_LIBRARY_API(FluidApi, MIDI_FLUID_FUNCTIONS)
PLUGKIT_LIBRARY_API(SdlApi, MIDI_SDL_FUNCTIONS)

FluidApi fluid;
SdlApi sdl;
bool fluid_loaded = false;
bool sdl_loaded = false;
// GLib's log, which the soundfont loader (libinstpatch) reports through; found
// through FluidSynth when it links GLib, else null.
using GlogSetHandler = unsigned (*)(const char*, int, void (*)(const char*, int, const char*, void*),
                                    void*);
using GlogRemoveHandler = void (*)(const char*, unsigned);
GlogSetHandler glog_set_handler = nullptr;
GlogRemoveHandler glog_remove_handler = nullptr;

bool load_fluid() {
    if (fluid_loaded) return true;
    void* lib = plugkit::open_first_library(kFluidSynthLibraries);
    fluid_loaded = lib != nullptr && fluid.load(lib);
    if (!fluid_loaded || !plugkit::find_function(lib, "g_log_set_handler", &glog_set_handler) ||
        !plugkit::find_function(lib, "g_log_remove_handler", &glog_remove_handler)) {
        glog_set_handler = nullptr;
    }
    // FluidSynth built with libinstpatch starts that library in every
    // new_fluid_synth and closes it in every delete_fluid_synth; each start
    // from nothing registers its types' properties again and leaks them
    // (about 3 KB of heap an OPEN and CLOSE). One reference of our own, kept for the
    // life of the process like the library itself, makes the later starts
    // and closes mere counts.
    void (*instpatch_init)() = nullptr;
    if (fluid_loaded && plugkit::find_function(lib, "ipatch_init", &instpatch_init)) instpatch_init();
    return fluid_loaded;
}

bool load_sdl() {
    if (sdl_loaded) return true;
    void* lib = plugkit::open_first_library(plugkit::kSdl2Libraries);
    sdl_loaded = lib != nullptr && sdl.load(lib);
    return sdl_loaded;
}

// ---- staying quiet ------------------------------------------------------------------
// A plug-in writes nothing to the host's standard error. SDL's log (its disk
// driver, for one, announces itself as critical) and GLib's default log (the
// soundfont loader's failed assertions on a file that is no soundfont) go
// nowhere while we call into them; the handlers are back before we return.

void drop_glib_message(const char*, int, const char*, void*) {}

class QuietGlib {
public:
    QuietGlib() {
        // Every level, and the flags that mark fatal and recursive messages.
        if (glog_set_handler != nullptr) id_ = glog_set_handler(nullptr, 0xFF, drop_glib_message, nullptr);
    }
    ~QuietGlib() {
        if (id_ != 0) glog_remove_handler(nullptr, id_);
    }
    QuietGlib(const QuietGlib&) = delete;
    QuietGlib& operator=(const QuietGlib&) = delete;

private:
    unsigned id_ = 0;
};

// ---- the device -------------------------------------------------------------------

struct Device {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    SDL_AudioDeviceID audio = 0;
    bool sdl_was_ours = false;  // nobody else in the process had SDL running
    bool sdl_started = false;
    // The WAV backend: the file, and the clock time its first sample stands for.
    plugkit::WavWriter* wav = nullptr;
    int64_t origin_ns = 0;
};

Device device;
constinit plugkit::WavWriter wav_file;
// The WAV file last closed: an OPEN of the same file after a CLOSE goes on
// with it (the time between is silence, or the release of what sounded at
// CLOSE, which what comes next is mixed into).
char closed_path[4096] = {};
char open_path[4096] = {};

// FluidSynth's default gain (0.2) is meant for mixing many voices; a single
// note at that level is very quiet.
constexpr double kGain = 1.0;
constexpr int kSampleRate = 44100;
constexpr Uint16 kBufferFrames = 512;  // about 12 ms

// Runs on SDL's audio thread. FluidSynth's API is thread-safe by default, so
// messages may arrive meanwhile from the host's thread.
void render(void*, Uint8* stream, int len) {
    if (device.synth == nullptr) {
        std::memset(stream, 0, static_cast<std::size_t>(len));
        return;
    }
    const int frames = len / static_cast<int>(2 * sizeof(float));
    fluid.fluid_synth_write_float(device.synth, frames, stream, 0, 2, stream, 1, 2);
}

// The WAV backend: renders the synthesizer into the file up to the notes'
// clock, so that what happens next is heard at the time it happens. False
// when the file could not take it.
bool render_to_now() {
    if (device.wav == nullptr || device.synth == nullptr) return true;
    if (device.wav->failed()) return false;
    const int64_t elapsed = notes::clock_now_ns() - device.origin_ns;
    if (elapsed <= 0) return true;
    // Whole seconds apart, so that nothing overflows.
    const auto due = static_cast<uint64_t>(elapsed / 1000000000 * kSampleRate +
                                           elapsed % 1000000000 * kSampleRate / 1000000000);
    int16_t buffer[2 * 1024];
    while (device.wav->position() < due) {
        const uint64_t left = due - device.wav->position();
        const int frames = left > 1024 ? 1024 : static_cast<int>(left);
        fluid.fluid_synth_write_s16(device.synth, frames, buffer, 0, 2, buffer, 1, 2);
        if (!device.wav->write(buffer, static_cast<std::size_t>(frames))) return false;
    }
    return true;
}

// The longest release rendered after CLOSE, and the fade that ends it when
// the sound has not died away by then (a note held by a sustaining
// instrument): the last 10 ms are then below 0.1 % of their level.
constexpr int kMaxReleaseFrames = 3 * kSampleRate;
constexpr int kFadeFrames = kSampleRate / 10;
// Silent: below -60 dBFS.
constexpr int kSilentLevel = 33;

// The WAV backend at CLOSE or unload, once the file is up to the present:
// every note is released (All Notes Off: each note goes into its release, as
// its Note Off would) and the synthesizer is rendered on until one whole
// block is below -60 dBFS and below 1 % of the file's peak, or for 3 s with
// a fade at the end. The position then goes back to the present, so that the
// file's time stays the clock's: an OPEN of the same file before the release
// has died away mixes what it plays into it. False when the file could not
// take it.
bool render_release() {
    plugkit::WavWriter& wav = *device.wav;
    if (wav.failed()) return false;
    const uint64_t now = wav.position();
    for (int channel = 0; channel < 16; ++channel) fluid.fluid_synth_cc(device.synth, channel, 123, 0);
    const uint32_t one_percent = wav.peak() / 100;
    // FluidSynth's output dithers by a step: the floor of silence.
    const int32_t silent = static_cast<int32_t>(
        one_percent < kSilentLevel ? (one_percent > 2 ? one_percent : 2) : kSilentLevel);
    int16_t buffer[2 * 1024];
    int done = 0;
    bool written = true;
    while (done < kMaxReleaseFrames) {
        const int frames = kMaxReleaseFrames - done > 1024 ? 1024 : kMaxReleaseFrames - done;
        fluid.fluid_synth_write_s16(device.synth, frames, buffer, 0, 2, buffer, 1, 2);
        int32_t loudest = 0;
        for (int i = 0; i < frames; ++i) {
            const int left = kMaxReleaseFrames - (done + i);  // frames to the end, this one included
            for (int c = 0; c < 2; ++c) {
                int32_t v = buffer[2 * i + c];
                if (left <= kFadeFrames) {
                    // (left / fade)^3: from 1 down to nothing at the end.
                    const double g = static_cast<double>(left) / kFadeFrames;
                    v = static_cast<int32_t>(v * g * g * g);
                    buffer[2 * i + c] = static_cast<int16_t>(v);
                }
                if (v < 0) v = -v;
                if (v > loudest) loudest = v;
            }
        }
        if (!wav.write(buffer, static_cast<std::size_t>(frames))) {
            written = false;
            break;
        }
        done += frames;
        if (loudest < silent) break;
    }
    wav.set_position(now);
    return written;
}

void release() {
    if (device.audio != 0) sdl.SDL_CloseAudioDevice(device.audio);  // stops the audio thread
    if (device.sdl_started) {
        sdl.SDL_QuitSubSystem(SDL_INIT_AUDIO);
        if (device.sdl_was_ours) sdl.SDL_Quit();
    }
    const bool had_synth = device.synth != nullptr;
    if (device.synth != nullptr) fluid.delete_fluid_synth(device.synth);
    if (device.settings != nullptr) fluid.delete_fluid_settings(device.settings);
    // The soundfont's megabytes are free now, but the C library keeps most
    // of them in its heap, where what the next OPEN leaves about decides how
    // much stays resident. Hand them back, so that a script that opens and
    // closes the output all day keeps a steady size.
    if (had_synth) malloc_trim(0);
    if (device.wav != nullptr) {
        device.wav->close();
        std::memcpy(closed_path, open_path, sizeof closed_path);
    }
    device = Device{};
}

// The synthesizer at `rate` with `soundfont`: 0, or the result to answer
// (everything released).
uint32_t start_synth(const char* soundfont, double rate) {
    device.settings = fluid.new_fluid_settings();
    if (device.settings == nullptr) {
        release();
        return kResultNoMemory;
    }
    fluid.fluid_settings_setnum(device.settings, "synth.sample-rate", rate);
    fluid.fluid_settings_setnum(device.settings, "synth.gain", kGain);
    device.synth = fluid.new_fluid_synth(device.settings);
    if (device.synth == nullptr) {
        release();
        return kResultNoMemory;
    }
    QuietGlib quiet_glib;
    if (fluid.fluid_synth_sfload(device.synth, soundfont, 1) == FLUID_FAILED) {
        release();
        return kResultInvalidSetup;
    }
    return kResultOk;
}

void quiet_fluid() {
    for (int level = 0; level < LAST_LOG_LEVEL; ++level) {
        fluid.fluid_set_log_function(level, nullptr, nullptr);
    }
}

uint32_t open_sdl(const char* wanted_soundfont, Handle* handle) {
    if (device.synth != nullptr) return kResultAllocated;
    const char* soundfont = wanted_soundfont != nullptr ? wanted_soundfont : default_soundfont();
    if (soundfont == nullptr) return kResultNoDevice;
    if (access(soundfont, R_OK) != 0) return kResultInvalidSetup;
    if (!load_fluid() || !load_sdl()) return kResultNoDevice;
    quiet_fluid();

    // SDL probes the sound servers and ALSA devices; keep ALSA's messages
    // about missing cards off the host's stderr.
    plugkit::QuietAlsa quiet_errors;
    plugkit::QuietSdlLog quiet_sdl(sdl);
    device.sdl_was_ours = sdl.SDL_WasInit(SDL_INIT_EVERYTHING) == 0;
    if (sdl.SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        device = Device{};
        return kResultNoDevice;
    }
    device.sdl_started = true;

    // The synth is made for the rate the device gives, so the device is
    // opened first, paused; it starts playing once the synth is ready.
    SDL_AudioSpec want{};
    SDL_AudioSpec have{};
    want.freq = kSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = kBufferFrames;
    want.callback = render;
    device.audio = sdl.SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device.audio == 0) {
        release();
        return kResultNoDevice;
    }
    if (const uint32_t result = start_synth(soundfont, have.freq); result != kResultOk) return result;
    sdl.SDL_PauseAudioDevice(device.audio, 0);
    *handle = reinterpret_cast<Handle>(&device);
    return kResultOk;
}

uint32_t open_file(const char* path, Handle* handle) {
    if (device.synth != nullptr) return kResultAllocated;
    if (path == nullptr || path[0] == 0) return kResultInvalidSetup;
    const char* soundfont = default_soundfont();
    if (soundfont == nullptr || !load_fluid()) return kResultNoDevice;
    quiet_fluid();
    const bool resumed = closed_path[0] != 0 && std::strcmp(path, closed_path) == 0 &&
                         wav_file.resume(path);
    closed_path[0] = 0;
    if (!resumed && !wav_file.open(path, kSampleRate, 2)) return kResultInvalidSetup;
    open_path[0] = 0;
    if (std::strlen(path) < sizeof open_path) std::memcpy(open_path, path, std::strlen(path) + 1);
    device.wav = &wav_file;
    if (const uint32_t result = start_synth(soundfont, kSampleRate); result != kResultOk) {
        return result;
    }
    device.origin_ns = notes::clock_origin_ns();
    *handle = reinterpret_cast<Handle>(&device);
    return kResultOk;
}

bool is_device(Handle handle) {
    return handle == reinterpret_cast<Handle>(&device) && device.synth != nullptr;
}

uint32_t short_msg(Handle handle, uint32_t message) {
    if (!is_device(handle)) return kResultError;
    const bool rendered = render_to_now();
    const int status = static_cast<int>(message & 0xF0);
    const int channel = static_cast<int>(message & 0x0F);
    const int data1 = static_cast<int>(message >> 8 & 0x7F);
    const int data2 = static_cast<int>(message >> 16 & 0x7F);
    fluid_synth_t* synth = device.synth;
    switch (status) {
        case 0x80: fluid.fluid_synth_noteoff(synth, channel, data1); break;
        case 0x90: fluid.fluid_synth_noteon(synth, channel, data1, data2); break;  // 0: note off
        case 0xA0: fluid.fluid_synth_key_pressure(synth, channel, data1, data2); break;
        case 0xB0: fluid.fluid_synth_cc(synth, channel, data1, data2); break;
        case 0xC0: fluid.fluid_synth_program_change(synth, channel, data1); break;
        case 0xD0: fluid.fluid_synth_channel_pressure(synth, channel, data1); break;
        case 0xE0: fluid.fluid_synth_pitch_bend(synth, channel, data1 | data2 << 7); break;
        default: break;  // system messages: nothing to render
    }
    return rendered ? kResultOk : kResultWriteFailed;
}

uint32_t reset(Handle handle) {
    if (!is_device(handle)) return kResultError;
    const bool rendered = render_to_now();
    // All sound off on every channel, then the controllers back to their
    // defaults, as the reset of a MIDI device does.
    fluid.fluid_synth_all_sounds_off(device.synth, -1);
    for (int channel = 0; channel < 16; ++channel) fluid.fluid_synth_cc(device.synth, channel, 121, 0);
    return rendered ? kResultOk : kResultWriteFailed;
}

uint32_t close(Handle handle) {
    if (!is_device(handle)) return kResultError;
    bool written = render_to_now();
    if (device.wav != nullptr && written) written = render_release();
    release();
    return written ? kResultOk : kResultWriteFailed;
}

const Output kOutput = {[](Handle* handle, uintptr_t) { return open_sdl(nullptr, handle); },
                        short_msg, reset, close};
const Output kWavOutput = {[](Handle* handle, uintptr_t) { return open_file(nullptr, handle); },
                           short_msg, reset, close};

}  // namespace

uint32_t open_synth(const char* soundfont, Handle* handle, uintptr_t) {
    return open_sdl(soundfont, handle);
}
const Output& synth_output() { return kOutput; }

uint32_t open_wav(const char* path, Handle* handle, uintptr_t) { return open_file(path, handle); }
const Output& wav_output() { return kWavOutput; }

}  // namespace midi
