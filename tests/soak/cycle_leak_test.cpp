// What the soak tier found, each as a short in-process test: a plug-in
// loaded with dlopen runs the same cycle many times, and the heap in use
// (mallinfo2) may not grow with the count once the first cycles have warmed
// everything up. PLUGIN_DIR names the folder of the built .so files.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "../../plugframe/exports.h"
#include "test_block.h"

namespace {

struct Plugin {
    void* lib = nullptr;
    PlugCommandProc* command = nullptr;
    int32_t block_size = 0;

    explicit Plugin(const char* name) {
        lib = dlopen((std::string(PLUGIN_DIR) + "/" + name + ".so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) return;
        auto* init = reinterpret_cast<PlugInit*>(dlsym(lib, "Init"));
        command = reinterpret_cast<PlugCommandProc*>(dlsym(lib, "CommandProc"));
        int32_t fields = 0;
        if (init != nullptr) init(0, 0, 0, &fields, &block_size);
    }
    ~Plugin() {
        if (lib != nullptr) dlclose(lib);
    }
    int32_t send(std::initializer_list<std::string_view> fields) {
        const auto block = plugtest::make_block(static_cast<std::size_t>(block_size), fields);
        return command(block.data());
    }
};

std::size_t heap_in_use() { return mallinfo2().uordblks; }

// midi's embedded synthesizer, OPEN and CLOSE into a WAV file: FluidSynth
// started libinstpatch afresh at every OPEN and leaked its type properties
// each time (50 cycles: 146 KB of heap).
TEST(CycleLeak, MidiSynthOpenAndCloseKeepTheHeapFlat) {
    char path[] = "/tmp/plugkit-cycle-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    setenv("PLUGKIT_MIDI", (std::string("wav:") + path).c_str(), 1);
    {
        Plugin midi("midi");
        ASSERT_NE(midi.command, nullptr) << dlerror();
        if (midi.send({"OPEN"}) != 0) {
            unlink(path);
            GTEST_SKIP() << "no embedded synthesizer here (FluidSynth or a soundfont missing)";
        }
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(midi.send({"CLOSE"}), 0);
            ASSERT_EQ(midi.send({"OPEN"}), 0);
        }
        const std::size_t warm = heap_in_use();
        for (int i = 0; i < 50; ++i) {
            ASSERT_EQ(midi.send({"C", "0"}), 0);
            ASSERT_EQ(midi.send({"CLOSE"}), 0);
            ASSERT_EQ(midi.send({"OPEN"}), 0);
        }
        const std::size_t after = heap_in_use();
        EXPECT_LE(after, warm + 16 * 1024) << "the heap grew by " << (after - warm) << " bytes in 50 cycles";
        midi.send({"CLOSE"});
    }
    unsetenv("PLUGKIT_MIDI");
    unlink(path);
}

// splash's window shown and hidden again and again while it lives: GTK's
// accessibility root connected one more "destroy" handler at every show
// (300 cycles: 57 KB of heap).
TEST(CycleLeak, SplashShowAndHideKeepTheHeapFlat) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    Plugin splash("splash");
    ASSERT_NE(splash.command, nullptr) << dlerror();
    ASSERT_EQ(splash.send({"SIZE", "10", "10", "80", "60"}), 0);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(splash.send({"SHOW"}), 0);
        ASSERT_EQ(splash.send({"HIDE"}), 0);
    }
    const std::size_t warm = heap_in_use();
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(splash.send({"SHOW"}), 0);
        ASSERT_EQ(splash.send({"HIDE"}), 0);
    }
    const std::size_t after = heap_in_use();
    EXPECT_LE(after, warm + 8 * 1024) << "the heap grew by " << (after - warm) << " bytes in 300 cycles";
}

}  // namespace
