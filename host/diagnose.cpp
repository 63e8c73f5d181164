#include "diagnose.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#ifndef _WIN32
#include <dlfcn.h>
#include <netdb.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>

#include "common/linux/picture_libraries.h"
#endif

#include "midi/choices.h"
#include "speaker/choices.h"

namespace host {

namespace {

#ifndef _WIN32
// A setting "name" or "name:argument" split at the first colon.
struct Setting {
    std::string name;
    std::string argument;
    bool has_argument = false;
};

Setting split(const std::string& value) {
    Setting s;
    const std::size_t colon = value.find(':');
    s.name = value.substr(0, colon);
    if (colon != std::string::npos) {
        s.argument = value.substr(colon + 1);
        s.has_argument = true;
    }
    return s;
}

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool automatic(const std::string& value) { return value.empty() || value == "auto"; }

// Why the file backends' next block (4096 bytes at most) cannot go into
// `file`, which exists and may be written: its file system is full, or it
// has reached this process's file size limit; "" otherwise. A write that
// failed half way through a render leaves the file just so.
std::string no_room(const std::string& file) {
    constexpr unsigned long long kBlock = 4096;
    struct statvfs fs {};
    if (statvfs(file.c_str(), &fs) == 0) {
        const unsigned long long blocks = geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
        if (blocks * fs.f_frsize < kBlock) return std::strerror(ENOSPC);
    }
    rlimit limit{};
    struct stat st {};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        stat(file.c_str(), &st) == 0 &&
        static_cast<unsigned long long>(st.st_size) + kBlock > limit.rlim_cur) {
        return std::strerror(EFBIG);
    }
    return "";
}

// Why `file` cannot be created or written, or "" when it can.
std::string unwritable(const std::string& file, bool truncates) {
    if (file.empty()) return "no file named";
    if (access(file.c_str(), F_OK) == 0) {
        if (std::filesystem::is_directory(file)) return "it is a directory";
        return access(file.c_str(), W_OK) == 0 ? no_room(file) : std::strerror(errno);
    }
    (void)truncates;
    std::filesystem::path parent = std::filesystem::path(file).parent_path();
    if (parent.empty()) parent = ".";
    if (access(parent.c_str(), F_OK) != 0) return std::strerror(errno);
    if (!std::filesystem::is_directory(parent)) return parent.string() + " is not a directory";
    if (access(parent.c_str(), W_OK) != 0) return std::strerror(errno);
    return "";
}

// What is wrong with the argument of a MIDI choice, or "".
std::string argument_cause(const std::string& prefix, midi::ChoiceArgument kind, const Setting& s) {
    using midi::ChoiceArgument;
    switch (kind) {
        case ChoiceArgument::kOutputFile:
        case ChoiceArgument::kLogFile: {
            if (!s.has_argument && kind == ChoiceArgument::kLogFile) return "";
            const std::string why = unwritable(s.argument, true);
            if (why.empty()) return "";
            return prefix + "the file " + (s.argument.empty() ? "(none)" : s.argument) +
                   " cannot be written (" + why + ")";
        }
        case ChoiceArgument::kSoundfont:
            if (!s.has_argument) return "";
            if (access(s.argument.c_str(), R_OK) == 0) return "";
            return prefix + "the soundfont cannot be read (" + std::strerror(errno) + ")";
        default: return "";
    }
}

std::string midi_cause() {
    const std::string value = env("PLUGKIT_MIDI");
    if (automatic(value)) return "";
    const std::string prefix = "PLUGKIT_MIDI=" + value + ": ";
    const Setting s = split(value);
    using midi::ChoiceArgument;
    std::string usages;
#define HOST_MIDI_CHOICE(id, automatic, argument, real_time, usage)                        \
    usages += std::string(usages.empty() ? "" : ", ") + usage;                            \
    if (s.name == #id && (!s.has_argument || ChoiceArgument::argument != ChoiceArgument::kNoArgument)) { \
        return argument_cause(prefix, ChoiceArgument::argument, s);                       \
    }
    MIDI_CHOICE_LIST(HOST_MIDI_CHOICE)
#undef HOST_MIDI_CHOICE
    return prefix + "not a MIDI output (auto, " + usages + ")";
}

std::string speaker_cause() {
    const Setting s = split(env("PLUGKIT_SPEAKER"));
    if (s.name != "wav") return "";
    const std::string why = unwritable(s.argument, true);
    if (why.empty()) return "";
    return "PLUGKIT_SPEAKER=" + env("PLUGKIT_SPEAKER") + ": the file " +
           (s.argument.empty() ? "(none)" : s.argument) + " cannot be written (" + why + ")";
}

// A socket connected (or connecting) to the X server of display `number`
// on `host` ("" or "unix": this machine's socket), -1 when none takes the
// connection, -2 for a host given by name (not looked up: that may wait on
// the network).
int connect_x(const std::string& host, long number) {
    if (host.empty() || host == "unix") {
        // The abstract socket first, then the file, as Xlib tries them.
        for (int abstract = 1; abstract >= 0; --abstract) {
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            const int n = std::snprintf(addr.sun_path + abstract, sizeof addr.sun_path - 1,
                                        "/tmp/.X11-unix/X%ld", number);
            const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) +
                                                     static_cast<std::size_t>(abstract + n));
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0) return -1;
            if (connect(fd, reinterpret_cast<sockaddr*>(&addr), size) == 0 ||
                errno == EINPROGRESS || errno == EAGAIN) {
                return fd;
            }
            close(fd);
        }
        return -1;
    }
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(6000 + number);
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -2;
    int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd >= 0 && connect(fd, found->ai_addr, found->ai_addrlen) != 0 && errno != EINPROGRESS) {
        close(fd);
        fd = -1;
    }
    freeaddrinfo(found);
    return fd;
}

