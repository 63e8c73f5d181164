// What plughost writes about a script: safe for a terminal whatever the
// script holds, bounded in number, each failure said once, and the caret of
// a syntax error under the right character.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Result {
    int status = -1;     // exit status, -1 when plughost did not exit
    std::string output;  // standard output and standard error, as they came
};

// Runs plughost with `args`, standard input from `input` (a file; "" for
// /dev/null), and `env` set on top of the test's own environment.
Result plughost(const std::vector<std::string>& args, const std::string& input = "",
             const std::vector<std::pair<std::string, std::string>>& env = {}) {
    int out[2];
    if (pipe(out) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        const std::string in = input.empty() ? "/dev/null" : input;
        if (!freopen(in.c_str(), "rb", stdin)) _exit(127);
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv{const_cast<char*>(PLUGHOST)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(PLUGHOST, argv.data());
        _exit(127);
    }
    close(out[1]);
    Result run;
    char buf[65536];
    ssize_t n = 0;
    while ((n = read(out[0], buf, sizeof buf)) > 0) run.output.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The first byte of `text` a terminal would act on: a control character
// other than newline and tab (C0, DEL, or C1 as UTF-8), or a byte that is not
// valid UTF-8. npos when there is none.
std::size_t first_unsafe(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            if ((b < 0x20 && b != '\n' && b != '\t') || b == 0x7F) return i;
            ++i;
            continue;
        }
        std::size_t n = 0;
        uint32_t cp = 0;
        if (b >= 0xC2 && b <= 0xDF) n = 2, cp = b & 0x1Fu;
        else if (b >= 0xE0 && b <= 0xEF) n = 3, cp = b & 0x0Fu;
        else if (b >= 0xF0 && b <= 0xF4) n = 4, cp = b & 0x07u;
        else return i;
        if (i + n > text.size()) return i;
        for (std::size_t k = 1; k < n; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) return i;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
        if (cp >= 0x80 && cp <= 0x9F) return i;
        i += n;
    }
    return std::string::npos;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

class Output : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("plugkit_output_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string write(const std::string& name, const std::string& bytes) {
        const fs::path file = dir_ / name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file.string();
    }
    fs::path dir_;
};

// A file that is no script at all: a few megabytes of random bytes (a fixed
// seed). Nothing plughost writes may reach the terminal as a control
// character, and it stops after the bound, saying how much it left.
TEST_F(Output, RandomBytesGiveBoundedPrintableOutput) {
    std::mt19937 random(22);
    std::string bytes(4 << 20, 0);
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    const std::string script = write("random.phs", bytes);

    const Result run = plughost({script});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(first_unsafe(run.output), std::string::npos)
        << "at byte " << first_unsafe(run.output) << " of:\n" << run.output.substr(0, 2000);

    // Every report starts with the script's name and a line number; the
    // syntax errors also show the line and a caret (lines of their own).
    std::vector<std::pair<long, std::string>> reports;
    for (const std::string& line : lines_of(run.output)) {
        if (line.rfind(script + ":", 0) != 0) continue;
        std::size_t at = script.size() + 1;
        const std::size_t digits = line.find_first_not_of("0123456789", at);
        if (digits == at || digits == std::string::npos) continue;
        const long line_no = std::stol(line.substr(at, digits - at));
        at = digits;
        if (line[at] == ':' && at + 1 < line.size() && std::isdigit(static_cast<unsigned char>(line[at + 1]))) {
            at = line.find_first_not_of("0123456789", at + 1);  // the column
            if (at == std::string::npos) continue;
        }
        if (line.compare(at, 2, ": ") != 0) continue;
        reports.emplace_back(line_no, line.substr(at + 2));
    }
    ASSERT_EQ(reports.size(), 21u) << run.output;
    long total_lines = 0;
    for (char c : bytes) total_lines += c == '\n' ? 1 : 0;
    if (bytes.back() != '\n') ++total_lines;
    const long last = reports.back().first;
    EXPECT_EQ(reports.back().second, "too many errors (20), plughost stops reading: " +
                                         std::to_string(total_lines - last) + " more lines not read");
    EXPECT_EQ(reports[19].first, last);

    const Result strict = plughost({"--strict", script});
    EXPECT_EQ(strict.status, 2);
    EXPECT_EQ(first_unsafe(strict.output), std::string::npos) << strict.output;
    EXPECT_EQ(strict.output.find("too many errors"), std::string::npos) << strict.output;
}

