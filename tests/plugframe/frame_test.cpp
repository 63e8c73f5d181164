// The frame: exports, command frame, field scanning and text operations,
// exercised through a small test plug-in.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "divide64.h"
#include "plugframe.h"
#include "test_block.h"

namespace {

// Drives the frame's exported Init, CommandProc, FuncProc and StatProc through a test plug-in. Its
// command handler records the word it is given and the field after it, and can set a failing
// status or throw on demand. Further tests cover the block copy and field cursor, the text helpers
// and the 64-bit division routines. The frame keeps state between calls, so each Frame test resets
// it first, and these globals carry what the handler saw back to the assertions.
std::vector<std::string> seen_words;
// The field read by next_field right after the word, showing where the cursor stood when the
// handler ran.
std::vector<std::string> seen_next_fields;
int startups = 0;
// When set, test_command throws after recording, so the test can check how the frame handles a
// handler that fails this way.
bool throw_in_command = false;

void test_startup() { ++startups; }
void test_command(char* word) {
    seen_words.emplace_back(word);
    // next_field is read before any status or throw, so both are recorded even for "FAIL" or a
    // throwing call.
    seen_next_fields.emplace_back(plug::next_field());
    if (throw_in_command) throw std::runtime_error("boom");
    // The word "FAIL" (already upper-cased by the frame) sets status 14.
    if (std::strcmp(word, "FAIL") == 0) plug::set_status(14);
}

}  // namespace

namespace plug {
// Five fields and a 256-byte block: Init reports these, and make_block builds blocks of this size.
const Plugin plugin = {"TEST", 5, 256, test_startup, test_command, nullptr, nullptr};
}