// Whether the server on `fd` answers a connection set-up (without
// authorisation: every X server answers that at once, if only to refuse it)
// within two seconds.
bool answers(int fd) {
    const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    bool sent = false;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, static_cast<short>(sent ? POLLIN : POLLOUT), 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()) + 1);
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        if (!sent) {
            sent = send(fd, setup, sizeof setup, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof setup);
            if (!sent) return false;
            continue;
        }
        unsigned char byte = 0;
        return recv(fd, &byte, 1, 0) == 1;
    }
}

// splash reports 99 when it cannot open its window, most often for want of
// an X display: none named, a name that is no display name, or a display
// whose server does not answer (stopped, never started, or stuck).
std::string splash_cause() {
    const char* env = std::getenv("DISPLAY");
    if (env == nullptr || env[0] == 0) {
        return "no display: DISPLAY is not set, and splash needs an X display "
               "(a headless one such as Xvfb will do)";
    }
    const std::string display = env;
    const std::string named = "no display: DISPLAY=" + display;
    const std::size_t colon = display.rfind(':');
    if (display[0] == '/') return "";  // a socket path of its own: not judged here
    char* end = nullptr;
    const long number = colon == std::string::npos ? -1 : std::strtol(display.c_str() + colon + 1, &end, 10);
    if (colon == std::string::npos || end == display.c_str() + colon + 1 || number < 0 ||
        number > 65535 - 6000) {
        return named + " is not an X display name (such as :0 or host:0)";
    }
    std::string host = display.substr(0, colon);
    if (const std::size_t slash = host.find('/'); slash != std::string::npos) {
        host = host.substr(slash + 1);  // "unix/host"
    }
    const int fd = connect_x(host, number);
    if (fd == -2) return "";  // a host name: whether it answers is not looked up
    const bool up = fd >= 0 && answers(fd);
    if (fd >= 0) close(fd);
    if (up) return "";
    return named + " names no X server that answers";
}
#endif

}  // namespace

