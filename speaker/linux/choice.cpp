// The order in which the speaker's port layers are tried on Linux (the list
// in choices.h):
//   1. evdev    a kernel tone device (/dev/input/event* with SND_TONE)
//   2. console  KIOCSOUND on the console, only if such a device exists
//   3. ports    the timer's I/O ports through ioperm (x86, root)
//   4. emulated the 8254 model heard through SDL2 audio; silent without a
//               sound device, and always available
// The kernel's own driver comes first: where it exists it owns the speaker,
// and programming the ports beside it would race with it.
//
// Only when PLUGKIT_SPEAKER names it: wav:FILE, the 8254 model rendered into
// a WAV file (linux/emulated_wav.cpp).
#include "backends.h"
#include "choices.h"

namespace speaker {
namespace {

const PortLayer* open_evdev(const char*) { return open_evdev_tone(); }
const PortLayer* open_console(const char*) { return open_console_tone(); }
const PortLayer* open_ports(const char*) { return open_ioperm_ports(); }
const PortLayer* open_wav(const char* file) { return open_emulated_wav(file); }
const PortLayer* open_emulated(const char*) { return open_emulated_sdl(); }

#define SPEAKER_CHOICE_ROW(id, automatic, takes_file, real_time, usage) \
    {#id, automatic, takes_file, open_##id},
const Candidate kOrder[] = {SPEAKER_CHOICE_LIST(SPEAKER_CHOICE_ROW)};
#undef SPEAKER_CHOICE_ROW

}  // namespace

const Candidate* platform_order(std::size_t* count) {
    *count = sizeof kOrder / sizeof kOrder[0];
    return kOrder;
}

}  // namespace speaker
