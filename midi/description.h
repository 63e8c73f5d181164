// What the midi plug-in says about itself (plugframe/description.h): its
// commands, its statuses (status.h) and its outputs in the order of the
// automatic choice (choices.h), each with the package its run-time needs come
// from and the one thing that makes it serve. plughost reads it from the
// library for `help`, its hints and the doctor.
#pragma once

#include "choices.h"
#include "plugframe/description.h"
#include "status.h"

#define MIDI_DESCRIPTION_COMMANDS                                                       \
    PLUG_DESCRIBE_PLUGIN("MIDI", "plugkit", "timed notes and songs on a MIDI output")    \
    PLUG_DESCRIBE_COMMAND("midi OPEN | CLOSE", "open / close the MIDI output")          \
    PLUG_DESCRIBE_ANY_WORD_COMMAND("midi NOTE MS", "a timed note (C_1 is middle C, or a number)") \
    PLUG_DESCRIBE_COMMAND("midi R MS", "a rest")                                        \
    PLUG_DESCRIBE_COMMAND("midi SONG \"NOTE;MS ...\"", "a song (R;MS is a rest)")        \
    PLUG_DESCRIBE_COMMAND("midi ON NOTE | OFF", "a held note / every note off")         \
    PLUG_DESCRIBE_COMMAND("midi INSTRUMENT | VELOCITY | CHANNEL N", "the sound of the next notes") \
    PLUG_STATUS_ROW(kOk, PLUG_DESCRIBE_SHARED_STATUS)                                   \
    PLUG_STATUS_ROW(kEmptyField, PLUG_DESCRIBE_SHARED_STATUS)                           \
    PLUG_STATUS_ROW(kNoFunction, PLUG_DESCRIBE_SHARED_STATUS)                           \
    PLUG_STATUS_ROW(kUnrecognised, PLUG_DESCRIBE_SHARED_STATUS)                         \
    PLUG_STATUS_ROW(kNotANumber, PLUG_DESCRIBE_SHARED_STATUS)                           \
    MIDI_STATUS_LIST(PLUG_DESCRIBE_STATUS)

#if defined(_WIN32)
#define MIDI_DESCRIPTION                                                                  \
    MIDI_DESCRIPTION_COMMANDS                                                             \
    PLUG_DESCRIBE_TIMED_BACKEND("winmm", "auto", "win32", "winmm", "-",                   \
                                "install a MIDI synthesizer (the Microsoft GS Wavetable "  \
                                "Synth, or a soundfont synth such as VirtualMIDISynth)",   \
                                "none", "device")
#else
// Per output: the Debian package its run-time needs come from, and the fix.
#define MIDI_PACKAGE_alsa "-"
#define MIDI_FIX_alsa                                                                     \
    "sudo modprobe snd-seq, and start a synthesizer: fluidsynth -a alsa -s -i "          \
    "/usr/share/sounds/sf2/default-GM.sf2 & (package fluidsynth)"
#define MIDI_PACKAGE_synth "libfluidsynth3"
#define MIDI_FIX_synth                                                                    \
    "sudo apt install libfluidsynth3 libsdl2-2.0-0 timgm6mb-soundfont, and a sound device"
#define MIDI_PACKAGE_smf "-"
#define MIDI_FIX_smf "PLUGKIT_MIDI=smf:FILE.mid (add --fast to render at once)"
#define MIDI_PACKAGE_wav "libfluidsynth3"
#define MIDI_FIX_wav "PLUGKIT_MIDI=wav:FILE.wav (add --fast to render at once)"
#define MIDI_PACKAGE_record "-"
#define MIDI_FIX_record "PLUGKIT_MIDI=record[:FILE] (the messages, written as text)"
#define MIDI_PACKAGE_none "-"
#define MIDI_FIX_none "PLUGKIT_MIDI=none (the notes are timed, nothing sounds)"
#define MIDI_ARGUMENT_kNoArgument "none"
#define MIDI_ARGUMENT_kPort "port"
#define MIDI_ARGUMENT_kSoundfont "read"
#define MIDI_ARGUMENT_kOutputFile "write"
#define MIDI_ARGUMENT_kLogFile "log"
#define MIDI_DESCRIBE_CHOICE(id, automatic, argument, real_time, usage)                       \
    PLUG_DESCRIBE_TIMED_BACKEND(#id, PLUG_DESCRIBE_WHEN(automatic), "linux", usage,            \
                                MIDI_PACKAGE_##id, MIDI_FIX_##id, MIDI_ARGUMENT_##argument,    \
                                PLUG_DESCRIBE_TIMING(real_time))
// PLUGKIT_MIDI chooses among them (the Windows plug-in has the one output).
#define MIDI_DESCRIPTION                                                 \
    MIDI_DESCRIPTION_COMMANDS PLUG_DESCRIBE_VARIABLE("PLUGKIT_MIDI")    \
    MIDI_CHOICE_LIST(MIDI_DESCRIBE_CHOICE)
#endif
