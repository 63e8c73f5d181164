// plughost's tokenizer, typo suggestions and plug-in search.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "meanings.h"
#include "plugins.h"
#include "platform.h"
#include "script.h"
#include "search.h"

namespace {

// Fields split on blanks and tabs, `#` outside quotes ends the line, a pair of quotes gives an
// empty field, and inside quotes the escapes `\"`, `\\`, `\t`, `\n`, `\r` and `\xHH` each turn
// into one byte, so `\xff` yields a byte that is not UTF-8 on its own.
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
        // Every line here must tokenize; on failure the error text is printed beside the line.
        ASSERT_TRUE(host::tokenize(c.line, f, error)) << c.line << ": " << error;
        EXPECT_EQ(f, c.fields) << c.line;
    }
}

TEST(Tokenize, RejectsMalformedLinesAtTheirColumn) {
    struct Case {
        const char* line;
        // Counted from 1: in `a "\q"` the `a` is 1, the blank 2, the quote 3 and the backslash 4.
        std::size_t column;  // 1-based, where the caret goes
    } cases[] = {
        {"a \"open", 3},     // the quote that never closes
        {"a \"\\q\"", 4},   // the backslash of the unknown escape
        {"a \"\\x4\"", 4},  // the backslash of the short \x
        {"a\"b\"", 2},       // a quote inside a field
        {"\"a\"b", 4},       // text straight after the closing quote
    };
    for (const Case& c : cases) {
        std::vector<std::string> f;
        std::string error;
        std::size_t column = 0;
        // The optional fourth argument receives the column, and an error message is required as
        // well, so a rejection is never silent.
        EXPECT_FALSE(host::tokenize(c.line, f, error, &column)) << c.line;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(column, c.column) << c.line << ": " << error;
    }
}

// The meanings come from the plug-ins' descriptions (their status lists, as
// plughost was built with them): a plug-in's own code wins over a shared
// one, codes of one plug-in mean nothing for another.
TEST(StatusMeaning, PluginCodesBeforeSharedOnes) {
    // Looks the plug-in up by name in the built-in table and parses its description; an unknown
    // name gives an empty Description, which the `valid()` assertion below then rejects.
    auto described = [](const char* name) {
        for (std::size_t i = 0; i < host::kBuiltInPluginCount; ++i) {
            if (std::string(host::kBuiltInPlugins[i].name) == name) {
                return plug::parse_description(host::kBuiltInPlugins[i].description);
            }
        }
        return plug::Description{};
    };
    struct Case {
        const char* plugin;
        int32_t code;
        std::string meaning;
    } cases[] = {
        {"html", 1, "the plug-in offers no commands"},
        {"midi", 33, "no MIDI output device"},
        {"splash", 33, "the file exists but is not a picture or clip that can be read"},
        {"netc", 33, "the local name (or, for CONNECT, the remote name) is empty"},
        {"netc", 53, "logon failure: unknown user name or bad password"},
        {"netc", 54, "the network call failed for another reason"},
        {"speaker", 33, "the speaker's output file cannot be written"},
        {"speaker", 34, "PLUGKIT_SPEAKER names no speaker output"},
        {"html", 33, "unknown status"},
        {"midi", 99, "the plug-in failed unexpectedly (internal error or out of memory)"},
        // splash's 99 is its missing window first.
        {"splash", 99, "no window: no display answers (or an internal error, or out of memory)"},
        {nullptr, 36, "unknown status"},
        {nullptr, -1, "the named file does not exist"},
    };
    for (const Case& c : cases) {
        // Cases without a plug-in pass a null description, so only shared codes can have a
        // meaning: -1 has one and 36 does not.
        const plug::Description d = c.plugin != nullptr ? described(c.plugin) : plug::Description{};
        if (c.plugin != nullptr) {
            ASSERT_TRUE(d.valid()) << c.plugin;
        }
        // html's 33 stays "unknown status" although midi, splash, netc and speaker each define 33:
        // a code from one plug-in's list is never used for another.
        EXPECT_EQ(host::status_meaning(c.plugin != nullptr ? &d : nullptr, c.code), c.meaning)
            << (c.plugin != nullptr ? c.plugin : "(none)") << " " << c.code;
    }
}

