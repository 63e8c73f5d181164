// Soak driver: runs plughost, the program a user runs, through a long script
// fed on its standard input and watches the process for what a day's use
// would pile up. Every tenth of the run it waits until plughost has carried
// out everything sent (an `echo` marker comes back; plughost then waits for
// the next line) and takes a sample of the process: RSS, anonymous memory,
// open descriptors, threads, child processes (and helpers that left them),
// its mounts, the files in its own HOME, XDG_RUNTIME_DIR and TMPDIR, and,
// for splash, what the X server holds for it (the X resource extension). After the first tenth (the warm-up)
// nothing may grow: RSS by at most 64 KB, the rest not at all.
//
//   soak PLUGHOST WORKLOAD COMMANDS WORKDIR [CWD]
//
// WORKLOAD: html, splash, midi-synth, midi-smf, midi-wav, speaker-emulated,
// speaker-wav, netc, or script:FILE (FILE's `load` lines once, the rest of
// it over and over). COMMANDS: how many plug-in calls (PLUGKIT_SOAK_COMMANDS
// overrides it). WORKDIR: where the run keeps its files; plughost runs in
// CWD (default WORKDIR; splash finds its pictures in CWD/fixtures). netc reads the share to connect to from
// SOAK_NETC_SHARE, SOAK_NETC_USER and SOAK_NETC_PASSWORD (tests/netc/smb-test.sh
// sets them). With SOAK_WRITE_SCRIPT=FILE the driver writes the script it
// would send to FILE instead (without ABOUT, which waits for a key), for
// `plughost --strict FILE`. Exit status: 0 flat, 1 something grew or plughost failed, 77
// skipped (no display, no backend).
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef SOAK_HAVE_X
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// ---- the plughost process ------------------------------------------------

class Plughost {
public:
    Plughost(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& cwd) {
        int in_pipe[2], out_pipe[2];
        if (pipe2(in_pipe, O_CLOEXEC) != 0) return;
        if (pipe2(out_pipe, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            dup2(in_pipe[0], 0);
            dup2(out_pipe[1], 1);
            if (chdir(cwd.c_str()) != 0) _exit(126);
            for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(in_pipe[0]);
        close(out_pipe[1]);
        in_ = in_pipe[1];
        out_ = out_pipe[0];
        signal(SIGPIPE, SIG_IGN);
    }
    ~Plughost() {
        if (pid_ > 0) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (in_ >= 0) close(in_);
        if (out_ >= 0) close(out_);
    }
    pid_t pid() const { return pid_; }
    bool ended() const { return ended_; }
    bool send(const std::string& text) {
        std::size_t done = 0;
        while (done < text.size()) {
            // Read what plughost prints meanwhile, so that it never blocks on a full pipe.
            pollfd p[2] = {{in_, POLLOUT, 0}, {out_, POLLIN, 0}};
            if (poll(p, 2, 1000) < 0) return false;
            if (p[1].revents & (POLLIN | POLLHUP)) read_some();
            if (ended_) return false;
            if (p[0].revents & (POLLERR | POLLHUP)) return false;
            if (!(p[0].revents & POLLOUT)) continue;
            const ssize_t n = write(in_, text.data() + done, std::min<std::size_t>(text.size() - done, 65536));
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    std::string marker() {
        const std::string m = "@soak" + std::to_string(++markers_) + "@";
        send("echo " + m + "\n");
        return m;
    }
    // Waits until `m` has been printed; false when plughost ended or the time ran out.
    bool wait(const std::string& m, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (output_.find(m + "\n") == std::string::npos) {
            if (ended_ || Clock::now() >= deadline) return false;
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) read_some();
        }
        return true;
    }
    int finish() {
        close(in_);
        in_ = -1;
        while (!ended_) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 60000) <= 0) break;
            read_some();
        }
        // A plughost stuck in a call (a modal ABOUT nobody closed) is ended.
        int status = 0;
        for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
            if (i == 99) {
                kill(-pid_, SIGKILL);
                waitpid(pid_, &status, 0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    const std::string& output() const { return output_; }

private:
    void read_some() {
        char buf[4096];
        const ssize_t n = read(out_, buf, sizeof buf);
        if (n > 0) output_.append(buf, static_cast<std::size_t>(n));
        if (n == 0) ended_ = true;
        // Only the markers matter; keep the tail.
        if (output_.size() > 65536) output_.erase(0, output_.size() - 4096);
    }
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int markers_ = 0;
    bool ended_ = false;
    std::string output_;
};

// ---- samples -------------------------------------------------------------

struct Sample {
    long commands = 0;
    std::map<std::string, long> v;  // figure name -> value
};

long status_field(pid_t pid, const char* name) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::size_t len = std::strlen(name);
    while (std::getline(f, line)) {
        if (line.compare(0, len, name) == 0 && line.size() > len && line[len] == ':') {
            return std::strtol(line.c_str() + len + 1, nullptr, 10);
        }
    }
    return -1;
}

long rollup_field(pid_t pid, const char* name) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    const std::size_t len = std::strlen(name);
    while (std::getline(f, line)) {
        if (line.compare(0, len, name) == 0 && line.size() > len && line[len] == ':') {
            return std::strtol(line.c_str() + len + 1, nullptr, 10);
        }
    }
    return -1;
}

long count_dir(const std::string& path) {
    DIR* d = opendir(path.c_str());
    if (!d) return 0;
    long n = 0;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++n;
    }
    closedir(d);
    return n;
}