// The bound counts the script's own errors, wherever its lines come from.
TEST_F(Output, ErrorsStopTheRunAfterTheBound) {
    std::string text;
    std::vector<std::string> args;
    for (int i = 0; i < 25; ++i) {
        text += "bogus" + std::to_string(i) + "\n";
        args.push_back("-e");
        args.push_back("bogus" + std::to_string(i));
    }
    const std::string script = write("bogus.phs", text);
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string last;
    } cases[] = {
        {{script}, "", script + ":20: too many errors (20), plughost stops reading: 5 more lines not read"},
        {args, "", "-e:20: too many errors (20), plughost stops reading: 5 more lines not read"},
        {{}, script, "stdin:20: too many errors (20), plughost stops reading: the rest of the input was not read"},
    };
    for (const Case& c : cases) {
        const Result run = plughost(c.args, c.input);
        EXPECT_EQ(run.status, 2);
        const std::vector<std::string> lines = lines_of(run.output);
        ASSERT_EQ(lines.size(), 21u) << run.output;
        EXPECT_EQ(lines.back(), c.last);
        EXPECT_EQ(run.output.find("bogus20"), std::string::npos) << run.output;
    }
    // Failing commands are results, not errors of the script: all are run.
    std::vector<std::string> failing{"-q", "-e", "load html"};
    for (int i = 0; i < 25; ++i) failing.insert(failing.end(), {"-e", "html X" + std::to_string(i)});
    failing.insert(failing.end(), {"-e", "echo reached"});
    const Result run = plughost(failing);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("reached"), std::string::npos) << run.output;
}

// Whatever plughost repeats of a script comes escaped: control characters
// (but tab) and bytes that are not UTF-8; letters stay letters.
TEST_F(Output, EchoedScriptTextIsEscaped) {
    struct Case {
        std::string line;
        std::string expected;  // a line of the output
    } cases[] = {
        {"\x1b[31mfoo", "-e:1: unknown statement \"\\x1b[31mfoo\" (not a statement nor a loaded "
                        "plug-in; type `help`)"},
        {"d\xc3\xa9j\xc3\xa0", "-e:1: unknown statement d\xc3\xa9j\xc3\xa0 (not a statement nor a "
                               "loaded plug-in; type `help`)"},
        {"\xff\xfe", "-e:1: unknown statement \"\\xff\\xfe\" (not a statement nor a loaded plug-in; "
                     "type `help`)"},
        {"\xc2\x9b" "2J", "-e:1: unknown statement \"\\xc2\\x9b2J\" (not a statement nor a loaded "
                          "plug-in; type `help`)"},
        {"echo \"\\\x1b\"", "-e:1:7: syntax error: unknown escape \\\\x1b"},
        {"echo \"\x1b]0;title\x07\\q\"", "  echo \"\\x1b]0;title\\x07\\q\""},
        {"unload \"\x1b[2J\"", "-e:1: no plug-in called \"\\x1b[2J\" is loaded"},
        {"load \"\r\"", "-e:1: cannot find \\x0d.so (looked in /nowhere; PLUGKIT_PLUGIN_PATH adds "
                        "folders)"},
    };
    for (const Case& c : cases) {
        const Result run = plughost({"--plugin-dir", "/nowhere", "-e", c.line});
        EXPECT_EQ(first_unsafe(run.output), std::string::npos) << run.output;
        const std::vector<std::string> lines = lines_of(run.output);
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.expected), lines.end())
            << "wanted: " << c.expected << "\ngot:\n" << run.output;
    }
}

