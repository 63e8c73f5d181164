// plugkit's performance figures in one table, each beside a reference
// measured in the same run on the same machine:
//   html FuncProc               beside a 256-byte memcpy and a byte-by-byte strip
//   CommandProc, unknown word   beside an empty call through a pointer
//   songs (200 x 10 ms)         beside a plain-sleep player, quiet and with two busy threads
//   splash.so showing a BMP     beside a minimal GTK window (resident memory),
//                               in a bare host and in plughost
//   a 60 s song rendered        beside real time (plughost --fast into the
//                               speaker's WAV, a .mid and the synthesizer's WAV)
//   Windows DLL sizes           beside their limits
// Times are the best of many short rounds (the least disturbed on a shared
// machine). Usage: bench_table [--quick] [GROUP...], where a GROUP (html,
// dispatch, songs, splash, render, dlls) limits the table to those rows.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "plugframe.h"
#include "plugins.h"
#include "song_player.h"
#include "test_block.h"

// The song code links the frame, which wants a plug-in description; the
// plug-ins measured here are the built libraries, loaded at run time.
namespace plug {
const Plugin plugin = {"BENCH", 1, 256, nullptr, nullptr, nullptr, nullptr};
}  // namespace plug

namespace {

std::string bin_dir() { return PLUGKIT_BENCH_BIN_DIR; }

// Many short rounds, the fastest counts: a round that no other process
// interrupted shows the cost itself.
template <class F>
double best_ns(F&& f, int iterations = 1000, int rounds = 400) {
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        const int64_t t0 = timing::now_ns();
        for (int i = 0; i < iterations; ++i) f();
        const int64_t t1 = timing::now_ns();
        best = std::min(best, static_cast<double>(t1 - t0) / iterations);
    }
    return best;
}

struct Row {
    std::string what, plugkit, reference, goal;
};
std::vector<Row> rows;

std::string fmt(const char* format, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

__attribute__((noinline)) int32_t empty_call(const char* block) {
    asm volatile("" : : "r"(block) : "memory");
    return 0;
}
int32_t (*volatile empty_call_ptr)(const char*) = empty_call;

// What the C interface leaves a command at the least: a call through the
// same pointer that copies the host's block (the plug-in may keep no
// pointer into it) and answers a status.
// The copy is made with the frame's own moves on this machine (32 bytes at
// a time; the C library's memcpy starts a string move for 512 bytes on some
// processors, which costs more than the copy itself).
alignas(32) char floor_copy[512];
template <std::size_t kBytes>
#if defined(__x86_64__)
__attribute__((noinline, target("avx"))) int32_t copying_call(const char* block) {
    for (std::size_t i = 0; i < kBytes; i += 32) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(floor_copy + i),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + i)));
    }
#else
__attribute__((noinline)) int32_t copying_call(const char* block) {
    std::memcpy(floor_copy, block, kBytes);
#endif
    asm volatile("" : : "r"(floor_copy) : "memory");
    return 14;
}
int32_t (*volatile copy256_ptr)(const char*) = copying_call<256>;
int32_t (*volatile copy512_ptr)(const char*) = copying_call<512>;

// The reference strip: the whole block copied, then one byte at a time.
char ref_copy[256];
char ref_out[257];
unsigned char ref_flag = 0;
__attribute__((noinline)) const char* byte_strip(const char* block) {
    std::memcpy(ref_copy, block, 256);
    std::size_t kept = 0;
    for (const char* p = ref_copy; p < ref_copy + 255 && *p != 0; ++p) {
        if (*p == '<') ref_flag = 1;
        else if (*p == '>') ref_flag = 0;
        else if (ref_flag == 0) ref_out[kept++] = *p;
    }
    ref_out[kept] = 0;
    return ref_out;
}

// ---- html ---------------------------------------------------------------------
std::string line_of(std::string text, std::size_t length) {
    while (text.size() < length) text += " " + text;
    text.resize(length);
    return text;
}

