// html: tag stripping and its carried-over inside-tag flag, through FuncProc.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugframe.h"
#include "strip_tags.h"
#include "test_block.h"

namespace {

std::vector<char> block(const std::string& text, const std::string& cont) {
    return plugtest::make_block(256, {text, cont});
}

std::string func(const std::string& text, const std::string& cont = "") {
    std::vector<char> b = block(text, cont);
    return FuncProc(b.data());
}

class Html : public ::testing::Test {
protected:
    void SetUp() override {
        plug::reset_frame_for_tests();
        html::inside_tag_flag() = 0;
    }
};

TEST_F(Html, StripsTagsFromOneText) {
    struct Case {
        const char* in;
        const char* out;
        int flag;
    } cases[] = {
        {"a<b>c", "ac", 0}, {"<p>Hello</p>", "Hello", 0}, {"a>b", "ab", 0},
        {"<>", "", 0}, {"<<a>>", "", 0}, {"a<b c", "a", 1}, {"  x  ", "  x  ", 0},
        {"<!-- a > b -->", " b --", 0}, {"&lt;b&gt;", "&lt;b&gt;", 0},
        {"\xe4<\xff>\x80", "\xe4\x80", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(func(c.in), c.out) << c.in;
        EXPECT_EQ(html::inside_tag_flag(), c.flag) << c.in;
    }
}

TEST_F(Html, CarriesTheOpenTagOverWhenAsked) {
    EXPECT_EQ(func("a<b c"), "a");
    EXPECT_EQ(func("no close", "1"), "");  // still inside
    EXPECT_EQ(html::inside_tag_flag(), 1);
    EXPECT_EQ(func("d>e", "yes"), "e");
    EXPECT_EQ(func("a<b c"), "a");
    EXPECT_EQ(func("d>e", " \t"), "de");  // blank continuation starts afresh
}

TEST_F(Html, BlankTextAnswersEmptyAndKeepsFlag) {
    std::vector<char> first = block("x<", "");
    const char* answer = FuncProc(first.data());
    EXPECT_STREQ(answer, "x");
    std::vector<char> blank = block("   ", "");
    EXPECT_STREQ(FuncProc(blank.data()), "");
    EXPECT_EQ(html::inside_tag_flag(), 1);
    // A blank text stops before the result buffer: the previous answer stays.
    EXPECT_STREQ(answer, "x");
}

TEST_F(Html, LongTextsComeBackWhole) {
    std::string text(255, 'q');
    EXPECT_EQ(func(text), text);
    // No NUL at all: the last byte stands where the NUL belongs, and the
    // answer is never longer than 255 characters.
    std::vector<char> no_nul(256, 'r');
    EXPECT_EQ(std::string(FuncProc(no_nul.data())), std::string(255, 'r'));
    no_nul[254] = '<';  // the tag opened at 254 is carried over; byte 255 is not read
    no_nul[255] = '>';
    EXPECT_EQ(std::string(FuncProc(no_nul.data())), std::string(254, 'r'));
    EXPECT_EQ(html::inside_tag_flag(), 1);
    // 255 blank characters make a blank text, whatever stands in byte 255.
    std::vector<char> blank(256, '\x15');
    blank[255] = 'x';
    EXPECT_STREQ(FuncProc(blank.data()), "");
}

// The byte-by-byte definition that every scan must match exactly.
std::string strip_model(const std::string& text, unsigned char& flag) {
    char out[html::kMaxText + 1];
    html::strip_plain(text.c_str(), &flag, out);
    return out;
}

TEST_F(Html, ThePlainLoopIsTheDefinition) {
    unsigned char flag = 0;
    EXPECT_EQ(strip_model("a<b>c", flag), "ac");
    EXPECT_EQ(strip_model("<<a>>x>", flag), "x");
    EXPECT_EQ(strip_model("a<b c", flag), "a");
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(strip_model("d>e", flag), "e");
    EXPECT_EQ(flag, 0);
}

class HtmlScan : public Html, public ::testing::WithParamInterface<html::Scan> {
protected:
    void SetUp() override {
        Html::SetUp();
        html::use_scan(GetParam());
    }
    void TearDown() override { html::use_scan(html::Scan::fastest); }
};

// Each scan where the processor has it; where it has not, the next one runs.
INSTANTIATE_TEST_SUITE_P(EveryScan, HtmlScan,
                         ::testing::Values(html::Scan::fastest, html::Scan::shuffle, html::Scan::portable),
                         [](const ::testing::TestParamInfo<html::Scan>& p) {
                             return p.param == html::Scan::fastest   ? "fastest"
                                    : p.param == html::Scan::shuffle ? "shuffle"
                                                                     : "portable";
                         });

TEST_P(HtmlScan, MatchesTheByteByByteDefinition) {
    // Texts of every length around the scan's 16-byte steps, with marks at
    // every density, both flags carried in and calls that continue each other.
    uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    const char alphabet[] = "<<>>ab c\x01\xff";
    unsigned char model_flag = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::size_t length = 1 + next() % 253;  // leaves room for the continuation field
        const unsigned density = 1 + next() % 12;  // about one mark in `density` bytes
        std::string text;
        for (std::size_t i = 0; i < length; ++i) {
            const unsigned r = next();
            text.push_back(r % density == 0 ? alphabet[r % 4] : alphabet[4 + r % 6]);
        }
        if (plug::is_blank(text.c_str())) continue;  // answered before the scan
        const bool continues = next() % 2 == 0;
        if (!continues) model_flag = 0;
        const std::string want = strip_model(text, model_flag);
        ASSERT_EQ(func(text, continues ? "1" : ""), want) << "round " << round << ": " << text;
        ASSERT_EQ(html::inside_tag_flag(), model_flag) << "round " << round;
    }
}

TEST_F(Html, StatusIsOnlyChangedByCommandProc) {
    EXPECT_EQ(StatProc(), 0);
    func("a<b>c");
    EXPECT_EQ(StatProc(), 0);
    std::vector<char> b = block("x", "");
    EXPECT_EQ(CommandProc(b.data()), 1);
    func("a<b>c");
    EXPECT_EQ(StatProc(), 1);
    int32_t fields = 0, size = 0;
    EXPECT_STREQ(Init(0, 0, 0, &fields, &size), "HTML");
    EXPECT_EQ(fields, 2);
    EXPECT_EQ(size, 256);
}

}  // namespace
