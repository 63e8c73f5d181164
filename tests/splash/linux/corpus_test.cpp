// The corpus of broken and hostile pictures and clips (make_corpus) through
// the shared check, the Linux plug-in and, when a Windows build is given, the
// 64-bit DLL under Wine: every file gets a status (no crash, no hang), no file
// the check refuses is accepted, a file the check passes loads, and both
// platforms give every file the same status.
//
// Built in (CMake): SPLASH_HOST the native plughost; SPLASH_WINE_HOST
// "RUNNER|plughost.exe" for the Windows side (empty: that part is skipped);
// SPLASH_CORPUS_DIR the folder make_corpus filled. Each host reads all files
// in one run (plughost -v prints every command's status in order).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "picture_formats.h"

namespace {

struct Entry {
    std::string name;
    bool valid = false;
};

std::string corpus_dir() { return SPLASH_CORPUS_DIR; }

bool check_file(const std::string& path, const std::string& name) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    const unsigned char* p = data.empty() ? nullptr : data.data();
    const std::string ext = name.substr(name.rfind('.') + 1);
    if (ext == "avi") {
        splash::ClipLayout clip;
        return splash::check_clip(p, data.size(), clip);
    }
    switch (splash::picture_format_of(name.c_str())) {
        case splash::PictureFormat::kBitmap: {
            splash::BitmapLayout l;
            return splash::parse_bitmap(p, data.size(), l);
        }
        case splash::PictureFormat::kIcon: {
            splash::IconChoice c;
            return splash::choose_icon(p, data.size(), 32, 32, c);
        }
        case splash::PictureFormat::kWmf: {
            splash::MetafileLayout m;
            return splash::parse_wmf(p, data.size(), m);
        }
        case splash::PictureFormat::kEmf: {
            int32_t w = 0, h = 0;
            return splash::parse_emf(p, data.size(), w, h);
        }
        case splash::PictureFormat::kNone: break;
    }
    return false;
}

const std::vector<Entry>& corpus() {
    static std::vector<Entry> entries = [] {
        std::vector<Entry> out;
        std::ifstream list(corpus_dir() + "/corpus.txt");
        std::string name;
        while (std::getline(list, name)) {
            if (name.empty()) continue;
            out.push_back({name, check_file(corpus_dir() + "/" + name, name)});
        }
        return out;
    }();
    return entries;
}

// Runs `host` (a command line prefix) over the whole corpus; the statuses in
// corpus order. Fewer than the corpus holds means the host died on the next.
std::vector<int> run_host(const std::string& host, const std::string& tag) {
    const std::string script = corpus_dir() + "/run_" + tag + ".phs";
    {
        std::ofstream out(script);
        // Shown, so that every picture that loads is also drawn (Windows
        // plays a metafile only when it paints it).
        out << "load splash\nsplash SHOW\n";
        for (const Entry& e : corpus()) {
            const bool clip = e.name.size() > 4 && e.name.substr(e.name.size() - 4) == ".avi";
            out << "splash " << (clip ? "AVI " : "BITMAP ") << e.name << "\n";
        }
        out << "unload splash\n";
    }
    const std::string command = "cd '" + corpus_dir() + "' && " + host + " -v run_" + tag +
                                ".phs 2>/dev/null";
    std::vector<int> statuses;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return statuses;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        const std::string text(line);
        const std::size_t arrow = text.find(" -> ");
        if (text.rfind("splash ", 0) != 0 || arrow == std::string::npos) continue;
        if (text.rfind("splash SHOW", 0) == 0) continue;
        statuses.push_back(std::atoi(text.c_str() + arrow + 4));
    }
    pclose(pipe);
    return statuses;
}

std::string wine_host() {
    std::string s(SPLASH_WINE_HOST);
    if (s.empty()) return "";
    const std::size_t bar = s.find('|');
    if (bar == std::string::npos) return s;
    std::string out = "'";
    out.append(s, 0, bar);
    out += "' '";
    out.append(s, bar + 1);
    out += "'";
    return out;
}

const std::vector<int>& native_statuses() {
    static std::vector<int> statuses = [] {
        std::string host = "'";
        host += SPLASH_HOST;
        host += "'";
        return run_host(host, "native");
    }();
    return statuses;
}

void expect_agrees_with_check(const std::vector<int>& statuses, const char* platform) {
    const std::vector<Entry>& files = corpus();
    ASSERT_GT(files.size(), 100u) << "no corpus in " << corpus_dir();
    ASSERT_EQ(statuses.size(), files.size())
        << platform << ": the host stopped at " << files[statuses.size()].name;
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(statuses[i], files[i].valid ? 0 : 33)
            << platform << ": " << files[i].name << " (the check "
            << (files[i].valid ? "passes" : "refuses") << " it)";
    }
}

bool have_display() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && display[0] != 0;
}

TEST(SplashCorpus, LinuxLoadsExactlyWhatTheCheckPasses) {
    if (!have_display()) GTEST_SKIP() << "no X display";
    expect_agrees_with_check(native_statuses(), "linux");
}

// A FIFO, a device and a folder name no picture or clip: refused at once,
// never waited on (reading a FIFO with no writer would block for good).
TEST(SplashCorpus, NonRegularFilesAreRefusedWithoutBlocking) {
    if (!have_display()) GTEST_SKIP() << "no X display";
    const char* host = SPLASH_HOST;
    const std::string fifo = corpus_dir() + "/fifo";
    std::remove((fifo + ".bmp").c_str());
    std::remove((fifo + ".avi").c_str());
    ASSERT_EQ(std::system(("mkfifo '" + fifo + ".bmp' '" + fifo + ".avi'").c_str()), 0);
    const std::string command =
        "timeout 60 '" + std::string(host) + "' -e 'load splash' -e 'expect 33 splash BITMAP " +
        fifo + ".bmp' -e 'expect 33 splash AVI " + fifo + ".avi' -e 'expect 33 splash AVI " +
        "/dev/zero' -e 'expect 33 splash BITMAP /dev/null' -e 'unload splash'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::remove((fifo + ".bmp").c_str());
    std::remove((fifo + ".avi").c_str());
}

TEST(SplashCorpus, WindowsGivesEveryFileTheStatusLinuxGives) {
    if (!have_display()) GTEST_SKIP() << "no X display";
    const std::string host = wine_host();
    if (host.empty()) GTEST_SKIP() << "no Windows build (SPLASH_WINE_HOST)";
    const std::vector<int> wine = run_host(host, "wine");
    expect_agrees_with_check(wine, "windows");
    const std::vector<int>& native = native_statuses();
    ASSERT_EQ(native.size(), wine.size());
    for (std::size_t i = 0; i < wine.size(); ++i)
        EXPECT_EQ(native[i], wine[i]) << corpus()[i].name;
}

}  // namespace