void html_rows(const bench::LoadedPlugin& html) {
    const char* long_texts[] = {
        "<p>The <b>quick</b> brown fox jumps over the <a href=\"https://example.org/dog\">lazy dog</a>; "
        "see <em>chapter 3</em> and <code>strip()</code> for how the markup is removed.</p>",
        "<tr><td class=\"name\">Widget</td><td class=\"price\">12.50</td><td>in stock</td></tr>",
        "Plain text with a <br/> line break, an &amp; entity and <span style=\"color:red\">red</span> words.",
        "<li><a href=\"/docs/install.html\">Installing</a> the program on a new machine</li>",
    };
    const char* short_texts[] = {"<li>Item one</li>", "Hello, <b>world</b>!", "<td>42</td>",
                                 "plain text line"};
    std::vector<std::vector<char>> longs, shorts;
    for (const char* t : long_texts) longs.push_back(plugtest::make_block(256, {line_of(t, 253), ""}));
    for (const char* t : short_texts) shorts.push_back(plugtest::make_block(256, {t, ""}));

    static char src[256], dst[256];
    const double memcpy_ns = best_ns(
        [] {
            asm volatile("" : : "r"(src) : "memory");
            std::memcpy(dst, src, 256);
            asm volatile("" : : "r"(dst) : "memory");
        });
    for (auto* set : {&longs, &shorts}) {
        unsigned i = 0;
        const double ns = best_ns([&] { html.function((*set)[++i & 3].data()); });
        unsigned j = 0;
        const double ref = best_ns([&] { byte_strip((*set)[++j & 3].data()); });
        const bool is_long = set == &longs;
        // Packed lines: at most 8 memcpys; short (natural) lines: no slower
        // than the 6.7 memcpys they took before the packed lines' goal.
        rows.push_back({is_long ? "html FuncProc, 253-byte lines" : "html FuncProc, short lines",
                        fmt("%.1f ns = ", ns) + fmt("%.1fx memcpy", ns / memcpy_ns),
                        fmt("memcpy 256 B %.1f ns; ", memcpy_ns) + fmt("byte-by-byte strip %.1f ns", ref),
                        std::string(is_long ? "<= 8x memcpy 256 B" : "<= 6.7x memcpy 256 B (kept)") +
                            (ns / memcpy_ns > (is_long ? 8.0 : 6.7) ? ": not met" : "")});
    }
}

// ---- dispatch -------------------------------------------------------------------
void dispatch_rows(const std::vector<bench::LoadedPlugin>& plugins) {
    std::vector<char> block = plugtest::make_block(512, {"nosuchword", "100"});
    const double empty = best_ns([&] { empty_call_ptr(block.data()); });
    const double copy256 = best_ns([&] { copy256_ptr(block.data()); });
    const double copy512 = best_ns([&] { copy512_ptr(block.data()); });
    for (const auto& p : plugins) {
        if (!p) continue;
        const int32_t status = p.command(block.data());
        // Init would start splash's window: the sizes are known.
        const int size = p.name == "midi" || p.name == "speaker" ? 512 : 256;
        const double ns = best_ns([&] { p.command(block.data()); });
        // html reads no block; the others copy theirs first.
        const double floor = status == 1 ? empty : size > 256 ? copy512 : copy256;
        rows.push_back({"CommandProc " + p.name + ", unknown word (status " + std::to_string(status) + ")",
                        fmt("%.1f ns = ", ns) + fmt("%.1fx the empty call", ns / empty),
                        fmt("empty call %.1f ns; ", empty) +
                            (status == 1 ? std::string("no block copied")
                                         : "the same call copying its " + std::to_string(size) + "-byte block " +
                                               fmt("%.1f ns = ", floor) + fmt("%.1fx", floor / empty)),
                        std::string("<= 4x the empty call") + (ns / empty > 4.0 ? ": not met" : "")});
    }
}

// ---- songs ----------------------------------------------------------------------
std::string song_text(const bench::SongFigures& f) {
    return std::to_string(f.shorter_than_half) + " of " + std::to_string(f.notes) + " under half, shortest " +
           fmt("%.2f ms, ", f.shortest_ms) + fmt("drift %+.1f ms", f.drift_ms);
}

void song_rows(bool quick) {
    const int items = quick ? 50 : 200;
    for (int busy : {0, 2}) {
        bench::SongFigures mine, plain;
        {
            bench::CompetingLoad load(busy);
            mine = bench::play_with_notation(items, 10);
            plain = bench::play_with_plain_sleep(items, 10);
        }
        rows.push_back({std::to_string(items) + " x 10 ms song" + (busy ? ", two busy threads" : ""),
                        song_text(mine), "plain sleep: " + song_text(plain),
                        "0 under half; drift bounded"});
    }
}

// ---- splash resident memory -------------------------------------------------------
// Starts argv, waits `settle_ms`, reads its resident size (kB) and whether it
// mapped a vector-picture library, then ends it.
struct Resident {
    long kb = -1;
    bool vector_libraries = false;
};