// Every entry below `path`, folders included; mount points are not entered.
long count_tree(const std::string& path) {
    DIR* d = opendir(path.c_str());
    if (!d) return 0;
    struct stat top {};
    stat(path.c_str(), &top);
    long n = 0;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        ++n;
        const std::string child = path + "/" + e->d_name;
        struct stat st {};
        if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == top.st_dev) {
            n += count_tree(child);
        }
    }
    closedir(d);
    return n;
}

// Processes other than this one whose command line names `place` (the
// helpers a plug-in starts that outlive their parent, such as a FUSE daemon
// serving a mount below the run's folders).
long count_processes_naming(const std::string& place) {
    DIR* d = opendir("/proc");
    if (!d) return -1;
    long n = 0;
    const std::string self = std::to_string(getpid());
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9' || self == e->d_name) continue;
        std::ifstream f(std::string("/proc/") + e->d_name + "/cmdline");
        std::string cmdline((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (cmdline.find(place) != std::string::npos) ++n;
    }
    closedir(d);
    return n;
}

// The mounts `pid` sees below one of `places` (what others mount on the
// machine meanwhile is not the run's).
long count_mounts(pid_t pid, const std::vector<std::string>& places) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/mountinfo");
    std::string line;
    long n = 0;
    while (std::getline(f, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        for (const std::string& p : places) {
            if (point.compare(0, p.size(), p) == 0) ++n;
        }
    }
    return n;
}

// Child processes of `pid`, zombies included (a child nobody reaps is one that piles up).
long count_children(pid_t pid) {
    DIR* d = opendir("/proc");
    if (!d) return -1;
    long n = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
        std::string stat;
        std::getline(f, stat);
        const std::size_t close_paren = stat.rfind(')');
        if (close_paren == std::string::npos) continue;
        char state = 0;
        long ppid = 0;
        if (std::sscanf(stat.c_str() + close_paren + 1, " %c %ld", &state, &ppid) == 2 && ppid == pid) ++n;
    }
    closedir(d);
    return n;
}

#ifdef SOAK_HAVE_X
// What the X server holds for the clients of process `pid`: the count of each
// resource type and the bytes of its pixmaps; false without the extension.
bool x_resources(::Display* dpy, pid_t pid, std::map<std::string, long>* out) {
    int event_base = 0, error_base = 0;
    if (!XResQueryExtension(dpy, &event_base, &error_base)) return false;
    XResClientIdSpec wanted{None, XRES_CLIENT_ID_PID_MASK};
    long num = 0;
    XResClientIdValue* ids = nullptr;
    if (XResQueryClientIds(dpy, 1, &wanted, &num, &ids) != Success) return false;
    long total = 0, pixmap_bytes = 0, clients = 0;
    for (long i = 0; i < num; ++i) {
        if (XResGetClientPid(&ids[i]) != pid) continue;
        ++clients;
        const XID client = ids[i].spec.client;
        int ntypes = 0;
        XResType* types = nullptr;
        // An Xlib status: non-zero is success (unlike XResQueryClientIds).
        if (XResQueryClientResources(dpy, client, &ntypes, &types) != 0) {
            for (int t = 0; t < ntypes; ++t) {
                char* name = XGetAtomName(dpy, types[t].resource_type);
                (*out)[std::string("X ") + (name ? name : "?")] += types[t].count;
                if (name) XFree(name);
                total += types[t].count;
            }
            XFree(types);
        }
        unsigned long bytes = 0;
        if (XResQueryClientPixmapBytes(dpy, client, &bytes)) pixmap_bytes += static_cast<long>(bytes);
    }
    XResClientIdsDestroy(num, ids);
    (*out)["X clients"] = clients;
    (*out)["X resources"] = total;
    (*out)["X pixmap KB"] = pixmap_bytes / 1024;
    return true;
}
#endif