// An empty result means no suggestion; the cases accept a changed case, two swapped letters and
// one missing letter, but refuse words that are far off, a single letter and a longer word that
// only starts with a known one.
TEST(NearestWord, SuggestsOnlyLikelyTypos) {
    const std::vector<std::string> words = {"load", "unload", "echo", "wait", "status",
                                            "call", "expect", "help", "midi"};
    struct Case {
        const char* typo;
        const char* suggestion;
    } cases[] = {
        {"lod", "load"},   {"LOAD", "load"},    {"exepct", "expect"}, {"stauts", "status"},
        {"mdi", "midi"},   {"unlaod", "unload"}, {"xyz", ""},         {"splash", ""},
        {"q", ""},         {"statusbar", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::nearest_word(c.typo, words), c.suggestion) << c.typo;
    }
}

TEST(PluginSearch, EnvironmentFoldersComeFirstAndAnExplicitFolderStandsAlone) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("plugkit_search_" + std::to_string(getpid()));
    fs::create_directories(root / "a");
    fs::create_directories(root / "b");
    // Only folder b holds the library, so the search must get past the empty folder a.
    std::ofstream(root / "b" / host::library_file_name("thing")) << "x";
    const std::string list = (root / "a").string() + ":" + (root / "b").string();
    setenv("PLUGKIT_PLUGIN_PATH", list.c_str(), 1);
    // With no explicit folder the list is the PLUGKIT_PLUGIN_PATH entries in their order, then the
    // executable's own folder, and possibly more after it.
    const std::vector<std::string> folders = host::plugin_folders("");
    ASSERT_GE(folders.size(), 3u);
    EXPECT_EQ(folders[0], (root / "a").string());
    EXPECT_EQ(folders[1], (root / "b").string());
    EXPECT_EQ(folders[2], host::executable_dir());
    // The first folder that holds the library wins; a name found nowhere gives an empty string.
    EXPECT_EQ(host::find_plugin("thing", folders), (root / "b" / "thing.so").string());
    EXPECT_EQ(host::find_plugin("other", folders), "");
    // An explicit folder replaces the whole list, environment and executable folder included.
    EXPECT_EQ(host::plugin_folders("/explicit"), std::vector<std::string>{"/explicit"});
    unsetenv("PLUGKIT_PLUGIN_PATH");
    fs::remove_all(root);
}

// Without /proc plughost finds itself the way the shell did: a path with a
// slash from the current folder, a bare name through PATH (an executable
// file only, the first folder that has one).
TEST(PluginSearch, ProgramPathFromArgv0) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("plugkit_argv0_" + std::to_string(getpid()));
    fs::create_directories(root / "bin");
    fs::create_directories(root / "other");
    std::ofstream(root / "bin" / "tool") << "x";
    // Only bin/tool is executable; other/tool may be read but not run, so a PATH search must pass
    // it over.
    fs::permissions(root / "bin" / "tool", fs::perms::owner_all);
    std::ofstream(root / "other" / "tool") << "not executable";
    fs::permissions(root / "other" / "tool", fs::perms::owner_read | fs::perms::owner_write);
    const std::string tool = (root / "bin" / "tool").string();
    const std::string other = (root / "other").string();
    // The search has to skip a folder that does not exist and one whose tool is not executable
    // before it reaches bin.
    const std::string path = "/nonexistent:" + other + ":" + (root / "bin").string();
    // The leading empty entry stands for the current folder, which the case using it sets to bin.
    const std::string empty_first = std::string(":").append(other);
    struct Case {
        std::string argv0, path_list, cwd, expected;
    } cases[] = {
        {"tool", path, "/", tool},
        {"bin/tool", "", root.string(), tool},
        {"./bin/../bin/tool", "", root.string(), tool},
        {tool, "", "/", tool},
        {"tool", empty_first, (root / "bin").string(), tool},  // an empty entry is "."
        {"tool", other, "/", ""},
        {"other/tool", "", root.string(), ""},
        {"missing", path, "/", ""},
        {"", path, "/", ""},
    };
    for (const Case& c : cases) {
        // A name with a slash is resolved from `cwd` and normalized, so `./bin/../bin/tool` gives
        // the same path as `bin/tool`; a bare name goes through the list; a missing,
        // non-executable or empty name gives an empty string.
        EXPECT_EQ(host::program_path(c.argv0, c.path_list, c.cwd), c.expected)
            << c.argv0 << " in " << c.path_list << " from " << c.cwd;
    }
    fs::remove_all(root);
}

}  // namespace