Resident resident_of(std::vector<std::string> args, int settle_ms) {
    Resident r;
    const pid_t pid = fork();
    if (pid < 0) return r;
    if (pid == 0) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int null_fd = open("/dev/null", 0);
        dup2(null_fd, 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) r.kb = std::atol(line.c_str() + 6);
    }
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find("librsvg") != std::string::npos || line.find("libwmf") != std::string::npos ||
            line.find("libemf2svg") != std::string::npos) {
            r.vector_libraries = true;
        }
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return r;
}

void write_bmp(const std::string& path) {
    const int w = 64, h = 64, row = w * 3;
    const uint32_t size = 54 + row * h;
    std::vector<unsigned char> f(size, 0);
    auto put32 = [&](int at, uint32_t v) { std::memcpy(&f[at], &v, 4); };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    f[26] = 1;
    f[28] = 24;
    for (int i = 54; i < static_cast<int>(size); ++i) f[i] = static_cast<unsigned char>(i * 7);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), size);
}

// The middle of `samples` runs of each, taken in turn (the desktop's
// accessibility bus answers each process at its own pace, which moves a
// figure by a few hundred kB). The reference runs first: the first GTK
// process on a new X server also probes OpenGL for its visuals (and leaves
// the answer on the root window for later ones), which would be counted
// against whichever came first.
long middle(std::vector<long> kb) {
    std::sort(kb.begin(), kb.end());
    return kb.empty() ? -1 : kb[kb.size() / 2];
}

std::string mb(long kb) { return kb < 0 ? std::string("failed") : fmt("%.1f MB", static_cast<double>(kb) / 1024); }

void splash_rows(bool quick) {
    if (getenv("DISPLAY") == nullptr || *getenv("DISPLAY") == 0) {
        rows.push_back({"splash.so showing a BMP, resident", "skipped: no DISPLAY", "", ""});
        return;
    }
    const std::string bmp = "/tmp/plugkit_bench_" + std::to_string(getpid()) + ".bmp";
    write_bmp(bmp);
    std::vector<long> gtk, bare, hosted, host_alone;
    bool vector_libraries = false;
    for (int i = 0, samples = quick ? 1 : 3; i < samples; ++i) {
        gtk.push_back(resident_of({bin_dir() + "/gtk_window_ref", "4000"}, 2500).kb);
        const Resident b = resident_of({bin_dir() + "/splash_host", bin_dir(), bmp, "4000"}, 2500);
        const Resident h = resident_of({bin_dir() + "/plughost", "-e", "load splash", "-e", "splash BITMAP " + bmp,
                                        "-e", "splash SHOW", "-e", "wait 4000"},
                                       2500);
        host_alone.push_back(resident_of({bin_dir() + "/plughost", "-e", "wait 4000"}, 2500).kb);
        bare.push_back(b.kb);
        hosted.push_back(h.kb);
        vector_libraries = vector_libraries || b.vector_libraries || h.vector_libraries;
    }
    unlink(bmp.c_str());
    const std::string libraries = vector_libraries ? " (vector libraries loaded)" : " (no vector library loaded)";
    const std::string reference = "minimal GTK window " + mb(middle(gtk));
    rows.push_back({"splash.so showing a BMP, resident (bare host)", mb(middle(bare)) + libraries, reference,
                    "<= reference + 1 MB; vector libraries only for WMF/EMF"});
    rows.push_back({"the same in plughost", mb(middle(hosted)),
                    reference + "; plughost with no plug-in " + mb(middle(host_alone)),
                    "(plughost's own share, not the plug-in's)"});
}

// ---- DLL sizes ------------------------------------------------------------------
void dll_rows() {
    const char* names[] = {"html", "midi", "speaker", "netc", "splash"};
    for (const char* name : names) {
        std::string sizes;
        double largest = 0;
        for (const char* arch : {"win32", "win64"}) {
            struct stat st{};
            const std::string path = std::string(PLUGKIT_SOURCE_DIR) + "/build/" + arch + "/bin/" + name + ".dll";
            if (!sizes.empty()) sizes += " / ";
            const bool built = stat(path.c_str(), &st) == 0;
            const double kb = static_cast<double>(st.st_size) / 1024;
            if (built && kb > largest) largest = kb;
            sizes += built ? fmt("%.1f KB", kb) : std::string("not built");
        }
        // The limit dll_check enforces (tests/CMakeLists.txt), and the goal where
        // it differs: splash's limit is its size today (so it cannot grow),
        // above its goal, and the row says whether the goal is met.
        const bool splash = std::strcmp(name, "splash") == 0;
        const double limit = std::strcmp(name, "html") == 0 ? 8 : splash ? 25 : 16;
        const double goal = splash ? 24 : limit;
        std::string verdict = fmt("<= %g KB", goal);
        if (largest > goal) verdict += fmt(": not met, %.1f KB over", largest - goal);
        rows.push_back({std::string(name) + ".dll, 32-bit / 64-bit", sizes,
                        fmt("limit %g KB (tests/CMakeLists.txt, dll_check)", limit), verdict});
    }
}

