// plughost's platform boundary, one implementation per platform
// (linux/platform.cpp, win32/platform.cpp): loading a plug-in library and
// finding its four entry points, the executable's folder, sleeping and the
// terminal test.
#pragma once

#include <cstdint>
#include <string>

#include "exports.h"

namespace host {

using StatProcFn = PlugStatProc*;
using FuncProcFn = PlugFuncProc*;
using CommandProcFn = PlugCommandProc*;
using InitFn = PlugInit*;

struct Library {
    void* handle = nullptr;
    StatProcFn stat_proc = nullptr;
    FuncProcFn func_proc = nullptr;
    CommandProcFn command_proc = nullptr;
    InitFn init = nullptr;
};

// Loads the library at `path` and resolves the four exports. On failure
// returns false and describes the reason in `error`.
bool open_library(const std::string& path, Library& lib, std::string& error);
// Unloads the library; the plug-in's own unload step runs inside.
void close_library(Library& lib);

// The file name of a plug-in called `name` (NAME.so / NAME.dll).
std::string library_file_name(const std::string& name);
// The folder that holds the running executable; "" when it cannot be told
// (Linux without /proc, and `note_argv0` found no file either).
std::string executable_dir();
// How plughost was started (its argv[0]), for executable_dir when the
// system cannot say.
void note_argv0(const char* argv0);
// Blocks the calling thread for `ms` milliseconds.
void sleep_ms(uint32_t ms);
// True while sleep_ms blocks (read by the Ctrl-C handler: cutting a wait
// short is safe, unlike a call into a plug-in).
bool waiting();
// True when standard input is an interactive terminal.
bool stdin_is_terminal();

}  // namespace host