// ---- workloads -----------------------------------------------------------

// A field for a plughost line: quoted, with every byte that is not plain
// printable ASCII written as an escape.
std::string quote(const std::string& s) {
    std::string q = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            q += '\\';
            q += static_cast<char>(c);
        } else if (c < 32 || c > 126) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            q += buf;
        } else {
            q += static_cast<char>(c);
        }
    }
    return q + "\"";
}

// A reproducible stream of numbers (no dependence on the C library's rand).
struct Random {
    unsigned long long s = 0x9E3779B97F4A7C15ull;
    unsigned next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<unsigned>(s >> 11);
    }
    unsigned below(unsigned n) { return next() % n; }
};

// The tag rule of html, written plainly: every `<` opens a tag, every `>`
// ends one, both and what lies between are dropped. A blank line answers
// nothing and leaves the carried state alone.
struct HtmlModel {
    bool in_tag = false;
    std::string strip(const std::string& line, bool go_on) {
        const bool blank = std::all_of(line.begin(), line.end(),
                                       [](unsigned char c) { return c >= 1 && c <= 32; });
        if (blank) return "";
        if (!go_on) in_tag = false;
        std::string out;
        for (char c : line) {
            if (c == '<') {
                in_tag = true;
            } else if (c == '>') {
                in_tag = false;
            } else if (!in_tag) {
                out += c;
            }
        }
        return out;
    }
};

struct Workload {
    std::vector<std::string> options;  // plughost's
    std::vector<std::string> env;      // NAME=VALUE
    std::vector<std::string> setup;
    // Appends one round of lines; each line is one plug-in call. A line
    // "@ABOUT" stands for splash's ABOUT closed by a key.
    std::function<void(long round, std::vector<std::string>* lines)> round;
    std::vector<std::string> teardown;
    bool x = false;
};

