// Loading and unloading the built plug-ins as a host does, without Init:
// loading runs no code of the plug-in's own (no static initialisers), and
// whatever a command started before Init ends when the library is unloaded.
// PLUGIN_DIR names the folder of the built .so files.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "test_block.h"

namespace {

std::string plugin_path(const char* name) { return std::string(PLUGIN_DIR) + "/" + name + ".so"; }

// The names of the functions a library's .init_array calls, looked up in its
// symbol table; empty with `ok` false when the file cannot be read.
struct InitCalls {
    bool ok = false;
    bool have_symbols = false;
    std::vector<std::string> names;  // "?" where no symbol covers the address
};

InitCalls init_calls(const std::string& path) {
    InitCalls result;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return result;
    struct stat st {};
    void* map = fstat(fd, &st) == 0 ? mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0)
                                    : MAP_FAILED;
    close(fd);
    if (map == MAP_FAILED) return result;
    const auto* base = static_cast<const unsigned char*>(map);
    const std::size_t size = std::size_t(st.st_size);
    const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(base);
    if (size < sizeof *eh || std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 ||
        eh->e_ident[EI_CLASS] != ELFCLASS64 ||
        eh->e_shoff + std::size_t(eh->e_shnum) * sizeof(Elf64_Shdr) > size) {
        munmap(map, size);
        return result;
    }
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(base + eh->e_shoff);
    const Elf64_Shdr* init = nullptr;
    const Elf64_Shdr* symtab = nullptr;
    for (int i = 0; i < eh->e_shnum; ++i) {
        if (sections[i].sh_type == SHT_INIT_ARRAY || sections[i].sh_type == SHT_PREINIT_ARRAY)
            init = &sections[i];
        if (sections[i].sh_type == SHT_SYMTAB) symtab = &sections[i];
    }
    result.ok = true;
    result.have_symbols = symtab != nullptr && symtab->sh_link < eh->e_shnum;
    if (init != nullptr && init->sh_offset + init->sh_size <= size) {
        const auto* entries = reinterpret_cast<const uint64_t*>(base + init->sh_offset);
        for (std::size_t e = 0; e < init->sh_size / 8; ++e) {
            std::string name = "?";
            if (result.have_symbols && symtab->sh_offset + symtab->sh_size <= size) {
                const auto* syms = reinterpret_cast<const Elf64_Sym*>(base + symtab->sh_offset);
                const Elf64_Shdr& strings = sections[symtab->sh_link];
                for (std::size_t s = 0; s < symtab->sh_size / sizeof(Elf64_Sym); ++s) {
                    if (ELF64_ST_TYPE(syms[s].st_info) != STT_FUNC) continue;
                    if (entries[e] < syms[s].st_value ||
                        entries[e] >= syms[s].st_value + std::max<uint64_t>(syms[s].st_size, 1))
                        continue;
                    if (syms[s].st_name < strings.sh_size)
                        name = reinterpret_cast<const char*>(base + strings.sh_offset + syms[s].st_name);
                    break;
                }
            }
            result.names.push_back(name);
        }
    }
    munmap(map, size);
    return result;
}

TEST(PluginLoad, RunsNoCodeOfItsOwn) {
    for (const char* name : {"html", "midi", "speaker", "netc", "splash"}) {
        SCOPED_TRACE(name);
        const std::string path = plugin_path(name);
        if (access(path.c_str(), R_OK) != 0) continue;  // not built here (splash without GTK)
        const InitCalls calls = init_calls(path);
        ASSERT_TRUE(calls.ok) << path;
        if (!calls.have_symbols) GTEST_SKIP() << "stripped libraries: no symbols to check";
        // Only the compiler's own start-up may run: frame_dummy (exception
        // frame registration), libgcc's CPU feature probe (for code built in
        // several variants) and, in sanitizer builds, the sanitizer's
        // registration of each file's globals (priority 99).
        for (const std::string& called : calls.names) {
            EXPECT_TRUE(called == "frame_dummy" || called == "__cpu_indicator_init" ||
                        called.rfind("_sub_I_00099_", 0) == 0)
                << called;
        }
    }
}

// Runs in a child: loads the plug-in, sends one command after another
// without Init, unloads it and lives on a while, as a host would. Exit 0:
// no crash; 77: the sound could not start here.
int start_then_unload(const std::string& path, const std::vector<std::vector<std::string>>& commands) {
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return 3;
    using CommandFn = int32_t (*)(const char*);
    auto command = reinterpret_cast<CommandFn>(dlsym(lib, "CommandProc"));
    if (command == nullptr) return 4;
    for (const auto& fields : commands) {
        const std::vector<char> block = plugtest::make_block(512, fields);
        if (command(block.data()) != 0) return 77;
    }
    if (dlclose(lib) != 0) return 5;
    // The sound's own thread would call into the unmapped library now.
    usleep(300 * 1000);
    return 0;
}

// Starts a sound through `commands` before any Init, unloads the plug-in and
// checks that the process lives on.
void expect_sound_ends_at_unload(const char* plugin, const char* env_name, const char* env_value,
                                 const std::vector<std::vector<std::string>>& commands) {
    const std::string path = plugin_path(plugin);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv(env_name, env_value, 1);
        _exit(start_then_unload(path, commands));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_FALSE(WIFSIGNALED(status)) << "the process died of signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << plugin << ": the sound did not start here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PluginLoad, MidiSoundStartedBeforeInitEndsAtUnload) {
    expect_sound_ends_at_unload("midi", "PLUGKIT_MIDI", "synth", {{"OPEN"}, {"ON", "C"}});
}

TEST(PluginLoad, SpeakerSoundStartedBeforeInitEndsAtUnload) {
    expect_sound_ends_at_unload("speaker", "PLUGKIT_SPEAKER", "emulated", {{"ON", "440"}});
}

}  // namespace
