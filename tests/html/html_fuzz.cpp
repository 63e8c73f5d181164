// html: any sequence of blocks through every export; every answer of every
// scan the processor has (the fastest, the byte-shuffling one, the portable
// one) is checked against the plain byte-by-byte loop (html::strip_plain),
// from the same inside-tag flag.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "block_input.h"
#include "plugframe.h"
#include "strip_tags.h"

namespace {

// The expected answer to `block`, and the flag after it, from `flag` before.
std::size_t model(const char* block, unsigned char& flag, char* out) {
    std::size_t length = 0;
    while (length < html::kMaxText && block[length] != 0) ++length;
    out[0] = 0;
    if (plug::trim_text(std::string(block, length).c_str()).empty()) return 0;
    // After a text of 255 characters no field is left in the block.
    const char* continuation = length == html::kMaxText ? block + 256 : block + length + 1;
    bool blank = true;
    for (const char* c = continuation; c < block + 256 && *c != 0; ++c) {
        if (static_cast<unsigned char>(*c) > 32) blank = false;
    }
    if (blank) flag = 0;
    return html::strip_plain(std::string(block, length).c_str(), &flag, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    int32_t fields = 0, block_size = 0;
    Init(0, 0, 0, &fields, &block_size);
    fuzz::each_block(data, size, static_cast<std::size_t>(block_size),
                     [&](uint8_t selector, std::vector<char>& block) {
        switch (selector % 3) {
            case 0: {
                const unsigned char before = html::inside_tag_flag();
                unsigned char flag = before;
                char want[html::kMaxText + 1];
                model(block.data(), flag, want);
                for (html::Scan scan : {html::Scan::portable, html::Scan::shuffle, html::Scan::fastest}) {
                    html::inside_tag_flag() = before;
                    html::use_scan(scan);
                    const char* answer = FuncProc(block.data());
                    if (std::strlen(answer) > html::kMaxText) __builtin_trap();
                    if (std::strcmp(answer, want) != 0 || flag != html::inside_tag_flag()) __builtin_trap();
                }
                break;
            }
            case 1:
                if (CommandProc(block.data()) != 1) __builtin_trap();
                break;
            default:
                StatProc();
        }
    });
    return 0;
}
