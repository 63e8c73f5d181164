// The values of PLUGKIT_SPEAKER on Linux: the one list of the speaker's
// port layers, in the order the automatic choice tries them. The plug-in
// builds its order from it (linux/choice.cpp), and its description
// (description.h) from it too, which is what plughost reads (its help,
// hints, --fast and the doctor).
//
// X(id, automatic, takes_file, real_time, usage)
//   automatic  tried, in this order, when PLUGKIT_SPEAKER is unset or "auto"
//   takes_file "id:FILE" names a file the layer writes
//   real_time  the layer sounds as the commands come
#pragma once

#define SPEAKER_CHOICE_LIST(X)                          \
    X(evdev, true, false, true, "evdev")                \
    X(console, true, false, true, "console")            \
    X(ports, true, false, true, "ports")                \
    X(wav, false, true, false, "wav:FILE.wav")          \
    X(emulated, true, false, true, "emulated")