std::string misconfiguration(const std::string& plugin, int32_t status) {
#ifdef _WIN32
    (void)plugin;
    (void)status;
    return "";
#else
    if (plugin == "MIDI" && status >= 33 && status <= 36) return midi_cause();
    if (plugin == "SPEAKER" && status == 33) return speaker_cause();
    if (plugin == "SPLASH" && status == 99) return splash_cause();
    return "";
#endif
}

bool doctor_knows(const std::string& plugin, int32_t status) {
    // netc: no network or a bad path (49), no network provider (50), a
    // failure of the mount itself (54).
    return (plugin == "MIDI" && status == 33) || (plugin == "SPLASH" && status == 99) ||
           (plugin == "NETC" && (status == 49 || status == 50 || status == 54)) ||
           (plugin == "SPEAKER" && status == 33);
}

std::string fast_refusal(const std::string& plugin) {
    const bool midi = plugin == "MIDI";
    if (!midi && plugin != "SPEAKER") return "";
    const char* variable = midi ? "PLUGKIT_MIDI" : "PLUGKIT_SPEAKER";
    const char* files = midi ? "smf:FILE.mid or wav:FILE.wav" : "wav:FILE.wav";
#ifdef _WIN32
    return std::string("--fast: ") + (midi ? "midi" : "speaker") +
           " has no file output on Windows, and a device would play at the wrong speed "
           "(run the script without --fast, or on Linux with " + variable + "=" + files + ")";
#else
    const Setting s = split(env(variable));
    bool real_time = true;
    if (midi) {
#define HOST_MIDI_REAL_TIME(id, automatic, argument, rt, usage) \
    if (s.name == #id) real_time = rt;
        MIDI_CHOICE_LIST(HOST_MIDI_REAL_TIME)
#undef HOST_MIDI_REAL_TIME
    } else {
#define HOST_SPEAKER_REAL_TIME(id, automatic, takes_file, rt, usage) \
    if (s.name == #id) real_time = rt;
        SPEAKER_CHOICE_LIST(HOST_SPEAKER_REAL_TIME)
#undef HOST_SPEAKER_REAL_TIME
    }
    if (!real_time) return "";
    return std::string("--fast: ") + (midi ? "midi" : "speaker") +
           " would play on a device, at the wrong speed; set " + variable + "=" + files +
           " to render into a file, or run without --fast";
#endif
}

std::string missing_library(const std::string& plugin, int32_t status,
                            const std::string& argument) {
#ifdef _WIN32
    (void)plugin;
    (void)status;
    (void)argument;
    return "";
#else
    if (plugin != "SPLASH" || status != 33) return "";
    std::string extension = argument.substr(argument.find_last_of("./\\") + 1);
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    const plugkit::RunTimeLibrary* const wmf[] = {&plugkit::kLibWmf};
    const plugkit::RunTimeLibrary* const emf[] = {&plugkit::kLibEmf2Svg, &plugkit::kLibRsvg};
    std::pair<const plugkit::RunTimeLibrary* const*, std::size_t> needed;
    if (extension == "wmf") needed = {wmf, 1};
    else if (extension == "emf") needed = {emf, 2};
    for (std::size_t i = 0; i < needed.second; ++i) {
        const plugkit::RunTimeLibrary& library = *needed.first[i];
        // Opened as the plug-in opens it, and kept, as the plug-in keeps it.
        bool opens = false;
        for (const char* const* name = library.names; *name != nullptr && !opens; ++name)
            opens = dlopen(*name, RTLD_NOW | RTLD_LOCAL) != nullptr;
        if (!opens) {
            for (char& c : extension) c = static_cast<char>(c - 32);
            return std::string("the picture library ") + library.names[0] +
                   ", which splash needs for " + extension +
                   " files, cannot be opened: install the Debian package " + library.package;
        }
    }
    return "";
#endif
}

}  // namespace host
