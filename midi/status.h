// The midi plug-in's own status codes: X(name, code, meaning).
#pragma once

#define MIDI_STATUS_LIST(X)                                       \
    X(kNoDevice, 33, "no MIDI output device")                     \
    X(kDeviceInUse, 34, "the MIDI output device is already in use") \
    X(kNoMemory, 35, "not enough memory for the MIDI output")     \
    X(kRefused, 36, "the MIDI output refused the request")
