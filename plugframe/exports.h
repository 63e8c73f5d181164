// The four entry points of every plug-in: C calling convention, undecorated
// names (exports.def on Windows, exports.map elsewhere). The frame defines
// them; plughost looks them up by name and calls them through these types.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#define PLUG_EXPORT extern "C" __declspec(dllexport)
#define PLUG_CDECL __cdecl
#else
#define PLUG_EXPORT extern "C" __attribute__((visibility("default")))
#define PLUG_CDECL
#endif

extern "C" {
typedef int32_t(PLUG_CDECL PlugStatProc)(void);
typedef const char*(PLUG_CDECL PlugFuncProc)(const char* block);
typedef int32_t(PLUG_CDECL PlugCommandProc)(const char* block);
typedef const char*(PLUG_CDECL PlugInit)(uint32_t first, uint32_t second, uint32_t third,
                                         int32_t* field_count, int32_t* block_size);
}

PLUG_EXPORT int32_t PLUG_CDECL StatProc(void);
PLUG_EXPORT const char* PLUG_CDECL FuncProc(const char* block);
PLUG_EXPORT int32_t PLUG_CDECL CommandProc(const char* block);
PLUG_EXPORT const char* PLUG_CDECL Init(uint32_t first, uint32_t second, uint32_t third,
                                        int32_t* field_count, int32_t* block_size);