std::string getenv_or(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

bool make_workload(const std::string& name, const std::string& workdir, long commands, Workload* w) {
    auto rnd = std::make_shared<Random>();
    if (name.rfind("script:", 0) == 0) {
        // Any script: its `load` lines once, the rest over and over.
        std::ifstream f(name.substr(7));
        auto body = std::make_shared<std::vector<std::string>>();
        std::string line;
        while (std::getline(f, line)) {
            if (line.empty() || line[0] == '#') continue;
            (line.rfind("load ", 0) == 0 ? w->setup : *body).push_back(line);
        }
        if (body->empty()) return false;
        w->x = std::getenv("DISPLAY") != nullptr;
        w->round = [body](long, std::vector<std::string>* lines) {
            lines->insert(lines->end(), body->begin(), body->end());
        };
        return true;
    }
    if (name == "html") {
        w->setup = {"load html"};
        auto model = std::make_shared<HtmlModel>();
        const std::vector<std::string> parts = {
            "plain text ", "<b>", "</b>", "<a href=\"x.html\">", "link", "</a>", "5 < 6", " and 7 > 3 ", "&lt;&gt;",
            "<!-- c -->", "\t", "  ", "\xC3\xA9t\xC3\xA9", "<p", "class='x'>", "<", ">", "\x01", "x",
        };
        w->round = [model, rnd, parts](long, std::vector<std::string>* lines) {
            for (int i = 0; i < 20; ++i) {
                std::string line;
                const unsigned kind = rnd->below(10);
                if (kind == 0) {
                    line = std::string(rnd->below(4), ' ');  // blank
                } else if (kind == 1) {
                    // Packed: as long as the block allows, tags everywhere.
                    while (line.size() < 240) line += parts[rnd->below(static_cast<unsigned>(parts.size()))];
                    line.resize(240);
                } else {
                    const unsigned n = 1 + rnd->below(8);
                    for (unsigned k = 0; k < n; ++k) line += parts[rnd->below(static_cast<unsigned>(parts.size()))];
                }
                const bool go_on = rnd->below(2) == 0;
                const std::string expected = model->strip(line, go_on);
                lines->push_back("expect " + quote(expected) + " call html " + quote(line) + " " +
                                 (go_on ? "\"go on\"" : "\"\""));
            }
            lines->push_back("expect 1 html NOPE");
        };
        return true;
    }
    if (name == "splash") {
        w->x = true;
        w->setup = {"load splash", "expect 0 splash SIZE 100 100 200 150", "expect 0 splash SHOW"};
        const long rounds = std::max(1L, commands / 60);
        // About twenty ABOUTs in the run: each waits for a key.
        const long about_every = std::max(1L, rounds / 20);
        // The examples' pictures too (SOAK_MEDIA names their folder).
        auto media = std::make_shared<std::vector<std::string>>();
        if (const char* dir = std::getenv("SOAK_MEDIA"); dir && *dir) {
            for (const char* m : {"quadrants.bmp", "icon.ico", "circle.wmf", "shapes.emf"}) {
                media->push_back(std::string(dir) + "/" + m);
            }
        }
        const long warm_rounds = rounds / 10;
        w->round = [about_every, warm_rounds, media](long r, std::vector<std::string>* lines) {
            static const char* const pictures[] = {
                "bmp24_100x50.bmp", "bmp8_64x32.bmp", "bmp1_32x16.bmp", "icon_16_32.ico",
                "placeable_96x48.wmf", "plain_80x40.wmf", "shapes_96x48.emf",
            };
            // Every variation repeats within 20 rounds, well inside the warm-up.
            static const char* const colours[] = {"red", "DkGray", "lime", "yellow", "navy"};
            static const char* const clips[] = {"clip8_64x48.avi", "clip24_61x45.avi", "clip_rle8_61x45.avi",
                                                "clip_rle8_delta_61x45.avi"};
            for (const char* p : pictures) lines->push_back(std::string("expect 0 splash BITMAP fixtures/") + p);
            lines->push_back("expect 33 splash BITMAP fixtures/not_a_picture.bmp");
            lines->push_back("expect 33 splash BITMAP fixtures/not_a_picture.emf");
            lines->push_back("expect -1 splash BITMAP fixtures/missing.bmp");
            // A few places and sizes, all of them within the warm-up.
            static const char* const places[] = {"50 40 120 90", "300 200 319 239", "120 80 200 150",
                                                 "200 300 260 200", "80 60 150 120"};
            lines->push_back(std::string("expect 0 splash SIZE ") + places[r % 5]);
            for (const std::string& m : *media) lines->push_back("expect 0 splash BITMAP " + quote(m));
            lines->push_back("expect 25 splash SIZE 10 20 300 x");
            lines->push_back(std::string("expect 0 splash COLOR ") + colours[r % 5]);
            // 14 (a value or a word not recognised): the error release takes
            // the window, the next command makes a new one. Rarely (every 400
            // rounds): what piles up on a window that lives long goes with it,
            // and a kiosk's window lives all day. In the warm-up often: the
            // first few fresh windows grow GTK's caches and the X shared
            // memory to their size.
            if (r < warm_rounds && r % 10 == 9) {
                lines->push_back("expect 14 splash COLOR \" RED\"");
            } else if (r % 400 == 399) {
                lines->push_back("expect 14 splash NOPE");
            }
            lines->push_back("expect 0 splash SHOW");
            lines->push_back("expect 0 splash STRETCH 1");
            for (const char* p : pictures) lines->push_back(std::string("expect 0 splash BITMAP fixtures/") + p);
            lines->push_back("expect 0 splash STRETCH 0");
            lines->push_back(std::string("expect 0 splash AVI fixtures/") + clips[r % 4]);
            lines->push_back("expect 0 splash AVISHOW");
            lines->push_back("expect 0 splash AVIPLAY");
            lines->push_back("expect 0 splash AVIHIDE");
            lines->push_back("expect 33 splash AVI fixtures/not_a_clip.avi");
            lines->push_back("expect -1 splash AVI fixtures/missing.avi");
            lines->push_back("expect 0 splash HIDE");
            lines->push_back("expect 0 splash show");
            lines->push_back("expect \"\" call splash anything");
            // A kiosk's loop: picture, show, place, colour, hide.
            for (int k = 0; k < 2; ++k) {
                lines->push_back(std::string("expect 0 splash BITMAP fixtures/") + pictures[(r + k) % 7]);
                lines->push_back("expect 0 splash SHOW");
                lines->push_back(std::string("expect 0 splash SIZE ") + places[(r + k) % 5]);
                lines->push_back(std::string("expect 0 splash COLOR ") + colours[(r + k) % 5]);
                lines->push_back("expect 0 splash HIDE");
            }
            lines->push_back("expect 0 splash SIZE 100 100 240 180");
            lines->push_back("expect 0 splash SHOW");
            lines->push_back("expect 0 splash HIDE");
            if (r % about_every == about_every - 1) {
                lines->push_back("expect 0 splash SHOW");
                lines->push_back("@ABOUT");
            }
            while (lines->size() % 60 != 0) lines->push_back("expect 0 splash HIDE");
        };
        w->teardown = {"unload splash"};
        return true;
    }
    if (name.rfind("midi-", 0) == 0) {
        const std::string backend = name.substr(5);
        long open_every = 50;  // rounds between CLOSE/OPEN cycles
        if (const char* e = std::getenv("SOAK_OPEN_EVERY")) open_every = std::max(1L, std::strtol(e, nullptr, 10));
        if (backend == "synth") {
            w->env = {"PLUGKIT_MIDI=synth", "SDL_AUDIODRIVER=dummy"};
        } else if (backend == "smf") {
            w->env = {"PLUGKIT_MIDI=smf:" + workdir + "/soak.mid"};
            w->options = {"--fast"};
            open_every = 1;
        } else if (backend == "wav") {
            w->env = {"PLUGKIT_MIDI=wav:" + workdir + "/soak.wav"};
            w->options = {"--fast"};
        } else {
            return false;
        }
        w->setup = {"load midi", "expect 0 midi OPEN"};
        // Timed notes of 0 ms keep the files (and the real time of the
        // synthesizer) small; every call still sends its messages.
        w->round = [open_every](long r, std::vector<std::string>* lines) {
            static const char* const notes[] = {"C", "E_1", "G_2", "A_1", "Bb_0", "60", "$3C", "Cp_3"};
            lines->push_back("expect 0 midi INSTRUMENT " + std::to_string(r % 128));
            lines->push_back("expect 0 midi CHANNEL " + std::to_string(r % 16));
            lines->push_back("expect 0 midi VELOCITY " + std::to_string(1 + r % 127));
            for (int i = 0; i < 8; ++i) lines->push_back(std::string("expect 0 midi ") + notes[(r + i) % 8] + " 0");
            lines->push_back("expect 0 midi SONG \"C;0 E;0 G;0 R;0 C_2;0\"");
            lines->push_back("expect 0 midi ON A_1");
            lines->push_back("expect 0 midi OFF");
            lines->push_back("expect 0 midi R 0");
            lines->push_back("expect 14 midi H_9 0");
            lines->push_back("expect 25 midi C x");
            lines->push_back("expect 14 midi SONG \"C;0 X;0\"");
            lines->push_back("expect \"\" call midi anything");
            if (r % open_every == open_every - 1) {
                lines->push_back("expect 0 midi CLOSE");
                lines->push_back("expect 0 midi OPEN");
            } else {
                lines->push_back("expect 0 midi OPEN");  // open already: nothing happens
                lines->push_back("expect 0 midi ON C");
            }
        };
        w->teardown = {"expect 0 midi CLOSE", "unload midi"};
        return true;
    }
    if (name.rfind("speaker-", 0) == 0) {
        const std::string backend = name.substr(8);
        if (backend == "emulated") {
            w->env = {"PLUGKIT_SPEAKER=emulated", "SDL_AUDIODRIVER=dummy"};
        } else if (backend == "wav") {
            w->env = {"PLUGKIT_SPEAKER=wav:" + workdir + "/soak.wav"};
            w->options = {"--fast"};
        } else {
            return false;
        }
        w->setup = {"load speaker"};
        w->round = [](long r, std::vector<std::string>* lines) {
            static const char* const notes[] = {"C", "E_1", "G_2", "A_1", "Bb_0", "440", "$3C", "Cp_3"};
            for (int i = 0; i < 8; ++i) lines->push_back(std::string("expect 0 speaker ") + notes[(r + i) % 8] + " 0");
            lines->push_back("expect 0 speaker SONG \"C;0 E;0 G;0 R;0 C_2;1\"");
            lines->push_back("expect 0 speaker ON A_1");
            lines->push_back("expect 0 speaker R 0");
            lines->push_back("expect 0 speaker OFF");
            lines->push_back("expect 14 speaker 20 0");
            lines->push_back("expect 25 speaker C x");
            lines->push_back("expect \"\" call speaker anything");
            lines->push_back("expect 0 speaker ON " + std::to_string(100 + r % 2000));
            lines->push_back("expect 0 speaker OFF");
        };
        w->teardown = {"unload speaker"};
        return true;
    }
    if (name == "netc") {
        const std::string share = getenv_or("SOAK_NETC_SHARE", "");
        if (share.empty()) return false;
        const std::string user = getenv_or("SOAK_NETC_USER", "");
        const std::string password = getenv_or("SOAK_NETC_PASSWORD", "");
        w->setup = {"load netc"};
        // 100 calls a round, one CONNECT and DISCONNECT among them.
        w->round = [share, user, password](long r, std::vector<std::string>* lines) {
            lines->push_back("expect 0 netc LOCALNAME s:");
            lines->push_back("expect 0 netc REMOTENAME " + quote(share));
            lines->push_back("expect 0 netc USERNAME " + quote(user));
            lines->push_back("expect 0 netc PASSWORD " + quote(password));
            lines->push_back("expect 0 netc PROVIDER \"\"");
            lines->push_back(std::string("expect 0 netc RECONNECT ") + (r % 2 ? "\"\"" : "1"));
            lines->push_back("expect 0 netc CONNECT");
            lines->push_back("expect 35 netc CONNECT");  // the letter is taken now
            lines->push_back("expect 0 netc DISCONNECT");
            lines->push_back("expect 51 netc DISCONNECT");  // and free again
            lines->push_back("expect 0 netc RECONNECT \"\"");
            while (lines->size() % 100 != 0) {
                switch (lines->size() % 5) {
                    case 0: lines->push_back("expect 0 netc LOCALNAME t:"); break;
                    case 1: lines->push_back("expect 0 netc PASSWORD " + quote(password + std::to_string(r))); break;
                    case 2: lines->push_back("expect 14 netc NOPE"); break;
                    case 3: lines->push_back("expect 2 netc REMOTENAME \" \""); break;
                    default: lines->push_back("expect \"\" call netc anything"); break;
                }
            }
        };
        w->teardown = {"unload netc"};
        return true;
    }
    return false;
}

// ---- the run -------------------------------------------------------------

const char* const kFlat[] = {"fds", "threads", "children", "helpers", "mounts", "files"};

// What the run prints, also appended to the file PLUGKIT_SOAK_REPORT names
// (test-all shows the figures of every run at the end of its soak step).
std::string g_said;
__attribute__((format(printf, 1, 2))) void say(const char* format, ...) {
    char buf[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    std::fputs(buf, stdout);
    g_said += buf;
}

void append_report() {
    const char* path = std::getenv("PLUGKIT_SOAK_REPORT");
    if (path == nullptr || *path == 0) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fputs(g_said.c_str(), f);
        std::fclose(f);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: soak PLUGHOST WORKLOAD COMMANDS WORKDIR [CWD]\n");
        return 2;
    }
    char* resolved = realpath(argv[1], nullptr);
    const std::string plughost = resolved ? resolved : argv[1];
    std::free(resolved);
    const std::string name = argv[2];
    long commands = std::strtol(argv[3], nullptr, 10);
    if (const char* n = std::getenv("PLUGKIT_SOAK_COMMANDS"); n && *n) commands = std::strtol(n, nullptr, 10);
    std::string workdir = argv[4];
    if (workdir.empty() || workdir[0] != '/') {
        char here[4096];
        if (getcwd(here, sizeof here) != nullptr) workdir = std::string(here) + "/" + workdir;
    }
    if (commands < 100) {
        std::fprintf(stderr, "soak: %ld commands is too short a run\n", commands);
        return 2;
    }

    // splash's rounds vary over 20 rounds of 60 calls: the warm-up must hold them.
    if (name == "splash" && commands < 12000) {
        std::printf("soak splash: %ld calls are too few for its warm-up; 12000 instead\n", commands);
        commands = 12000;
    }
    Workload w;
    if (!make_workload(name, workdir, commands, &w)) {
        say("SKIPPED: soak %s cannot run here (unknown workload or nothing to connect to)\n", name.c_str());
        return 77;
    }
    if (const char* path = std::getenv("SOAK_WRITE_SCRIPT"); path && *path) {
        std::ofstream script(path);
        for (const std::string& l : w.setup) script << l << "\n";
        std::vector<std::string> lines;
        for (long sent = 0, r = 0; sent < commands;) {
            lines.clear();
            w.round(r++, &lines);
            for (const std::string& l : lines) {
                ++sent;
                if (l != "@ABOUT") script << l << "\n";
            }
        }
        for (const std::string& l : w.teardown) script << l << "\n";
        return script.good() ? 0 : 1;
    }

#ifdef SOAK_HAVE_X
    ::Display* dpy = nullptr;
    if (w.x) {
        dpy = std::getenv("DISPLAY") ? XOpenDisplay(nullptr) : nullptr;
        if (!dpy) {
            say("SKIPPED: soak %s needs an X display\n", name.c_str());
            return 77;
        }
    }
#else
    if (w.x) {
        say("SKIPPED: soak %s needs the X libraries, which this build lacks\n", name.c_str());
        return 77;
    }
#endif

    // A home, runtime folder and temporary folder of the run's own: what is
    // left in them is what the plug-in left.
    const std::string home = workdir + "/home", run = workdir + "/run", tmp = workdir + "/tmp";
    for (const std::string& d : {workdir, home, run, tmp}) mkdir(d.c_str(), 0700);
    std::vector<std::string> env = {"HOME=" + home, "XDG_RUNTIME_DIR=" + run, "TMPDIR=" + tmp};
    for (const std::string& e : w.env) env.push_back(e);
    std::vector<std::string> args = {plughost, "--strict", "-q"};
    for (const std::string& o : w.options) args.push_back(o);
    args.push_back("-");
    Plughost host(args, env, argc == 6 ? argv[5] : workdir);
    if (host.pid() <= 0) {
        say("FAIL: soak %s: plughost did not start\n", name.c_str());
        return 1;
    }
    const pid_t pid = host.pid();

    auto sample = [&](long done) {
        Sample s;
        s.commands = done;
        s.v["RSS KB"] = status_field(pid, "VmRSS");
        s.v["anon KB"] = rollup_field(pid, "Anonymous");
        s.v["RSS file KB"] = status_field(pid, "RssFile");
        s.v["RSS shmem KB"] = status_field(pid, "RssShmem");
        s.v["fds"] = count_dir("/proc/" + std::to_string(pid) + "/fd");
        s.v["threads"] = status_field(pid, "Threads");
        s.v["children"] = count_children(pid);
        s.v["helpers"] = count_processes_naming(workdir + "/");
        s.v["mounts"] = count_mounts(pid, {workdir + "/", "/tmp/plugkit-"});
        s.v["files"] = count_tree(home) + count_tree(run) + count_tree(tmp);
#ifdef SOAK_HAVE_X
        if (dpy) x_resources(dpy, pid, &s.v);
#endif
        return s;
    };
    const auto timeout = std::chrono::minutes(10);
    auto settle = [&]() { return host.wait(host.marker(), timeout); };

    const auto start = Clock::now();
    std::string text;
    for (const std::string& l : w.setup) text += l + "\n";
    bool ok = host.send(text) && settle();
    std::vector<Sample> samples;
    long sent = 0, round = 0, abouts = 0;
    std::vector<std::string> lines;
    for (int tenth = 1; ok && tenth <= 10; ++tenth) {
        const long target = commands * tenth / 10;
        text.clear();
        while (ok && sent < target) {
            lines.clear();
            w.round(round++, &lines);
            for (const std::string& l : lines) {
                ++sent;
                if (l != "@ABOUT") {
                    text += l + "\n";
                    if (text.size() > (1 << 20)) {
                        ok = host.send(text);
                        text.clear();
                    }
                    continue;
                }
#ifdef SOAK_HAVE_X
                // ABOUT waits for OK: press Enter until it has returned.
                text += "expect 0 splash ABOUT\n";
                ok = host.send(text);
                text.clear();
                const std::string m = host.marker();
                const auto give_up = Clock::now() + std::chrono::seconds(60);
                const KeyCode key = XKeysymToKeycode(dpy, XK_Return);
                bool closed = false;
                while (ok && !closed && !host.ended() && Clock::now() < give_up) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    XTestFakeKeyEvent(dpy, key, True, CurrentTime);
                    XTestFakeKeyEvent(dpy, key, False, CurrentTime);
                    XFlush(dpy);
                    closed = host.wait(m, std::chrono::milliseconds(200));
                }
                if (!closed && !host.ended()) {
                    say("FAIL: soak %s: ABOUT did not end on Enter\n", name.c_str());
                    ok = false;
                }
                ++abouts;
#endif
            }
        }
        ok = ok && host.send(text) && settle();
        if (ok) samples.push_back(sample(sent));
    }
    text.clear();
    for (const std::string& l : w.teardown) text += l + "\n";
    host.send(text);
    const int rc = host.finish();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    // The figures: one column per sample.
    say("soak %s: %ld plug-in calls (%ld ABOUTs) in %.1f s, %.0f a second; plughost exit %d\n",
                name.c_str(), sent, abouts, seconds, seconds > 0 ? static_cast<double>(sent) / seconds : 0.0, rc);
    if (!samples.empty()) {
        say("  %-16s", "calls");
        for (const Sample& s : samples) say(" %9ld", s.commands);
        say("\n");
        std::map<std::string, long> figures;
        for (const Sample& s : samples) figures.insert(s.v.begin(), s.v.end());
        for (const auto& [figure, value] : figures) {
            (void)value;
            say("  %-16s", figure.c_str());
            for (const Sample& s : samples) {
                auto it = s.v.find(figure);
                say(" %9ld", it == s.v.end() ? -1 : it->second);
            }
            say("\n");
        }
    }
    bool flat = ok && rc == 0 && samples.size() == 10;
    if (!ok || rc != 0) say("FAIL: soak %s: plughost failed (exit %d) after %ld calls\n", name.c_str(), rc, sent);
    if (samples.size() == 10) {
        // After the warm-up (the first tenth) nothing grows.
        const Sample& base = samples.front();
        auto at = [](const Sample& s, const std::string& figure) {
            auto it = s.v.find(figure);
            return it == s.v.end() ? 0L : it->second;
        };
        auto most = [&](const std::string& figure) {
            long m = at(base, figure);
            for (const Sample& s : samples) m = std::max(m, at(s, figure));
            return m;
        };
        const long rss = most("RSS KB") - at(base, "RSS KB");
        say("  after the warm-up: RSS +%ld KB (at most 64), anon +%ld KB", rss,
                    most("anon KB") - at(base, "anon KB"));
        if (rss > 64) flat = false;
        std::vector<std::string> flat_figures(std::begin(kFlat), std::end(kFlat));
        // Every X resource type any sample saw (one that appears late has grown).
        std::map<std::string, long> x_types;
        for (const Sample& s : samples) {
            for (const auto& [figure, value] : s.v) {
                if (figure.rfind("X ", 0) == 0 && figure != "X clients") x_types[figure] = value;
            }
        }
        for (const auto& [figure, value] : x_types) flat_figures.push_back(figure);
        for (const std::string& figure : flat_figures) {
            const long grown = most(figure) - at(base, figure);
            say(", %s +%ld", figure.c_str(), grown);
            if (grown > 0) flat = false;
        }
        say("\n");
    }
    say("%s: soak %s\n", flat ? "FLAT" : "FAIL", name.c_str());
    append_report();
    return flat ? 0 : 1;
}
