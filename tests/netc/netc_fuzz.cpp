// netc: any sequence of blocks through every export against the recorder,
// with the statuses the handler may give checked; every stored remote name
// also goes through the Linux backend's reader and quoting.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "block_input.h"
#include "commands.h"
#include "drives_recorder.h"
#include "plugframe.h"
#include "remote_name.h"

namespace {

// The statuses the handler gives in netc_test: 0, 2 for a refused field, 14 for an unknown word,
// and 33 to 54 for missing names and mapped errors.
bool netc_status(int32_t s) { return s == 0 || s == 2 || s == 14 || (s >= 33 && s <= 54); }

void check_names(const netc::Settings& s) {
    netc::RemoteName r;
    // A remote name that parses must have both a server and a share and must build into a
    // 1024-byte URL.
    if (netc::parse_remote_name(s.remote_name, &r) == 0) {
        if (r.server[0] == 0 || r.share[0] == 0) __builtin_trap();
        char url[1024];
        if (!netc::smb_url(r, true, url, sizeof url)) __builtin_trap();
    }
    // Room for four bytes per character of a full field plus three more.
    char quoted[4 * netc::kTextSize + 3];
    if (!netc::quote_for_script(s.password, quoted, sizeof quoted)) __builtin_trap();
    // Its result is ignored, since a CR or LF in the user name is refused.
    netc::quote_for_smbnetfs(s.user_name, quoted, sizeof quoted);
    netc::drive_letter(s.local_name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    int32_t fields = 0, block_size = 0;
    // Each input starts from a fresh frame and settings; Init gives the block size that each_block
    // cuts the input by.
    plug::reset_frame_for_tests();
    netc::unload();
    Init(0, 0, 0, &fields, &block_size);
    fuzz::each_block(data, size, static_cast<std::size_t>(block_size),
                     [&](uint8_t selector, std::vector<char>& block) {
        // The selector sets both the code the recorder's calls return and, below, which export
        // runs; times 37 mod 2500 spreads the 256 selectors over codes 0 to 2499.
        netc::recorder::reset(static_cast<uint32_t>(selector) * 37u % 2500u);
        switch (selector % 4) {
            case 0:
                // Whatever the block, FuncProc must answer "" and leave status 7.
                if (FuncProc(block.data())[0] != 0 || StatProc() != 7) __builtin_trap();
                break;
            case 1: {
                // The reader on raw text, lower case and all.
                StatProc();
                char text[netc::kTextSize] = {};
                // At most kTextSize - 1 bytes, so text stays NUL-terminated.
                std::memcpy(text, block.data(), sizeof text - 1 < block.size() ? sizeof text - 1 : block.size());
                netc::RemoteName r;
                if (netc::parse_remote_name(text, &r) == 0 && (r.server[0] == 0 || r.share[0] == 0))
                    __builtin_trap();
                break;
            }
            default: {
                const int32_t status = CommandProc(block.data());
                // The status must be one the handler may give, and StatProc must report that same
                // status.
                if (!netc_status(status) || status != StatProc()) __builtin_trap();
                for (const netc::recorder::Call& c : netc::recorder::calls()) {
                    if (c.any_null) __builtin_trap();
                }
            }
        }
        // After every block, whatever the settings hold must pass the backend's reader and
        // quoting.
        check_names(netc::settings());
    });
    return 0;
}
