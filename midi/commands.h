// The midi plug-in's command handler: device handling, channel, instrument
// and velocity, and the voice that the note notation drives.
#pragma once

#include <cstdint>

#include "output.h"

namespace midi {

struct Settings {
    uint8_t channel = 0;
    uint8_t velocity = 127;
    uint8_t instrument = 0;
    bool open = false;
    Handle handle = 0;  // meaningful only while open
};

// Bytes of every parameter block.
constexpr int32_t kBlockSize = 512;
// Most fields a call reads, command word included.
constexpr int32_t kFieldCount = 2;

// Plug-in hooks. startup notes the load, which the file backends count
// from where the host offers no clock (notes::clock_origin_ns); Windows has
// no file backend, and no start-up step (the DLL stays small).
#if defined(_WIN32)
constexpr void (*startup)() = nullptr;
#else
void startup();
#endif
void command(char* word);
void unload();

// ---- for tests, benchmarks and fuzz targets --------------------------------
const Settings& settings();
// Settings back to their values at load; the output back to system_output();
// the notes' clock back to the monotonic clock.
void reset_for_tests();
// The output the handler uses from now on (nullptr: system_output()).
void use_output(const Output* output);
// The clock of every wait: notes::use_clock (notation.h).

}  // namespace midi
