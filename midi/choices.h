// The values of PLUGKIT_MIDI: the one list of the MIDI outputs a Linux
// plug-in can be told to use. The plug-in builds its table of choices from
// it (linux/choice.cpp), and its description (description.h) from it too,
// which is what plughost reads (its help, hints, --fast and the doctor).
//
// X(id, automatic, argument, real_time, usage):
//   automatic  tried, in this order, when PLUGKIT_MIDI is unset or "auto"
//   argument   what "id:ARGUMENT" names: kNoArgument, kPort, kSoundfont
//              (a file read), kOutputFile (a file written, required) or
//              kLogFile (a file written, optional)
//   real_time  the output is a device heard as the messages come
//   usage      the value as the help and the diagnosis write it
#pragma once

#include <cstdint>

namespace midi {

enum class ChoiceArgument : uint8_t { kNoArgument, kPort, kSoundfont, kOutputFile, kLogFile };

#define MIDI_CHOICE_LIST(X)                                                   \
    X(alsa, true, kPort, true, "alsa[:PORT]")                                 \
    X(synth, true, kSoundfont, true, "synth[:SOUNDFONT]")                     \
    X(smf, false, kOutputFile, false, "smf:FILE.mid")                         \
    X(wav, false, kOutputFile, false, "wav:FILE.wav")                         \
    X(record, false, kLogFile, false, "record[:FILE]")                        \
    X(none, false, kNoArgument, false, "none")

// The soundfonts the embedded synthesizer looks for, first found first.
inline constexpr const char* kDefaultSoundfonts[] = {
    "/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf3/default-GM.sf3",
    "/usr/share/sounds/sf2/TimGM6mb.sf2",   "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "/usr/share/soundfonts/default.sf2"};

}  // namespace midi
