// plughost's tokenizer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "meanings.h"
#include "script.h"

namespace {

TEST(Tokenize, FieldsQuotesAndEscapes) {
    struct Case {
        std::string line;
        std::vector<std::string> fields;
    } cases[] = {
        {"", {}},
        {"   # only a comment", {}},
        {"html FOO bar", {"html", "FOO", "bar"}},
        {"  a\tb  ", {"a", "b"}},
        {"a \"\" b", {"a", "", "b"}},
        {"a \"x y\" # c", {"a", "x y"}},
        {"a \"#not comment\"", {"a", "#not comment"}},
        {"\"q\\\"uote\" \"b\\\\s\" \"\\t\\n\\r\" \"\\x41\\xff\"",
         {"q\"uote", "b\\s", "\t\n\r", "A\xff"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> f;
        std::string error;
        ASSERT_TRUE(host::tokenize(c.line, f, error)) << c.line << ": " << error;
        EXPECT_EQ(f, c.fields) << c.line;
    }
}

TEST(Tokenize, RejectsMalformedLines) {
    for (const char* line : {"a \"open", "a \"\\q\"", "a \"\\x4\"", "a\"b\"", "\"a\"b"}) {
        std::vector<std::string> f;
        std::string error;
        EXPECT_FALSE(host::tokenize(line, f, error)) << line;
        EXPECT_FALSE(error.empty());
    }
}

// The meanings come from the plug-ins' status lists: a plug-in's own code
// wins over a shared one, codes of one plug-in mean nothing for another.
TEST(StatusMeaning, PluginCodesBeforeSharedOnes) {
    struct Case {
        const char* plugin;
        int32_t code;
        std::string meaning;
    } cases[] = {
        {"HTML", 1, "the plug-in offers no commands"},
        {"MIDI", 33, "no MIDI output device"},
        {"SPLASH", 33, "the file exists but is not a picture or clip that can be read"},
        {"NETC", 33, "the local name (or, for CONNECT, the remote name) is empty"},
        {"NETC", 53, "logon failure: unknown user name or bad password"},
        {"NETC", 54, "the network call failed for another reason"},
        {"SPEAKER", 33, "unknown status"},
        {"MIDI", 99, "the plug-in failed unexpectedly (internal error or out of memory)"},
        {nullptr, 36, "unknown status"},
        {nullptr, -1, "the named file does not exist"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::status_meaning(c.plugin, c.code), c.meaning)
            << (c.plugin != nullptr ? c.plugin : "(none)") << " " << c.code;
    }
}

}  // namespace
