// What the speaker plug-in says about itself (plugframe/description.h): its
// commands, its statuses (status.h) and its port layers in the order of the
// automatic choice (choices.h), each with the package its run-time needs come
// from and the one thing that makes it serve. plughost reads it from the
// library for `help`, its hints and the doctor.
#pragma once

#include "choices.h"
#include "plugframe/description.h"
#include "status.h"

// The rows both platforms share: the plug-in itself, its commands, the shared statuses, then the
// speaker's own from status.h, and the variable that chooses the port layer. The timed note is
// described as a command on any word, since its first field is a note name or a number of hertz,
// not a fixed word.
#define SPEAKER_DESCRIPTION_COMMANDS                                                      \
    PLUG_DESCRIBE_PLUGIN("SPEAKER", "plugkit", "tones and songs on the PC speaker")       \
    PLUG_DESCRIBE_ANY_WORD_COMMAND("speaker NOTE MS", "a timed tone (C_1 is middle C, or Hz)")     \
    PLUG_DESCRIBE_COMMAND("speaker R MS", "a rest")                                       \
    PLUG_DESCRIBE_COMMAND("speaker SONG \"NOTE;MS ...\"", "a song (R;MS is a rest)")       \
    PLUG_DESCRIBE_COMMAND("speaker ON NOTE | OFF", "a held tone / silence")               \
    PLUG_STATUS_ROW(kOk, PLUG_DESCRIBE_SHARED_STATUS)                                     \
    PLUG_STATUS_ROW(kEmptyField, PLUG_DESCRIBE_SHARED_STATUS)                             \
    PLUG_STATUS_ROW(kNoFunction, PLUG_DESCRIBE_SHARED_STATUS)                             \
    PLUG_STATUS_ROW(kUnrecognised, PLUG_DESCRIBE_SHARED_STATUS)                           \
    PLUG_STATUS_ROW(kNotANumber, PLUG_DESCRIBE_SHARED_STATUS)                             \
    SPEAKER_STATUS_LIST(PLUG_DESCRIBE_STATUS)                                             \
    PLUG_DESCRIBE_VARIABLE_FALLING_BACK("PLUGKIT_SPEAKER")

#if defined(_WIN32)
// On Windows the two layers are written out here, as choices.h lists the Linux ones only; both are
// marked automatic, neither takes an argument ("none"), and both are timed by the device.
#define SPEAKER_DESCRIPTION                                                                  \
    SPEAKER_DESCRIPTION_COMMANDS                                                             \
    PLUG_DESCRIBE_TIMED_BACKEND("ports", "auto", "win32", "ports", "-",                      \
                                "a port-access driver (plain NT-family Windows permits no "  \
                                "port I/O)", "none", "device")                               \
    PLUG_DESCRIBE_TIMED_BACKEND("emulated", "auto", "win32", "emulated", "-",                \
                                "enable a sound device (under Wine: winecfg, Audio)", "none", \
                                "device")
#else
// Per port layer: the Debian package its run-time needs come from, and the fix.
#define SPEAKER_PACKAGE_evdev "-"
// Every id in SPEAKER_CHOICE_LIST needs a SPEAKER_PACKAGE_ and a SPEAKER_FIX_ macro of its own:
// SPEAKER_DESCRIBE_CHOICE pastes the id onto both names, and an id without them leaves an
// undefined name in the expansion.
#define SPEAKER_FIX_evdev                                                               \
    "sudo modprobe pcspkr (and remove any `blacklist pcspkr` in /etc/modprobe.d); to "  \
    "write its device: a udev rule SUBSYSTEM==\"input\", ATTRS{name}==\"PC Speaker\", "  \
    "GROUP=\"audio\", MODE=\"0660\" (and be in group audio), or run as root"
#define SPEAKER_PACKAGE_console "-"
#define SPEAKER_FIX_console "sudo modprobe pcspkr, and run on a text console (Ctrl+Alt+F3) as root"
#define SPEAKER_PACKAGE_ports "-"
#define SPEAKER_FIX_ports "sudo plughost SCRIPT, on the machine itself (not a container, no lockdown)"
#define SPEAKER_PACKAGE_wav "-"
#define SPEAKER_FIX_wav "PLUGKIT_SPEAKER=wav:FILE.wav (add --fast to render at once)"
// The only layer with a package: SDL2 is opened at run time (linux/emulated_sound.cpp), so it is a
// run-time need, not a link-time one.
#define SPEAKER_PACKAGE_emulated "libsdl2-2.0-0"
#define SPEAKER_FIX_emulated                                                            \
    "a sound device, or render into a file instead: PLUGKIT_SPEAKER=wav:FILE.wav"
// Selected by pasting the takes_file column, so that column must be the literal token true or
// false.
#define SPEAKER_ARGUMENT_true "write"
#define SPEAKER_ARGUMENT_false "none"
// For example, the wav row expands to PLUG_DESCRIBE_TIMED_BACKEND("wav",
// PLUG_DESCRIBE_WHEN(false), "linux", "wav:FILE.wav", "-", SPEAKER_FIX_wav, "write",
// PLUG_DESCRIBE_TIMING(false)).
#define SPEAKER_DESCRIBE_CHOICE(id, automatic, takes_file, real_time, usage)                  \
    PLUG_DESCRIBE_TIMED_BACKEND(#id, PLUG_DESCRIBE_WHEN(automatic), "linux", usage,            \
                                SPEAKER_PACKAGE_##id, SPEAKER_FIX_##id,                        \
                                SPEAKER_ARGUMENT_##takes_file, PLUG_DESCRIBE_TIMING(real_time))
// The backend rows come in the order of SPEAKER_CHOICE_LIST, which is the order the automatic
// choice tries them.
#define SPEAKER_DESCRIPTION \
    SPEAKER_DESCRIPTION_COMMANDS SPEAKER_CHOICE_LIST(SPEAKER_DESCRIBE_CHOICE)
#endif
