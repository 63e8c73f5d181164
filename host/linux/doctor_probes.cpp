// The doctor's probes on Linux: each reads one fact. Paths are read under a
// root folder ("" for the machine itself; tests give a folder of fake /sys,
// /proc and /dev files), and the system calls that cannot be faked by files
// come through SystemCalls.
#include "doctor_probes.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#endif

#include "common/linux/picture_libraries.h"
#include "midi/choices.h"

namespace host::probe {

namespace {

// F_OK asks only whether the path exists, whatever its type or permissions.
bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A missing or unreadable file yields empty text, which callers treat as nothing found.
std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool library_loads(const char* name) {
    // RTLD_NOLOAD first: a library already in the process is found as it is.
    void* lib = dlopen(name, RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    if (lib == nullptr) lib = dlopen(name, RTLD_LAZY | RTLD_LOCAL);
    if (lib == nullptr) return false;
    // dlclose gives back the reference taken by whichever dlopen succeeded.
    dlclose(lib);
    return true;
}

bool real_root() { return geteuid() == 0; }

bool real_ioperm() {
#if defined(__x86_64__) || defined(__i386__)
    // Asks for two ports starting at 0x42; probe_facts calls this only for root on x86.
    if (ioperm(0x42, 2, 1) != 0) return false;
    // Given back at once: the doctor never touches a port.
    ioperm(0x42, 2, 0);
    return true;
#else
    // Other architectures have no port I/O, so the answer is no.
    return false;
#endif
}

bool real_console() {
    static const char* const kPaths[] = {"/dev/tty0", "/dev/console", "/dev/tty"};
    for (const char* path : kPaths) {
        // O_NONBLOCK keeps open from waiting and O_NOCTTY keeps the terminal from becoming the
        // controlling one; a path that fails to open is skipped.
        const int fd = open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        // KDGKBTYPE answers only on a virtual terminal; it changes nothing.
        char type = 0;
        const bool vt = ioctl(fd, KDGKBTYPE, &type) == 0;
        close(fd);
        // The first path that is a virtual terminal decides; the rest are not tried.
        if (vt) return true;
    }
    return false;
}

bool real_connects(const std::string& socket_path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its terminating NUL must fit in sun_path; a longer path cannot be addressed and
    // counts as not connecting.
    if (socket_path.size() >= sizeof address.sun_path) {
        close(fd);
        return false;
    }
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    // Only whether a listener accepts matters; the socket is closed at once with nothing sent.
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

bool in_path(const std::string& root, const char* program) {
    const char* path = std::getenv("PATH");
    // The sbin folders are searched even when PATH lacks them; with PATH unset the list is
    // ":/sbin:/usr/sbin", whose empty first folder is skipped.
    std::string folders = std::string(path != nullptr ? path : "") + ":/sbin:/usr/sbin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t colon = folders.find(':', start);
        const std::string folder = folders.substr(start, colon - start);
        // Each folder is looked up under root: root "/t" and folder "/usr/bin" check that
        // "/t/usr/bin/mount.cifs" is executable.
        if (!folder.empty() && access((root + folder + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
        // npos marks the last folder; without this break, npos + 1 would wrap to 0 and the scan
        // would start over.
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return false;
}

}  // namespace

SystemCalls real_system() {
    // Field order follows SystemCalls: root, ioperm, console, library_loads, connects.
    return SystemCalls{real_root, real_ioperm, real_console, library_loads, real_connects};
}

bool x86_ports() {
#if defined(__x86_64__) || defined(__i386__)
    return true;
#else
    return false;
#endif
}

bool pcspkr_loaded(const std::string& root) { return exists(root + "/sys/module/pcspkr"); }

std::string tone_device(const std::string& root) {
    DIR* dir = opendir((root + "/sys/class/input").c_str());
    if (dir == nullptr) return "";
    std::string found;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // Only eventN entries are considered; the first in readdir order whose device has the tone
        // bit wins.
        if (name.compare(0, 5, "event") != 0) continue;
        std::string text = read_text(root + "/sys/class/input/" + name + "/device/capabilities/snd");
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        if (text.empty()) continue;
        const std::size_t space = text.rfind(' ');
        const unsigned long bits =
            std::strtoul(text.c_str() + (space == std::string::npos ? 0 : space + 1), nullptr, 16);
        if ((bits & 0x2) != 0) {  // SND_TONE
            found = "/dev/input/" + name;
            break;
        }
    }
    closedir(dir);
    return found;
}

bool writable(const std::string& root, const std::string& path) {
    return !path.empty() && access((root + path).c_str(), W_OK) == 0;
}

bool sound_device(const std::string& root, const SystemCalls& system) {
    // An ALSA playback device ...
    if (DIR* dir = opendir((root + "/dev/snd").c_str())) {
        bool found = false;
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // Playback PCM nodes end in 'p', as "pcmC0D0p" does; capture nodes such as "pcmC0D0c"
            // do not count.
            if (name.compare(0, 4, "pcmC") == 0 && name.back() == 'p') found = true;
        }
        closedir(dir);
        if (found) return true;
    }
    // ... or a sound server that answers.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] == 0) return false;
    // Each socket path is root + XDG_RUNTIME_DIR + name, so the runtime folder comes from the real
    // environment even under a test root.
    for (const char* socket : {"/pulse/native", "/pipewire-0"}) {
        if (system.connects(root + runtime + socket)) return true;
    }
    return false;
}

bool sequencer(const std::string& root) { return exists(root + "/dev/snd/seq"); }

std::string synth_port(const std::string& root) {
    // /proc/asound/seq/clients: 'Client  128 : "FLUID Synth (1234)" [User]'
    // followed by its ports: '  Port   0 : "Synth input port (1234:0)" (-We-)'.
    std::istringstream lines(read_text(root + "/proc/asound/seq/clients"));
    std::string line;
    std::string client;
    int number = -1;
    while (std::getline(lines, line)) {
        if (line.compare(0, 7, "Client ") == 0) {
            // atoi skips the spaces, so "Client  128 : ..." gives 128; ports of client 0, and
            // lines before any client line, are skipped below.
            number = std::atoi(line.c_str() + 7);
            const std::size_t open_quote = line.find('"');
            const std::size_t close_quote = line.rfind('"');
            client = open_quote != std::string::npos && close_quote > open_quote
                         ? line.substr(open_quote + 1, close_quote - open_quote - 1)
                         : "";
            continue;
        }
        const std::size_t port = line.find("Port ");
        if (port == std::string::npos || number <= 0) continue;
        // The kernel's own clients (System, Midi Through) play nothing.
        if (client == "System" || client == "Midi Through") continue;
        const std::size_t caps = line.rfind('(');
        // The port's capabilities are in its last parentheses; a W there, as in "(-We-)", marks a
        // writable port, and the first such port of a playing client is returned.
        if (caps != std::string::npos && line.find('W', caps) != std::string::npos) {
            return client + " (client " + std::to_string(number) + ")";
        }
    }
    return "";
}

std::string soundfont(const std::string& root) {
    for (const char* candidate : midi::kDefaultSoundfonts) {
        // The first readable candidate in midi::kDefaultSoundfonts order wins, returned without
        // the root prefix.
        if (access((root + candidate).c_str(), R_OK) == 0) return candidate;
    }
    return "";
}

bool display_answers(const std::string& root, const std::string& display,
                     const SystemCalls& system) {
    // Local displays only (":N" or "unix:N"): their socket is
    // /tmp/.X11-unix/XN. A display on another host counts as answering.
    std::string rest = display;
    // "unix:0" becomes ":0" by dropping the four letters before its colon.
    if (rest.compare(0, 5, "unix:") == 0) rest = rest.substr(4);
    // A name without a leading ':' (another host) answers true; an empty name answers false.
    if (rest.empty() || rest[0] != ':') return !display.empty();
    // atoi stops at the dot, so ":1.0" checks socket X1.
    const int number = std::atoi(rest.c_str() + 1);
    return system.connects(root + "/tmp/.X11-unix/X" + std::to_string(number));
}

bool mount_cifs(const std::string& root) { return in_path(root, "mount.cifs"); }
bool smbnetfs(const std::string& root) { return in_path(root, "smbnetfs"); }
bool fuse_device(const std::string& root) { return exists(root + "/dev/fuse"); }

}  // namespace host::probe

namespace host {

Facts probe_facts(const std::string& root, const probe::SystemCalls& system) {
    using namespace probe;
    Facts f;
    auto env = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value != nullptr ? value : "");
    };
    f.midi_setting = env("PLUGKIT_MIDI");
    f.speaker_setting = env("PLUGKIT_SPEAKER");
    f.root = system.root();
    f.x86_ports = x86_ports();
    // Short-circuit: system.ioperm is called only when root and x86 both hold.
    f.ioperm_ok = f.root && f.x86_ports && system.ioperm();
    f.pcspkr_loaded = pcspkr_loaded(root);
    f.tone_device = tone_device(root);
    // With no tone device the path is "", which writable reports as not writable.
    f.tone_writable = writable(root, f.tone_device);
    f.console_vt = system.console();
    f.sdl_library = system.library_loads("libSDL2-2.0.so.0");
    f.sound_device = sound_device(root, system);
    f.sequencer = sequencer(root);
    f.synth_port = synth_port(root);
    f.soundfont = soundfont(root);
    f.fluidsynth_library = system.library_loads("libfluidsynth.so.3");
    f.display = env("DISPLAY");
    // display_answers runs only when DISPLAY is set.
    f.display_answers = !f.display.empty() && display_answers(root, f.display, system);
    f.wayland = !env("WAYLAND_DISPLAY").empty();
    // Only the first name of each library is tried; EMF needs both of its libraries to load.
    f.wmf_library = system.library_loads(plugkit::kLibWmf.names[0]);
    f.emf_library = system.library_loads(plugkit::kLibEmf2Svg.names[0]) &&
                    system.library_loads(plugkit::kLibRsvg.names[0]);
    f.mount_cifs = mount_cifs(root);
    f.smbnetfs = smbnetfs(root);
    f.fuse_device = fuse_device(root);
    return f;
}

// The real machine: root "" and the real system calls.
Facts probe_machine() { return probe_facts("", probe::real_system()); }

}  // namespace host