namespace {

struct Block {
    std::vector<char> bytes;
    Block(std::initializer_list<std::string_view> fields) : bytes(plugtest::make_block(256, fields)) {}
    const char* data() const { return bytes.data(); }
};

class Frame : public ::testing::Test {
protected:
    // seen_next_fields is not cleared here; the test that reads it clears it itself before each
    // call.
    void SetUp() override {
        plug::reset_frame_for_tests();
        seen_words.clear();
        throw_in_command = false;
    }
};

TEST_F(Frame, InitReportsConstantsAndKeepsStatus) {
    int32_t fields = 0, size = 0;
    const char* name = Init(11, 22, 33, &fields, &size);
    EXPECT_STREQ(name, "TEST");
    // The name pointer does not depend on Init's arguments.
    EXPECT_EQ(Init(0, 0, 0xFFFFFFFF, &fields, &size), name);  // same pointer every time
    EXPECT_EQ(fields, 5);
    EXPECT_EQ(size, 256);
    EXPECT_EQ(plug::first_host_value(), 0u);
    EXPECT_EQ(StatProc(), 0);
}

// The handler gets the word upper-cased in the frame's own copy. The host's block keeps its lower
// case, and surrounding spaces stay.
TEST_F(Frame, CommandWordIsUpperCasedInPlaceAndUntrimmed) {
    Block b{"show", "abc"};
    EXPECT_EQ(CommandProc(b.data()), 0);
    ASSERT_EQ(seen_words.size(), 1u);
    EXPECT_EQ(seen_words[0], "SHOW");
    EXPECT_STREQ(plug::block_copy(), "SHOW");
    EXPECT_STREQ(plug::block_copy() + 5, "abc");  // other fields unchanged
    EXPECT_EQ(b.bytes[0], 's');                     // the host's block is never written

    Block padded{" show "};
    CommandProc(padded.data());
    EXPECT_EQ(seen_words.back(), " SHOW ");
}

// A word whose bytes all lie in 1..32, or an empty one, gives status 2 and never reaches the
// handler.
TEST_F(Frame, BlankCommandWordGivesTwoWithoutHandler) {
    for (const char* word : {"", "   ", "\t \t", "\x01\x1f"}) {
        Block b{word};
        EXPECT_EQ(CommandProc(b.data()), 2) << word;
        EXPECT_EQ(StatProc(), 2);
    }
    EXPECT_TRUE(seen_words.empty());
}

// The word pass works on many bytes at once; it must agree with the rule
// byte by byte: a-z upper-cased, blank when every byte is 1..32, nothing
// after the word's NUL touched, and the next field found after it.
TEST_F(Frame, CommandWordPassAgreesWithTheByteRuleOnEveryLength) {
    // Letters at the case edges ('`' and '{' sit next to a and z), control bytes, 33, 127 and high
    // bytes, picked in a varying order for each length.
    const std::string bytes = std::string("az AZ`{\t\x01\x1f!0\x7f\x80\xe1\xff", 16);
    for (std::size_t length = 0; length <= 255; ++length) {
        // Mixed bytes; blanks only; blanks but for one "!" (33, the first
        // byte that is not trimmed) at the end.
        for (const int kind : {0, 1, 2}) {
            std::vector<char> block(256, 0);
            for (std::size_t i = 0; i < length; ++i) {
                block[i] = kind != 0 ? (i % 2 ? ' ' : '\t') : bytes[(i * 7 + length) % bytes.size()];
            }
            if (kind == 2 && length > 0) block[length - 1] = '!';
            const std::string next = "low\xe9r";
            // The next field fits only while length + 6 < 256, that is, for lengths up to 249.
            // Beyond that the block stays zero and the next field reads as empty.
            if (length + 1 + next.size() < block.size()) std::memcpy(&block[length + 1], next.data(), next.size());
            std::string expected(block.data(), length);
            bool expect_blank = true;
            for (char& c : expected) {
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
                const auto u = static_cast<unsigned char>(c);
                if (u < 1 || u > 32) expect_blank = false;
            }
            seen_words.clear();
            seen_next_fields.clear();
            const int32_t status = CommandProc(block.data());
            if (expect_blank) {
                EXPECT_EQ(status, 2) << length;
                EXPECT_TRUE(seen_words.empty()) << length;
                continue;
            }
            ASSERT_EQ(seen_words.size(), 1u) << length;
            EXPECT_EQ(seen_words[0], expected) << length;
            const bool room = length + 1 + next.size() < block.size();
            EXPECT_EQ(seen_next_fields[0], room ? next : std::string()) << length;
        }
    }
    // A word with no NUL up to the block's end takes the whole block.
    std::vector<char> full(256, 'q');
    CommandProc(full.data());
    EXPECT_EQ(seen_words.back(), std::string(256, 'Q'));
    EXPECT_EQ(seen_next_fields.back(), "");
    // A word with no NUL leaves the cursor at the block's end, 256.
    EXPECT_EQ(plug::field_cursor(), 256);
}

// Status 14 stays for repeated StatProc reads. With no function handler, FuncProc returns "" and
// sets 7, and the next command resets the status to 0.
TEST_F(Frame, StatusNeverCarriesOverAndDefaultFunctionAnswers7) {
    Block fail{"fail"}, ok{"ok"};
    EXPECT_EQ(CommandProc(fail.data()), 14);
    EXPECT_EQ(StatProc(), 14);
    EXPECT_EQ(StatProc(), 14);
    EXPECT_STREQ(FuncProc(ok.data()), "");
    EXPECT_EQ(StatProc(), 7);
    EXPECT_EQ(CommandProc(ok.data()), 0);
    EXPECT_EQ(StatProc(), 0);
}

TEST_F(Frame, ExceptionsBecomeInternalFailure) {
    throw_in_command = true;
    Block b{"x"};
    // The handler's exception is caught by the frame, and the call returns kInternalFailure, which
    // is also kept as the status.
    EXPECT_EQ(CommandProc(b.data()), plug::kInternalFailure);
    EXPECT_EQ(StatProc(), plug::kInternalFailure);
}

TEST_F(Frame, EveryByteIsCopiedAndFieldsAreScannedInPlace) {
    // "cmd" fills 0..3, the empty field is byte 4, and "two" fills 5..8.
    Block b{"cmd", "", "two"};
    b.bytes[255] = 'Z';
    plug::copy_block(b.data());
    EXPECT_EQ(plug::block_copy()[255], 'Z');
    EXPECT_STREQ(plug::next_field(), "cmd");
    // next_field steps the cursor past the field's NUL, so after "cmd" it is at 4.
    EXPECT_EQ(plug::field_cursor(), 4);
    EXPECT_STREQ(plug::next_field(), "");  // two NULs in a row: an empty field
    EXPECT_EQ(plug::field_cursor(), 5);
    EXPECT_STREQ(plug::next_field(), "two");
    EXPECT_EQ(plug::field_text(plug::block_copy() + 5).size, 3u);
    EXPECT_EQ(plug::field_text("elsewhere").size, 9u);
    EXPECT_STREQ(plug::next_field(), "");  // zero bytes the host left
    EXPECT_STREQ(plug::next_field(), "");
}

TEST_F(Frame, FieldWithoutNulEndsAtBlockEnd) {
    std::vector<char> block(256, 'x');
    block[10] = 0;
    plug::copy_block(block.data());
    EXPECT_EQ(std::strlen(plug::next_field()), 10u);
    const char* last = plug::next_field();
    // strlen stops at 245, right after byte 255. The copy therefore holds a NUL past the block's
    // last byte.
    EXPECT_EQ(std::strlen(last), 245u);  // offsets 11..255
    EXPECT_EQ(plug::field_cursor(), 256);
    for (int i = 0; i < 3; ++i) {
        // At the end, next_field keeps giving "" and the cursor stays at 256.
        EXPECT_STREQ(plug::next_field(), "");
        EXPECT_EQ(plug::field_cursor(), 256);
    }

    std::vector<char> no_nul(256, 'y');
    plug::copy_block(no_nul.data());
    EXPECT_EQ(std::strlen(plug::next_field()), 256u);
    EXPECT_STREQ(plug::next_field(), "");
}

// Bytes 1..32 are trimmed from both ends; 127 and 160 are not. is_blank agrees with trimming down
// to nothing.
TEST(TextOps, TrimAndBlank) {
    struct Case {
        const char* in;
        const char* trimmed;
    } cases[] = {
        {"", ""}, {"   \t ", ""}, {" a b ", "a b"}, {"\x01x\x20", "x"},
        {"\xa0", "\xa0"}, {"\x7f ", "\x7f"},
    };
    for (const Case& c : cases) {
        plug::Text t = plug::trim_text(c.in);
        EXPECT_EQ(std::string(t.data, t.size), c.trimmed) << c.in;
        EXPECT_EQ(plug::is_blank(c.in), std::strlen(c.trimmed) == 0) << c.in;
    }
}

TEST(TextOps, UpperCaseTouchesAsciiLettersOnly) {
    char buf[] = "abz{AZ`\xe4q";
    EXPECT_STREQ(plug::upper_in_place(buf), "ABZ{AZ`\xe4Q");
    char out[4];
    // upper_copy writes at most size - 1 letters and a NUL, so "hello" into 4 bytes gives "HEL".
    EXPECT_STREQ(plug::upper_copy("hello", out, sizeof out), "HEL");
}

// Leading spaces are allowed, tabs and trailing text are not. Decimal takes one sign and ranges
// over plus or minus 2147483647, while "-2147483648" is refused. "$" hex has no sign, allows
// leading zeros and at most 32 bits, which are read as signed, so $FFFFFFFF is -1. On failure the
// output is left as it was.
TEST(TextOps, TextToInt) {
    struct Case {
        const char* in;
        bool ok;
        int32_t value;
    } cases[] = {
        {"42", true, 42}, {"  42", true, 42}, {"+7", true, 7}, {"-0", true, 0},
        {"$ff", true, 255}, {"$FF", true, 255}, {"$FFFFFFFF", true, -1},
        {"$80000000", true, INT32_MIN}, {"$000000000001", true, 1},
        {"2147483647", true, 2147483647}, {"-2147483647", true, -2147483647},
        {"00000000000000000042", true, 42},
        {"-2147483648", false, 0}, {"2147483648", false, 0}, {"99999999999999999999", false, 0},
        {"42 ", false, 0}, {"\t5", false, 0}, {"", false, 0}, {" ", false, 0}, {"-", false, 0},
        {"$", false, 0}, {"-$1", false, 0}, {"$-1", false, 0}, {"$100000000", false, 0},
        {"0x10", false, 0}, {"1.5", false, 0}, {"1e3", false, 0}, {"--1", false, 0},
        {"+-1", false, 0}, {"$1g", false, 0},
    };
    for (const Case& c : cases) {
        int32_t v = 12345;
        EXPECT_EQ(plug::text_to_int(c.in, &v), c.ok) << c.in;
        if (c.ok) EXPECT_EQ(v, c.value) << c.in;
        else EXPECT_EQ(v, 12345) << c.in;
    }
}

// The 32-bit DLLs' 64-bit division: every pairing of small, 32-bit, mixed
// and full-width values, both signs, against the machine's own division.
TEST(Divide64, MatchesNativeDivision) {
    const uint64_t values[] = {1, 2, 3, 7, 10, 1000000000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
                               0x100000000, 0x100000001, 0x123456789ABCDEF, 0x7FFFFFFFFFFFFFFF,
                               0x8000000000000000, 0xFFFFFFFFFFFFFFFF, 0xFFFFFFFF00000000,
                               3600000000000, 10000000};
    for (uint64_t n : values) {
        for (uint64_t d : values) {
            uint64_t r = 0;
            // udivmod64 returns the quotient and writes the remainder, compared with the native
            // unsigned operators.
            EXPECT_EQ(plug::udivmod64(n, d, &r), n / d) << n << " / " << d;
            EXPECT_EQ(r, n % d) << n << " % " << d;
            for (int signs = 0; signs < 4; ++signs) {
                // 0 - n wraps as unsigned, so the cast gives -n, and 0x8000000000000000 maps to
                // INT64_MIN. divmod64 must truncate toward zero, with the remainder taking the
                // dividend's sign, as C++ does.
                const auto a = static_cast<int64_t>(signs & 1 ? 0 - n : n);
                const auto b = static_cast<int64_t>(signs & 2 ? 0 - d : d);
                if (b == -1 && a == INT64_MIN) continue;  // overflows in C++ too
                int64_t sr = 0;
                EXPECT_EQ(plug::divmod64(a, b, &sr), a / b) << a << " / " << b;
                EXPECT_EQ(sr, a % b) << a << " % " << b;
            }
        }
    }
}

}  // namespace
