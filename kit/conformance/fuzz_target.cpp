// libFuzzer target for any plug-in: the plug-in's sources and the frame are
// linked in, and arbitrary blocks go through every export. Init comes
// first; then, until the input runs out, a selector byte picks CommandProc,
// FuncProc or StatProc, and a block of exactly the plug-in's size (on the
// heap, so that ASan sees any read past it) is handed to it. Selector bit 2
// makes it a block with no NUL at all (every zero byte becomes 'x'), which
// random bytes seldom give.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "block_input.h"
#include "plugframe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    int32_t fields = 0, block_size = 0;
    Init(0, 0, 0, &fields, &block_size);
    if (block_size < 1 || block_size > plug::kMaxBlock) __builtin_trap();
    fuzz::each_block(data, size, static_cast<std::size_t>(block_size),
                     [](uint8_t selector, std::vector<char>& block) {
        if ((selector & 4) != 0) {
            for (char& c : block) c = c == 0 ? 'x' : c;
        }
        switch (selector % 3) {
            case 0: {
                const int32_t status = CommandProc(block.data());
                if (StatProc() != status) __builtin_trap();
                break;
            }
            case 1:
                if (FuncProc(block.data()) == nullptr) __builtin_trap();
                break;
            default:
                StatProc();
        }
    });
    return 0;
}
