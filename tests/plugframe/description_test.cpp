// A plug-in's description: the text its macros build, found in a library's
// bytes and parsed back.
#include <gtest/gtest.h>

#include <string>

#include "description_reader.h"
#include "status.h"

namespace {

// Checks that the description text, which the PLUG_DESCRIBE_* macros join into one literal, parses
// back into the same fields. It also checks that malformed lines are skipped and that
// find_description picks the text out of raw bytes. This X-macro list feeds PLUG_DESCRIBE_STATUS
// with a code, a meaning and a setup or script kind. PLUG_STATUS_ROW adds the two shared rows
// around it.
#define TEST_STATUS_LIST(X)                              \
    X(kNoDevice, 33, "no device", setup)                 \
    X(kRefused, 36, "the device refused the request", setup) \
    X(kBadFile, 40, "the file is not a song", script)

// Lines are tab-separated and newline-terminated, as the final hand-written line shows. A line of
// a kind the reader does not know is skipped.
constexpr char kText[] =
    PLUG_DESCRIBE_PLUGIN("TEST", "plugkit-test", "a plug-in for the tests")
    PLUG_DESCRIBE_COMMAND("test NOTE MS", "a timed note")
    PLUG_DESCRIBE_COMMAND("test OPEN | CLOSE", "open / close")
    PLUG_DESCRIBE_FUNCTION("call test TEXT", "the text")
    PLUG_STATUS_ROW(kEmptyField, PLUG_DESCRIBE_SHARED_STATUS)
    TEST_STATUS_LIST(PLUG_DESCRIBE_STATUS)
    PLUG_STATUS_ROW(kFileMissing, PLUG_DESCRIBE_SHARED_STATUS)
    PLUG_DESCRIBE_VARIABLE("PLUGKIT_TEST")
    PLUG_DESCRIBE_BACKEND("alsa", "auto", "linux", "alsa[:PORT]", "-", "load snd-seq")
    PLUG_DESCRIBE_BACKEND("wav", "named", "any", "wav:FILE.wav", "libsdl2-2.0-0", "name a file")
    "future\tkinds\tare\tskipped\n";

TEST(Description, MacrosBuildWhatTheReaderParses) {
    const plug::Description d = plug::parse_description(kText);
    ASSERT_TRUE(d.valid());
    EXPECT_EQ(d.name, "TEST");
    EXPECT_EQ(d.package, "plugkit-test");
    EXPECT_EQ(d.summary, "a plug-in for the tests");
    ASSERT_EQ(d.commands.size(), 2u);
    EXPECT_EQ(d.commands[1].usage, "test OPEN | CLOSE");
    EXPECT_EQ(d.commands[1].help, "open / close");
    ASSERT_EQ(d.functions.size(), 1u);
    EXPECT_EQ(d.functions[0].usage, "call test TEXT");
    // Statuses keep macro order: the shared kEmptyField row (code 2) first, the three listed ones
    // next, then kFileMissing, whose code is -1.
    ASSERT_EQ(d.statuses.size(), 5u);
    EXPECT_EQ(d.statuses[0].code, 2);
    EXPECT_FALSE(d.statuses[0].setup);
    EXPECT_EQ(d.statuses[0].meaning, "a required field is empty");
    ASSERT_NE(d.status(36), nullptr);
    EXPECT_TRUE(d.status(36)->setup);
    EXPECT_FALSE(d.status(40)->setup);
    // status() finds rows by code, negative ones included, and returns null for a code it lacks.
    EXPECT_EQ(d.status(-1)->meaning, "the named file does not exist");
    EXPECT_EQ(d.status(99), nullptr);
    EXPECT_EQ(d.variable, "PLUGKIT_TEST");
    ASSERT_EQ(d.backends.size(), 2u);
    EXPECT_EQ(d.backends[0].name, "alsa");
    // The "auto" column makes named_only false and "named" makes it true.
    EXPECT_FALSE(d.backends[0].named_only);
    EXPECT_EQ(d.backends[0].package, "");  // "-"
    EXPECT_EQ(d.backends[0].fix, "load snd-seq");
    EXPECT_TRUE(d.backend("wav")->named_only);
    EXPECT_EQ(d.backend("wav")->platform, "any");
    EXPECT_EQ(d.backend("wav")->package, "libsdl2-2.0-0");
}

TEST(Description, MalformedLinesAreSkipped) {
    // Skipped: a non-numeric code, a status with too few columns, an empty line, a line opening
    // with a tab, and a bare "backend". The later "plugin\tOK" still sets the name.
    const plug::Description d = plug::parse_description(
        "status\tx33\tsetup\tnot a number\nstatus\t34\n\n\tplugin\tNO\nplugin\tOK\n"
        "status\t-1\tscript\tmissing\nbackend\n");
    EXPECT_EQ(d.name, "OK");
    ASSERT_EQ(d.statuses.size(), 1u);
    EXPECT_EQ(d.statuses[0].code, -1);
    EXPECT_TRUE(d.backends.empty());
    // Without a plugin line the description is not valid, even when other lines parse.
    EXPECT_FALSE(plug::parse_description("command\tx\thelp\n").valid());
}

TEST(Description, FoundInBytesAfterTheMarker) {
    // Bytes as a library holds them: code around, a bare marker first (a
    // reader's own constant), then the description up to its NUL.
    std::string bytes("\x7f" "ELF\0\0junk", 10);
    // A marker followed at once by NUL holds nothing, so the search moves past it. The first
    // marker with content wins over any later one.
    bytes += std::string(PLUG_DESCRIPTION_MARKER) + '\0' + "more";
    bytes += std::string(PLUG_DESCRIPTION_MARKER) + "plugin\tREAL\tpkg\tsummary\n" + '\0';
    bytes += std::string(PLUG_DESCRIPTION_MARKER) + "plugin\tLATER\n" + '\0';
    EXPECT_EQ(plug::find_description(bytes).name, "REAL");

    // A description cut off before its NUL (a truncated file) is none.
    const std::string cut = std::string("xx") + PLUG_DESCRIPTION_MARKER + "plugin\tCUT\n";
    // Without its closing NUL the text is treated as no description at all.
    EXPECT_FALSE(plug::find_description(cut).valid());
    EXPECT_FALSE(plug::find_description("no marker here").valid());
    // A path that cannot be read gives an invalid description, not an exception.
    EXPECT_FALSE(plug::read_description("/nonexistent/plug-in.so").valid());
}

}  // namespace
