// The port layers of each platform, one file each. Every open function
// answers its layer when it can serve here and now, or nullptr; none of them
// fails in any other way.
#pragma once

#include "ports.h"

namespace speaker {

#if defined(_WIN32)
// win32/ports_direct.cpp: in/out instructions, where the system lets this
// process execute them (probed under a vectored exception handler).
// Neither takes an argument (the one of the choice is ignored).
const PortLayer* open_direct_ports(const char* = nullptr);
// win32/emulated_sound.cpp: the emulated 8254 heard through winmm waveOut.
const PortLayer* open_emulated_waveout(const char* = nullptr);
#else
// linux/tone_evdev.cpp: an input device with SND_TONE (/dev/input/event*).
const PortLayer* open_evdev_tone();
// True when some input device offers SND_TONE, whether or not this process
// may open it (read from sysfs).
bool tone_device_exists();
// linux/tone_console.cpp: the console's KIOCSOUND.
const PortLayer* open_console_tone();
// linux/ports_direct.cpp: x86 I/O ports through ioperm.
const PortLayer* open_ioperm_ports();
// linux/emulated_sound.cpp: the emulated 8254 heard through SDL2 audio.
const PortLayer* open_emulated_sdl();
// True while the layer open_emulated_sdl answered has a sound device (SDL2
// loaded and an audio device open): false means it runs, but silent.
bool emulated_sound_heard();
// linux/emulated_wav.cpp: the emulated 8254 rendered into the WAV file
// `path`; when the file cannot be written, a layer whose every port access
// reports status 33.
const PortLayer* open_emulated_wav(const char* path);
#endif

}  // namespace speaker
