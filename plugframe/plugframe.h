// plugframe: the frame every plug-in links once.
//
// The frame owns the four exports (StatProc, FuncProc, CommandProc, Init),
// the last status, the block copy with its field cursor, the command frame and
// the shared text operations. A plug-in supplies only what is its own through
// one `plug::Plugin` description named `plug::plugin` (see below).
//
// Everything here is bounded by the block copy: no text the frame hands out
// can be longer than the block size minus one, so callers can use fixed
// buffers of `plug::kMaxBlock` bytes and never touch the heap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "status.h"

namespace plug {

// Shared status codes (the list and their meanings are in status.h).
enum Status : int32_t { PLUG_STATUS_LIST(PLUG_STATUS_ENUMERATOR) };

// The largest block size any plug-in uses.
constexpr int32_t kMaxBlock = 512;

// What a plug-in hands to the frame. Hooks may be null where the plug-in has
// nothing to do.
struct Plugin {
    const char* name;        // static, upper-case ASCII, e.g. "HTML"
    int32_t field_count;     // most fields any call reads, command word included
    int32_t block_size;      // bytes of every parameter block, <= kMaxBlock
    // Runs at every Init, after the host values are kept and before Init
    // answers: creates what the plug-in needs from the start.
    void (*startup)();
    // Command handler: receives the upper-cased, untrimmed command word (a
    // field inside the block copy, known not to be blank). May set the last
    // status. Null: the plug-in offers no commands, and CommandProc sets
    // status 1 (kNoCommands) and returns it without reading the block.
    void (*command)(char* word);
    // FuncProc body: receives the host's block (at least block_size bytes)
    // and returns the answer text, which must live in plug-in storage. Null:
    // the default function answer (status 7, empty text).
    const char* (*function)(const char* block);
    // Unload step: runs once when the library is unloaded, also when Init
    // never ran (a command before Init may have started something).
    void (*unload)();
};

// Defined by each plug-in (exactly once per library).
extern const Plugin plugin;

// ---- last status --------------------------------------------------------
int32_t last_status();
void set_status(int32_t status);

// Sets the last status to `status` unless it is kOk, which leaves the last
// status as it was.
inline void report(int32_t status) {
    if (status != kOk) set_status(status);
}

// ---- host values kept by Init --------------------------------------------
uint32_t first_host_value();

// ---- block copy and field cursor ------------------------------------------
// Copies exactly plugin.block_size bytes of `host_block` into the block copy
// and resets the cursor to 0.
void copy_block(const char* host_block);
// Returns the field at the cursor and moves the cursor past its NUL. Never
// reads outside the block copy: a field with no NUL before the block's end
// ends at the block's end, and every field after it is empty.
char* next_field();
// The field next_field() would return, without moving the cursor: for a
// handler that only needs to know what the field starts with.
char* peek_field();
// next_field() for an argument that must not be blank: nullptr (and status
// kEmptyField) when it is (defined below the text operations).
char* required_field();
// The block copy itself (block_size bytes, followed by one NUL byte that no
// host data ever overwrites) and the cursor, for tests and benchmarks. The
// storage behind it is always kBlockCopyBytes long and zero past the block,
// whatever the block size, so a scan may read up to 15 bytes ahead of the
// block's end without leaving it.
char* block_copy();
constexpr int32_t kBlockCopyBytes = kMaxBlock + 16;
int32_t field_cursor();

// ---- text operations --------------------------------------------------------
// A view of a text; not NUL-terminated in general.
struct Text {
    const char* data;
    std::size_t size;
    bool empty() const { return size == 0; }
};

// Drops characters of code 1 to 32 at both ends. The result points into `s`.
Text trim_text(const char* s);
// A whole text as a view: for a field from next_field, its length is found
// with the same scan that cut the field; any other text is measured with
// strlen.
Text field_text(const char* field);
// True when trim_text(s) is empty: the frame's test for an empty field.
bool is_blank(const char* s);
// Upper-cases ASCII a-z where the text lies; returns `s`.
char* upper_in_place(char* s);
// The one integer conversion: decimal (optional sign, +-2147483647) or "$"
// hexadecimal of up to 8 significant digits, after leading spaces only.
// Returns false on a conversion failure and leaves *out untouched.
bool text_to_int(const char* s, int32_t* out);
bool text_to_int(Text s, int32_t* out);

// Exact keyword match: same length, same bytes. Inline, so that a chain of
// keyword tests costs a byte comparison per keyword that differs in its first
// letter, the usual case.
inline bool same_text(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (*a != *b) return false;
        if (*a == 0) return true;
    }
}

inline char* required_field() {
    char* field = next_field();
    if (!is_blank(field)) return field;
    set_status(kEmptyField);
    return nullptr;
}

// ---- test support -----------------------------------------------------------
// Restores the frame state to what it is at load (status 0, cursor 0, block
// copy zero, host values 0). Tests use it between cases.
void reset_frame_for_tests();
// Writes an upper-cased copy of `s` (at most cap-1 characters) to `out`,
// NUL-terminated; returns `out`. No plug-in needs a copy (the command word is
// upper-cased in place); it stays for the frame's tests of bounded copies.
char* upper_copy(const char* s, char* out, std::size_t cap);

}  // namespace plug

// The four exports.
#include "exports.h"
