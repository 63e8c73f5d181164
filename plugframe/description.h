// A plug-in's description of itself: its commands, its statuses and its
// backends, as one constant text the library carries. plughost reads it from
// the library file without loading it (help, the hints after a failure, the
// doctor), so what an installed plug-in says about itself is what that
// version of the plug-in does.
//
// A plug-in writes its text once, in its own description.h, from its status
// and choice lists, and its plugin.cpp places it:
//     PLUG_DESCRIPTION(MIDI_DESCRIPTION)
//
// The text: lines ending in '\n', fields separated by '\t', the first field
// naming the kind of line. Readers ignore kinds they do not know.
//     plugin   NAME PACKAGE SUMMARY        (NAME as the plug-in reports itself)
//     command  USAGE HELP [*]              one per command, in help order; "*" marks
//              the command any other word is taken as (a note)
//     function USAGE HELP                  the function (FuncProc)
//     status   CODE KIND MEANING           KIND: setup | script
//     variable NAME [FALLBACK]             the environment variable choosing a backend;
//              FALLBACK last: a named backend that cannot serve gives way to
//              the last one (else the plug-in refuses it)
//     backend  NAME WHEN PLATFORM USAGE PACKAGE FIX [ARGUMENT [TIMING]]
//              in automatic order; WHEN: auto | named; PLATFORM: linux |
//              win32 | any; PACKAGE: the Debian package its run-time needs
//              come from, or "-"; FIX: the one thing that makes it serve;
//              ARGUMENT, what "NAME:ARGUMENT" names: none | port | read (a
//              file read) | write (a file written, required) | log (a file
//              written, optional); TIMING: device (heard as the commands
//              come, so --fast refuses it) | file (rendered) | - (neither)
//     library  FILE PACKAGE EXTENSIONS     a library opened at run time for
//              the files of these extensions (space-separated, lower case)
//
// In the file the text follows the marker "\x7f" "plugkit-description 1\n"
// and ends at its NUL. It is data, not an export: the four entry points stay
// the only ones. The linker keeps it although nothing refers to it (retain on
// ELF; on Windows add_plugin names the symbol to the linker), through
// --gc-sections, link-time optimisation and -s.
// plugframe/description_reader.h finds and parses it.
#pragma once

#include "status.h"  // the shared rows, PLUG_STATUS_ROW

#define PLUG_DESCRIPTION_MARKER "\x7f" "plugkit-description 1\n"

#if defined(_WIN32)
#define PLUG_DESCRIPTION_KEEP
#else
#define PLUG_DESCRIPTION_KEEP retain, visibility("hidden"),
#endif

// Places `text` (string literals) in the library, after the marker.
#define PLUG_DESCRIPTION(text)                                                        \
    extern "C" __attribute__((used, PLUG_DESCRIPTION_KEEP aligned(1)))                \
    const char plugkit_description[] = PLUG_DESCRIPTION_MARKER text;

// The lines, each a string literal.
#define PLUG_DESCRIBE_PLUGIN(name, package, summary) \
    "plugin\t" name "\t" package "\t" summary "\n"
#define PLUG_DESCRIBE_COMMAND(usage, help) "command\t" usage "\t" help "\n"
#define PLUG_DESCRIBE_ANY_WORD_COMMAND(usage, help) "command\t" usage "\t" help "\t*\n"
#define PLUG_DESCRIBE_FUNCTION(usage, help) "function\t" usage "\t" help "\n"
#define PLUG_DESCRIBE_VARIABLE(name) "variable\t" name "\n"
#define PLUG_DESCRIBE_VARIABLE_FALLING_BACK(name) "variable\t" name "\tlast\n"
#define PLUG_DESCRIBE_BACKEND(name, when, platform, usage, package, fix) \
    "backend\t" name "\t" when "\t" platform "\t" usage "\t" package "\t" fix "\n"
#define PLUG_DESCRIBE_TIMED_BACKEND(name, when, platform, usage, package, fix, argument, timing) \
    "backend\t" name "\t" when "\t" platform "\t" usage "\t" package "\t" fix "\t"    \
    argument "\t" timing "\n"
#define PLUG_DESCRIBE_LIBRARY(file, package, extensions) \
    "library\t" file "\t" package "\t" extensions "\n"

// A row of a plug-in's own status list, X(name, code, meaning, kind, ...)
// with kind the bare word setup or script, as a status line.
#define PLUG_DESCRIBE_STATUS(name, code, meaning, kind, ...) \
    "status\t" #code "\t" #kind "\t" meaning "\n"
// A row of the shared list (plugframe/status.h), picked by name with
// PLUG_STATUS_ROW: PLUG_STATUS_ROW(kEmptyField, PLUG_DESCRIBE_SHARED_STATUS).
#define PLUG_DESCRIBE_SHARED_STATUS(name, code, meaning) \
    "status\t" #code "\tscript\t" meaning "\n"

// A choice list's `automatic` column (true / false) as the WHEN field.
#define PLUG_DESCRIBE_WHEN(automatic) PLUG_DESCRIBE_WHEN_##automatic
#define PLUG_DESCRIBE_WHEN_true "auto"
#define PLUG_DESCRIBE_WHEN_false "named"
// A choice list's `real_time` column as the TIMING field.
#define PLUG_DESCRIBE_TIMING(real_time) PLUG_DESCRIBE_TIMING_##real_time
#define PLUG_DESCRIBE_TIMING_true "device"
#define PLUG_DESCRIBE_TIMING_false "file"
