// A test host: loads a built plug-in library (NAME.so with dlopen, NAME.dll
// with LoadLibrary) and calls its four entry points the way a script host
// does, with parameter blocks built from fields. Header-only, for use in any
// test framework:
//
//     #include <plugkit/test_host.h>
//     plugkit_test::Library lib("build/hello.so");
//     if (!lib.ok()) fail(lib.error());
//     lib.init();                                  // Init: name, fields, block size
//     int32_t status = lib.command({"HELLO", "world"});
//     std::string answer = lib.function({"text"});
//
// Every block is exactly the plug-in's block size, on the heap, so that a
// sanitizer catches a read past it. Never used by plug-in code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "exports.h"

namespace plugkit_test {

// The fields one after the other, each ended by a NUL, in a zero-filled block
// of `size` bytes. `fits` (when given) is set to false when the fields do not
// fit; the block then holds those that do.
inline std::vector<char> make_block(std::size_t size, std::initializer_list<std::string_view> fields,
                                    bool* fits = nullptr) {
    std::vector<char> block(size, 0);
    std::size_t at = 0;
    bool all = true;
    for (std::string_view f : fields) {
        if (at + f.size() + 1 > size) {
            all = false;
            break;
        }
        std::memcpy(block.data() + at, f.data(), f.size());
        at += f.size() + 1;
    }
    if (fits != nullptr) *fits = all;
    return block;
}

// The whole file, for reading what the library carries without loading it.
inline std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Library {
public:
    explicit Library(std::string path) : path_(std::move(path)) {
#if defined(_WIN32)
        module_ = LoadLibraryA(path_.c_str());
        if (module_ == nullptr) {
            error_ = "cannot load " + path_ + " (Windows error " + std::to_string(GetLastError()) + ")";
            return;
        }
#else
        module_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module_ == nullptr) {
            const char* why = dlerror();
            error_ = "cannot load " + path_ + ": " + (why != nullptr ? why : "?");
            return;
        }
#endif
        stat_ = reinterpret_cast<PlugStatProc*>(symbol("StatProc"));
        func_ = reinterpret_cast<PlugFuncProc*>(symbol("FuncProc"));
        command_ = reinterpret_cast<PlugCommandProc*>(symbol("CommandProc"));
        init_ = reinterpret_cast<PlugInit*>(symbol("Init"));
    }
    ~Library() {
        if (module_ == nullptr) return;
#if defined(_WIN32)
        FreeLibrary(static_cast<HMODULE>(module_));
#else
        dlclose(module_);
#endif
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

    // An entry point by name; nullptr when the library does not export it.
    void* symbol(const char* name) {
        if (module_ == nullptr) return nullptr;
#if defined(_WIN32)
        void* at = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module_), name));
#else
        void* at = dlsym(module_, name);
#endif
        if (at == nullptr && error_.empty()) error_ = path_ + " does not export " + name;
        return at;
    }
#if defined(_WIN32)
    // An entry point by its ordinal.
    void* ordinal(int number) {
        return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module_),
                                                      MAKEINTRESOURCEA(number)));
    }
#endif

    // Init with the host values (all 0 by default); returns the name the
    // plug-in reports, and keeps its field count and block size.
    std::string init(uint32_t first = 0, uint32_t second = 0, uint32_t third = 0) {
        field_count_ = 0;
        block_size_ = 0;
        const char* name = init_(first, second, third, &field_count_, &block_size_);
        return name != nullptr ? name : "";
    }
    int32_t field_count() const { return field_count_; }
    int32_t block_size() const { return block_size_; }

    // A block of the plug-in's size (Init first) with these fields.
    std::vector<char> block(std::initializer_list<std::string_view> fields, bool* fits = nullptr) const {
        return make_block(static_cast<std::size_t>(block_size_ > 0 ? block_size_ : 0), fields, fits);
    }

    int32_t status() { return stat_(); }
    int32_t command(const std::vector<char>& block) { return command_(block.data()); }
    int32_t command(std::initializer_list<std::string_view> fields) { return command(block(fields)); }
    const char* function(const std::vector<char>& block) { return func_(block.data()); }
    std::string function(std::initializer_list<std::string_view> fields) {
        const char* answer = function(block(fields));
        return answer != nullptr ? answer : "";
    }

    // The entry points themselves.
    PlugStatProc* stat_proc() const { return stat_; }
    PlugFuncProc* func_proc() const { return func_; }
    PlugCommandProc* command_proc() const { return command_; }
    PlugInit* init_proc() const { return init_; }

private:
    std::string path_;
    std::string error_;
    void* module_ = nullptr;
    PlugStatProc* stat_ = nullptr;
    PlugFuncProc* func_ = nullptr;
    PlugCommandProc* command_ = nullptr;
    PlugInit* init_ = nullptr;
    int32_t field_count_ = 0;
    int32_t block_size_ = 0;
};

}  // namespace plugkit_test
