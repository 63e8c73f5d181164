// The lightest host for splash.so's resident memory: loads the plug-in, shows
// a bitmap in its window and waits, with nothing else in the process (no
// script runner, no line editing), linked as the minimal GTK window it is
// compared with. The difference between the two is what the plug-in adds.
// Usage: splash_host PLUGIN_DIR BITMAP MILLISECONDS
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "plugins.h"

namespace {

// A command block: the fields one after the other, each ended by a NUL.
int32_t command(const bench::LoadedPlugin& p, int32_t size, std::initializer_list<const char*> fields) {
    std::vector<char> block(static_cast<std::size_t>(size), 0);
    std::size_t at = 0;
    for (const char* f : fields) {
        const std::size_t n = std::strlen(f);
        if (at + n + 1 > block.size()) return -1;
        std::memcpy(block.data() + at, f, n);
        at += n + 1;
    }
    return p.command(block.data());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const bench::LoadedPlugin splash = bench::load_plugin(argv[1], "splash");
    if (!splash || splash.init == nullptr) return 2;
    int32_t fields = 0, size = 0;
    splash.init(0, 0, 0, &fields, &size);
    if (size < 1 || command(splash, size, {"BITMAP", argv[2]}) != 0 || command(splash, size, {"SHOW"}) != 0)
        return 1;
    usleep(static_cast<useconds_t>(std::atoi(argv[3])) * 1000u);
    return 0;
}
