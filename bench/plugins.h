// Loads a built plug-in (bin/NAME.so) with its four exports, so a benchmark
// measures the deliverable itself. Each library keeps its own frame; any
// number can be loaded into one process.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace bench {

struct LoadedPlugin {
    std::string name;
    void* handle = nullptr;
    int32_t (*stat)() = nullptr;
    const char* (*function)(const char*) = nullptr;
    int32_t (*command)(const char*) = nullptr;
    const char* (*init)(uint32_t, uint32_t, uint32_t, int32_t*, int32_t*) = nullptr;
    explicit operator bool() const { return command != nullptr; }
};

inline LoadedPlugin load_plugin(const std::string& dir, const std::string& name) {
    LoadedPlugin p;
    p.name = name;
    p.handle = dlopen((dir + "/" + name + ".so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (p.handle == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return p;
    }
    p.stat = reinterpret_cast<int32_t (*)()>(dlsym(p.handle, "StatProc"));
    p.function = reinterpret_cast<const char* (*)(const char*)>(dlsym(p.handle, "FuncProc"));
    p.init = reinterpret_cast<const char* (*)(uint32_t, uint32_t, uint32_t, int32_t*, int32_t*)>(
        dlsym(p.handle, "Init"));
    p.command = reinterpret_cast<int32_t (*)(const char*)>(dlsym(p.handle, "CommandProc"));
    return p;
}

}  // namespace bench