// ---- rendering a song into files -----------------------------------------------------
// plughost --fast plays a 60 s song into a file backend; the figure is the
// song's length over the wall time of the whole run (start-up, loading the
// plug-in and, for the synthesizer, its soundfont included).

// Runs argv with `variable`=`value` and its output discarded; the wall
// time in seconds, or a negative value when it failed.
double run_seconds(std::vector<std::string> args, const char* variable, const std::string& value) {
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) return -1.0;
    if (pid == 0) {
        setenv(variable, value.c_str(), 1);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1.0;
}

// 60 lines of a one-second song for `plugin` (midi opens and closes around them).
std::string write_song_script(const std::string& plugin) {
    const std::string path = "/tmp/plugkit_bench_song_" + std::to_string(getpid()) + ".phs";
    std::ofstream script(path);
    script << "load " << plugin << "\n";
    if (plugin == "midi") script << "midi OPEN\n";
    for (int second = 0; second < 60; ++second) {
        script << plugin << " SONG \"C_1;125 E_1;125 G_1;125 C_2;125 R;100 A_1;150 F_1;125 D_1;125\"\n";
    }
    if (plugin == "midi") script << "midi CLOSE\n";
    return path;
}

void render_rows(bool quick) {
    struct Render {
        const char* what;
        const char* plugin;
        const char* variable;
        const char* value_prefix;
        const char* extension;
        double goal;
    } renders[] = {
        {"60 s song rendered: speaker WAV", "speaker", "PLUGKIT_SPEAKER", "wav:", ".wav", 200},
        {"60 s song rendered: .mid", "midi", "PLUGKIT_MIDI", "smf:", ".mid", 200},
        {"60 s song rendered: synthesizer WAV", "midi", "PLUGKIT_MIDI", "wav:", ".wav", 20},
    };
    for (const Render& r : renders) {
        const std::string script = write_song_script(r.plugin);
        const std::string out = "/tmp/plugkit_bench_render_" + std::to_string(getpid()) + r.extension;
        double best = 1e30;
        for (int i = 0, n = quick ? 1 : 5; i < n; ++i) {
            const double s = run_seconds({bin_dir() + "/plughost", "-q", "--strict", "--fast", script},
                                         r.variable, r.value_prefix + out);
            if (s < 0) {
                best = -1;
                break;
            }
            best = std::min(best, s);
        }
        std::remove(out.c_str());
        std::remove(script.c_str());
        rows.push_back({r.what,
                        best < 0 ? std::string("failed")
                                 : fmt("%.0fx real time", 60.0 / best) + fmt(" (%.3f s)", best),
                        "real time: 60 s", fmt(">= %.0fx", r.goal)});
    }
}

void print_table() {
    std::printf("| figure | plugkit | reference, same run | goal |\n|---|---|---|---|\n");
    for (const Row& r : rows) {
        std::printf("| %s | %s | %s | %s |\n", r.what.c_str(), r.plugkit.c_str(), r.reference.c_str(),
                    r.goal.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    std::vector<std::string> groups;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) quick = true;
        else groups.push_back(argv[i]);
    }
    const auto wanted = [&](const char* group) {
        return groups.empty() || std::find(groups.begin(), groups.end(), group) != groups.end();
    };
    std::vector<bench::LoadedPlugin> plugins;
    for (const char* name : {"html", "midi", "speaker", "netc", "splash"}) {
        plugins.push_back(bench::load_plugin(bin_dir(), name));
    }
    if (plugins[0] && wanted("html")) html_rows(plugins[0]);
    if (wanted("dispatch")) dispatch_rows(plugins);
    if (wanted("songs")) song_rows(quick);
    if (wanted("splash")) splash_rows(quick);
    if (wanted("render")) render_rows(quick);
    if (wanted("dlls")) dll_rows();
    print_table();
    return 0;
}
