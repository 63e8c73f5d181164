// plughost doctor: the report written from a plug-in's description and its
// probes' answers, for any machine (the answers come from a table here), and
// the judgement of a plug-in's setting that the doctor and the hints share.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "diagnose.h"
#include "doctor.h"

namespace host {
namespace {

// Backends a, b and last are automatic, f is named only, and elsewhere belongs to another
// platform, so the report must leave it out.
constexpr char kText[] =
    PLUG_DESCRIBE_PLUGIN("TEST", "plugkit-test", "a plug-in for the tests")
    PLUG_DESCRIBE_VARIABLE("PLUGKIT_TEST")
    PLUG_DESCRIBE_TIMED_BACKEND("a", "auto", "any", "a", "-", "fix a", "none", "device")
    PLUG_DESCRIBE_TIMED_BACKEND("b", "auto", "any", "b[:PORT]", "-", "fix b", "port", "device")
    PLUG_DESCRIBE_TIMED_BACKEND("f", "named", "any", "f:FILE", "-", "PLUGKIT_TEST=f:FILE", "write", "file")
    PLUG_DESCRIBE_TIMED_BACKEND("last", "auto", "any", "last", "-", "fix last", "none", "device")
    PLUG_DESCRIBE_BACKEND("elsewhere", "auto", "nowhere", "elsewhere", "-", "")
    PLUG_DESCRIBE_LIBRARY("libpicture.so.1", "libpicture1", "pic pct");

// A machine from a table of answers: backend -> answer (absent: serves).
struct FakeMachine {
    std::map<std::string, plugkit::ProbeAnswer> answers;
    bool library = true;
    Machine machine() const {
        Machine m;
        // The lambda captures `this`, so the `FakeMachine` has to outlive the returned `Machine`;
        // `report` uses it only within the call.
        m.probe = [this](const PluginEntry&, const plug::DescribedBackend& b, const std::string&) {
            const auto it = answers.find(b.name);
            return it != answers.end() ? it->second : plugkit::ProbeAnswer{true, "", ""};
        };
        m.library_opens = [this](const std::string&) { return library; };
        return m;
    }
};

std::string report(const FakeMachine& fake, const char* setting, bool falls_back = false,
                   bool installed = true) {
    // The third argument 1 overwrites any earlier value; nullptr unsets the variable, so the
    // automatic choice is tested.
    if (setting != nullptr) setenv("PLUGKIT_TEST", setting, 1);
    else unsetenv("PLUGKIT_TEST");
    PluginEntry entry;
    entry.name = "test";
    // An empty path makes the report say the plug-in is not installed, as the test at 835 shows.
    entry.path = installed ? "/somewhere/test.so" : "";
    entry.description = plug::parse_description(kText);
    entry.description.falls_back = falls_back;
    std::ostringstream out;
    write_plugin_report(entry, fake.machine(), out);
    // The variable is unset afterwards, so later cases and tests start from the automatic choice.
    unsetenv("PLUGKIT_TEST");
    return out.str();
}

// The empty fix lets the description's own fix appear, as in "fix: fix a".
const plugkit::ProbeAnswer kNo{false, "not here", ""};

TEST(DoctorReport, UsesWhatTheChoiceWouldOpen) {
    struct Case {
        const char* what;
        // In the table, {{{"a", kNo}}} fills `answers` with one entry, and {{}, false} gives an
        // empty map with a library that will not open.
        FakeMachine fake;
        const char* setting;
        bool falls_back;
        // Each case passes when this text occurs anywhere in the report, not when the report
        // equals it.
        const char* want;  // found in the report
    } cases[] = {
        {"the first automatic one that serves", {{{"a", kNo}}}, nullptr, false,
         "test (PLUGKIT_TEST unset: the automatic choice)\n  uses b\n  a: no, not here\n    fix: fix a\n"},
        {"auto is the automatic choice", {{{"a", kNo}}}, "auto", false, "  uses b\n"},
        {"none serves", {{{"a", kNo}, {"b", kNo}, {"last", kNo}}}, nullptr, false,
         "  uses nothing that serves\n"},
        {"a probe's own fix wins", {{{"a", {false, "other reason", "other fix"}}}}, nullptr, false,
         "  a: no, other reason\n    fix: other fix\n"},
        {"named, with its argument", {{{"a", kNo}}}, "b:14:0", false, "  uses b\n"},
        {"named-only ones say how", {{}}, nullptr, false, "  f: ready\n    to use it: PLUGKIT_TEST=f:FILE\n"},
        {"a named file", {{}}, "f:doctor_test_out.bin", false, "  uses f\n"},
        {"a named file that cannot be written", {{}}, "f:/nonexistent-folder/x.bin", false,
         "  uses nothing: it refuses PLUGKIT_TEST=f:/nonexistent-folder/x.bin: the file "
         "/nonexistent-folder/x.bin cannot be written (No such file or directory)\n"},
        {"a value that names no backend", {{}}, "bogus", false,
         "  uses nothing: it refuses PLUGKIT_TEST=bogus: not a TEST output (auto, a, b[:PORT], "
         "f:FILE, last)\n"},
        {"an argument where none is taken", {{}}, "a:x", false, "not a TEST output"},
        {"named, cannot serve, refused", {{{"a", kNo}}}, "a", false,
         "  uses nothing: it refuses PLUGKIT_TEST=a: a cannot serve: not here\n    fix: fix a\n"},
        {"named, cannot serve, the last instead", {{{"a", kNo}}}, "a", true,
         "  a (named) cannot serve: not here; test falls back to last\n  uses last\n"},
        {"a library that does not open", {{}, false}, nullptr, false,
         "  pic pct files: no, libpicture.so.1 is missing\n    fix: sudo apt install libpicture1\n"},
    };
    // `EXPECT` rather than `ASSERT`, so every case runs and each failure names its case and prints
    // the report.
    for (const Case& c : cases) {
        const std::string text = report(c.fake, c.setting, c.falls_back);
        EXPECT_NE(text.find(c.want), std::string::npos) << c.what << ":\n" << text;
        // Another platform's backends are left out.
        EXPECT_EQ(text.find("elsewhere"), std::string::npos) << c.what << ":\n" << text;
    }
}

TEST(DoctorReport, NamesThePackageOfAPlugInNotInstalled) {
    // The whole report is compared, so nothing may follow the "not installed" line except the
    // blank line.
    EXPECT_EQ(report({}, nullptr, false, false), "test: not installed (package plugkit-test)\n\n");
}

TEST(DoctorReport, EveryPlugInOfTheBuildIsDescribed) {
    // Each plug-in of the build has its description, with its package; one
    // with backends answers for them through its probes.
    ASSERT_GT(kBuiltInPluginCount, 0u);
    for (std::size_t i = 0; i < kBuiltInPluginCount; ++i) {
        const plug::Description d = plug::parse_description(kBuiltInPlugins[i].description);
        EXPECT_TRUE(d.valid()) << kBuiltInPlugins[i].name;
        EXPECT_FALSE(d.package.empty()) << kBuiltInPlugins[i].name;
        // A plug-in with backends on this platform must have a doctor entry to answer for them.
        if (!platform_backends(d).empty()) {
            EXPECT_NE(kBuiltInPlugins[i].doctor, nullptr) << kBuiltInPlugins[i].name;
        }
    }
}

TEST(FastRefusal, DevicesAreRefusedFilesAreNot) {
    const plug::Description d = plug::parse_description(kText);
    unsetenv("PLUGKIT_TEST");
    // With the variable unset the automatic choice plays on a device, so `--fast` is refused.
    EXPECT_EQ(fast_refusal(d, "test"),
              "--fast: test would play on a device, at the wrong speed; set PLUGKIT_TEST=f:FILE "
              "to render into a file, or run without --fast");
    setenv("PLUGKIT_TEST", "f:out.bin", 1);
    // An empty answer means no refusal: a named file renders without a device.
    EXPECT_EQ(fast_refusal(d, "test"), "");
    setenv("PLUGKIT_TEST", "last", 1);
    // "last" is a device backend, so naming it is refused just like the automatic choice.
    EXPECT_NE(fast_refusal(d, "test"), "");
    unsetenv("PLUGKIT_TEST");
    // No backends: nothing to refuse.
    EXPECT_EQ(fast_refusal(plug::parse_description("plugin\tX\n"), "x"), "");
}

}  // namespace
}  // namespace host
