// The lightest host for splash.so's resident memory: loads the plug-in, shows
// a bitmap in its window and waits, with nothing else in the process (no
// script runner, no line editing), linked as the minimal GTK window it is
// compared with. The difference between the two is what the plug-in adds.
// Usage: splash_host PLUGIN_DIR BITMAP MILLISECONDS
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "plugins.h"
#include "test_block.h"

namespace {

int32_t command(const bench::LoadedPlugin& p, int32_t size, std::initializer_list<std::string_view> fields) {
    return p.command(plugtest::make_block(static_cast<std::size_t>(size), fields).data());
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