// The column counts characters, and the caret stands under the character
// however the line is shown: a tab under a tab, four blanks under an escape,
// one under a letter of two bytes.
TEST_F(Output, CaretStandsUnderTheFault) {
    struct Case {
        std::string line;
        std::string header;  // the report's first line
        std::string shown;   // the line as shown
        std::string caret;   // the caret line
    } cases[] = {
        {"echo\t\"a\tb\\q\"", "-e:1:10: syntax error: unknown escape \\q", "  echo\t\"a\tb\\q\"",
         "      \t  \t ^"},
        {"echo \"\xc3\xa9\xc3\xa9\\q\"", "-e:1:9: syntax error: unknown escape \\q",
         "  echo \"\xc3\xa9\xc3\xa9\\q\"", "          ^"},
        {"echo \"\x07\\q\"", "-e:1:8: syntax error: unknown escape \\q", "  echo \"\\x07\\q\"",
         "            ^"},
        {"echo \"\xe6\x97\xa5\\q\"", "-e:1:8: syntax error: unknown escape \\q",
         "  echo \"\xe6\x97\xa5\\q\"", "          ^"},
        {"echo x\"y\"\r", "-e:1:7: syntax error: a quote may only start a field", "  echo x\"y\"",
         "        ^"},
    };
    for (const Case& c : cases) {
        const Result run = plughost({"-e", c.line});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.output, c.header + "\n" + c.shown + "\n" + c.caret + "\n");
    }
    // A line too long for a terminal is shown around the fault.
    const Result run = plughost({"-e", "echo " + std::string(5000, 'x') + "\"y\""});
    const std::vector<std::string> lines = lines_of(run.output);
    ASSERT_EQ(lines.size(), 3u) << run.output;
    EXPECT_EQ(lines[0], "-e:1:5006: syntax error: a quote may only start a field");
    EXPECT_LE(lines[1].size(), 120u);
    EXPECT_EQ(lines[1].rfind("  ...", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].size(), lines[1].find('"') + 1) << lines[1] << "\n" << lines[2];
}

// The same failure again and again is said once, then counted; anything
// said in between starts afresh. The exit status is that of every failure.
TEST_F(Output, RepeatedFailureIsSaidOnceThenCounted) {
    const Result run = plughost({"-q", "-e", "load html", "-e", "html A", "-e", "html B", "-e",
                              "echo between", "-e", "html C", "-e", "bogus", "-e", "html D", "-e",
                              "html E", "-e", "expect 0 html F", "-e", "expect 0 html G"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output,
              "-e:2: html A: status 1 (the plug-in offers no commands)\n"
              "between\n"
              "-e:5: html: status 1 again, 2 more times after line 2\n"
              "-e:6: unknown statement bogus (not a statement nor a loaded plug-in; type `help`)\n"
              "-e:7: html D: status 1 (the plug-in offers no commands)\n"
              "-e:8: html: status 1 again, 1 more time after line 7\n"
              "-e:9: expected 0 (success), got 1 (the plug-in offers no commands)\n"
              "-e:10: expected 0, got 1 again, 1 more time after line 9\n");
}

// `help NAME` lists the statuses the plug-in can return, and no others: a
// status provoked from each plug-in is among them, and html lists only its
// two.
TEST_F(Output, HelpListsTheStatusesAPluginReturns) {
    const Result html = plughost({"-e", "help html"});
    EXPECT_NE(html.output.find("html statuses:\n  0\tsuccess\n  1\tthe plug-in offers no commands\n"),
              std::string::npos)
        << html.output;
    EXPECT_EQ(html.output.find("\n  -1\t"), std::string::npos) << html.output;

    struct Case {
        const char* plugin;
        int status;
        std::vector<std::string> lines;  // after `load`; the last gives `status`
    } cases[] = {
        {"html", 1, {"html X"}},
        {"midi", 2, {"midi \" \""}},
        {"midi", 7, {"call midi"}},
        {"midi", 14, {"midi BOGUS 100"}},
        {"midi", 25, {"midi VELOCITY x"}},
        {"speaker", 14, {"speaker BOGUS 100"}},
        {"speaker", 25, {"speaker C x"}},
        {"netc", 14, {"netc BOGUS"}},
        {"netc", 33, {"netc CONNECT"}},
        {"netc", 7, {"call netc"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"-q", "--plugin-dir", PLUGIN_DIR, "-e",
                                      std::string("load ") + c.plugin};
        for (const std::string& line : c.lines) args.insert(args.end(), {"-e", line});
        args.insert(args.end(), {"-e", std::string("status ") + c.plugin, "-e",
                                 std::string("help ") + c.plugin});
        const Result run = plughost(args, "", {{"PLUGKIT_MIDI", "none"}, {"PLUGKIT_SPEAKER", "emulated"}});
        const std::string code = std::to_string(c.status);
        EXPECT_NE(run.output.find("\n" + code + "\n"), std::string::npos)
            << c.plugin << ": the status is not " << code << ":\n" << run.output;
        EXPECT_NE(run.output.find("statuses:"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("\n  " + code + "\t", run.output.find("statuses:")),
                  std::string::npos)
            << c.plugin << " returns " << code << " but help does not list it:\n" << run.output;
    }
}

}  // namespace
