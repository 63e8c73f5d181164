// What the splash plug-in says about itself (plugframe/description.h): its
// commands, its statuses (status.h) and the display it shows its window on,
// with the one thing that makes it serve. plughost reads it from the library
// for `help`, its hints and the doctor.
#pragma once

#include "plugframe/description.h"
#include "status.h"

// The rows shared by every platform: the plug-in row, one row per command word, the shared
// statuses and then the splash statuses from SPLASH_STATUS_LIST. The COLOR row names the same 18
// names as kColors in commands.cpp, and SIZE takes its numbers in the order size_command reads
// them (left, top, width, height), so a change to either side must be made on both.
#define SPLASH_DESCRIPTION_COMMANDS                                                             \
    PLUG_DESCRIBE_PLUGIN("SPLASH", "plugkit-splash", "a splash window: pictures, clips, colours") \
    PLUG_DESCRIBE_COMMAND("splash BITMAP FILE", "show a picture (BMP, ICO, WMF, EMF)")          \
    PLUG_DESCRIBE_COMMAND("splash SHOW | HIDE", "show / hide the window")                       \
    PLUG_DESCRIBE_COMMAND("splash SIZE LEFT TOP WIDTH HEIGHT", "the window's place and size")   \
    PLUG_DESCRIBE_COMMAND("splash STRETCH [TEXT]",                                              \
                          "any text stretches the picture; none: its own size")                \
    PLUG_DESCRIBE_COMMAND("splash COLOR NAME",                                                  \
                          "window colour: AQUA BLACK BLUE DKGRAY FUCHSIA GRAY GREEN LIME "     \
                          "LTGRAY MAROON NAVY OLIVE PURPLE RED SILVER TEAL WHITE YELLOW")      \
    PLUG_DESCRIBE_COMMAND("splash AVI FILE | AVIPLAY | AVIHIDE | AVISHOW",                      \
                          "a clip; AVISHOW shows it")                                           \
    PLUG_DESCRIBE_COMMAND("splash ABOUT", "show the window with an OK button; waits for it")    \
    PLUG_STATUS_ROW(kFileMissing, PLUG_DESCRIBE_SHARED_STATUS)                                  \
    PLUG_STATUS_ROW(kOk, PLUG_DESCRIBE_SHARED_STATUS)                                           \
    PLUG_STATUS_ROW(kEmptyField, PLUG_DESCRIBE_SHARED_STATUS)                                   \
    PLUG_STATUS_ROW(kNoFunction, PLUG_DESCRIBE_SHARED_STATUS)                                   \
    PLUG_STATUS_ROW(kUnrecognised, PLUG_DESCRIBE_SHARED_STATUS)                                 \
    PLUG_STATUS_ROW(kNotANumber, PLUG_DESCRIBE_SHARED_STATUS)                                   \
    SPLASH_STATUS_LIST(PLUG_DESCRIBE_STATUS)

#if defined(_WIN32)
// On Windows the description is the shared rows plus a single backend row, "gdi", whose last text
// is the hint given when it does not serve.
#define SPLASH_DESCRIPTION                                                                      \
    SPLASH_DESCRIPTION_COMMANDS                                                                 \
    PLUG_DESCRIBE_BACKEND("gdi", "auto", "win32", "the desktop", "-", "run in a desktop session")
#else
#include "common/linux/picture_libraries.h"
// Each picture-library entry carries four fields; PLUG_DESCRIBE_LIBRARY takes three, so the first
// (the name) is dropped here.
#define SPLASH_DESCRIBE_LIBRARY(name, file, package, extensions) \
    PLUG_DESCRIBE_LIBRARY(file, package, extensions)
// Elsewhere the single backend row is "x11", its hint offering a headless display as the
// alternative to a desktop session, followed by one library row for each entry of
// PLUGKIT_PICTURE_LIBRARY_LIST.
#define SPLASH_DESCRIPTION                                                                      \
    SPLASH_DESCRIPTION_COMMANDS                                                                 \
    PLUG_DESCRIBE_BACKEND("x11", "auto", "linux", "DISPLAY=HOST:N", "-",                        \
                          "run in a desktop session, or start a headless one: "                \
                          "Xvfb :99 & export DISPLAY=:99")                                     \
    PLUGKIT_PICTURE_LIBRARY_LIST(SPLASH_DESCRIBE_LIBRARY)
#endif
