// The midi plug-in's own status codes: X(name, code, meaning, kind), kind
// setup when the machine's setup is the cause (plughost's doctor explains
// it), script otherwise.
#pragma once

#define MIDI_STATUS_LIST(X)                                              \
    X(kNoDevice, 33, "no MIDI output device", setup)                     \
    X(kDeviceInUse, 34, "the MIDI output device is already in use", setup) \
    X(kNoMemory, 35, "not enough memory for the MIDI output", script)    \
    X(kRefused, 36, "the MIDI output refused the request", setup)
