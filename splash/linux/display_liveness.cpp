// The X display under the splash window: opening it, asking its server
// whether it still answers, and what happens when it dies or stops answering
// (see display_liveness.h).
#include "display_liveness.h"

#include <gdk/gdkx.h>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace splash {

int g_x_socket = -1;
bool g_have_display = false;
bool g_unreachable = false;
bool g_connection_cut = false;
GdkDisplay* g_display = nullptr;
Display* g_xdisplay = nullptr;

namespace {

// ---- the display ----------------------------------------------------------------
// The GUI thread itself (gui_thread.h) is told how to open a display, how to
// ask the X server whether it still answers, and how to give up on it.

// A job that has not ended after kAnswerTime makes the caller ask the X
// server directly (display_answers: a connection set-up of its own,
// kProbeTime at most): a server that answers is only busy, or the machine
// is, and the wait goes on (up to kLongestWait); one that does not is taken
// for gone. The GUI thread then gets kGraceTime to notice. A server that
// starts afresh on a busy machine (its reset reloads its keymap through a
// program of its own) takes seconds to answer again: kProbeTime leaves it
// that room, while a stopped server still costs a command a few seconds only.
constexpr gint64 kProbeTime = 4 * G_TIME_SPAN_SECOND;
// Between two connections to a server that closed the last one unanswered.
constexpr gulong kRetryPause = 20 * 1000;  // microseconds


// ---- a display that dies or stops answering ---------------------------------------
// GDK's handler for a lost X connection ends the whole process. While the GUI
// thread has a display, our own handler takes its place: it only marks the
// display lost, Xlib's calls on that connection then return at once, and the
// GUI thread drops the window and closes the display (drop_display). A later
// window opens a new display. A server that does not answer in time is
// treated the same way: the caller that waited cuts the connection
// (shutdown), which ends whatever the GUI thread waits for inside Xlib.

XIOErrorHandler g_previous_io = nullptr;      // the handler ours took the place of
bool g_io_installed = false;                  // GUI thread only

int display_lost(Display* display) {
    if (display != g_xdisplay) return g_previous_io != nullptr ? g_previous_io(display) : 0;
    drop_display_soon();
    return 0;
}

// Called by Xlib after display_lost; returning leaves the connection unusable
// but the process running.
void keep_running(Display*, void*) {}

// Counts the displays opened, so that news of a lost one never reaches the
// next (GUI thread only).
unsigned g_display_generation = 0;
unsigned g_drop_queued_for = 0;

void guard_display(GdkDisplay* display) {
    ++g_display_generation;
    g_display = display;
    g_xdisplay = GDK_DISPLAY_XDISPLAY(display);
    XIOErrorHandler previous = XSetIOErrorHandler(display_lost);
    if (previous != display_lost) g_previous_io = previous;
    g_io_installed = true;
    XSetIOErrorExitHandler(g_xdisplay, keep_running, nullptr);
    Lock lock;
    g_x_socket = ConnectionNumber(g_xdisplay);
    g_have_display = true;
}

}  // namespace

// Hands the IO error handler back (at the end of the GUI thread).
void unguard() {
    if (!g_io_installed) return;
    XIOErrorHandler current = XSetIOErrorHandler(g_previous_io);
    if (current != display_lost) XSetIOErrorHandler(current);  // someone else's since
    g_io_installed = false;
}

namespace {

// Cuts the X connection of the GUI thread (any thread; the GUI lock held).
void cut_connection_locked() {
    if (g_x_socket < 0) return;
    shutdown(g_x_socket, SHUT_RDWR);
    g_connection_cut = true;
}

}  // namespace

namespace {

// What one connection set-up sent to the X server came to.
enum class Probe {
    kAnswered,  // the server answered (success, failure or a demand for authentication)
    kNoServer,  // nothing listens there: no server, or one that has died
    kClosed,    // the server took the connection and closed it unanswered
    kSilent,    // no answer before the deadline
};

// Connects to X display `number` (on `host`, "" for the local socket),
// without blocking; -1 when nothing listens there.
int connect_display(const std::string& host, long number, bool* named_host) {
    *named_host = false;
    int fd = -1;
    if (host.empty() || host == "unix") {
        for (int abstract = 1; abstract >= 0 && fd < 0; --abstract) {
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            const int n = std::snprintf(addr.sun_path + abstract, sizeof addr.sun_path - 1,
                                        "/tmp/.X11-unix/X%ld", number);
            const socklen_t size = socklen_t(offsetof(sockaddr_un, sun_path) + abstract + n);
            fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), size) != 0 &&
                errno != EINPROGRESS && errno != EAGAIN) {
                close(fd);
                fd = -1;
            }
        }
        return fd;
    }
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(6000 + number);
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) {
        *named_host = true;  // a host name: not looked up here
        return -1;
    }
    fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd >= 0 && connect(fd, found->ai_addr, found->ai_addrlen) != 0 && errno != EINPROGRESS) {
        close(fd);
        fd = -1;
    }
    freeaddrinfo(found);
    return fd;
}

// Sends a connection set-up without authorisation on `fd` and waits for the
// first byte of the answer until `deadline`: every server answers it at once.
Probe probe(int fd, gint64 deadline) {
    const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    bool sent = false;
    for (;;) {
        const gint64 left = deadline - g_get_monotonic_time();
        if (left <= 0) return Probe::kSilent;
        pollfd p{fd, short(sent ? POLLIN : POLLOUT), 0};
        if (poll(&p, 1, int(left / 1000) + 1) <= 0) continue;
        if (!sent) {
            sent = send(fd, setup, sizeof setup, MSG_NOSIGNAL) == ssize_t(sizeof setup);
            if (!sent) return errno == ECONNREFUSED ? Probe::kNoServer : Probe::kClosed;
            continue;
        }
        unsigned char byte = 0;
        const ssize_t got = recv(fd, &byte, 1, 0);
        if (got == 1) return Probe::kAnswered;
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return Probe::kClosed;
    }
}

}  // namespace

// Whether the X server named by DISPLAY answers a connection set-up within
// kProbeTime: a server that does not (stopped, or stuck) would keep Xlib's
// XOpenDisplay waiting for good. Local (Unix socket) and numeric TCP
// addresses are checked; other names are taken as answering.
//
// A server closes every connection when its last client has left and it
// starts afresh (its reset, which takes a while on a busy machine; this very
// probe may be that last client). A connection it closes unanswered is
// therefore no sign of a dead server: the probe asks again until the server
// answers, nothing listens any more, or kProbeTime has passed.
bool display_answers() {
    const char* name = g_getenv("DISPLAY");
    if (name == nullptr || name[0] == 0) return false;
    const char* colon = std::strrchr(name, ':');
    if (colon == nullptr || name[0] == '/') return true;
    char* end = nullptr;
    const long number = std::strtol(colon + 1, &end, 10);
    if (end == colon + 1 || number < 0 || number > 65535 - 6000) return false;
    std::string host(name, std::size_t(colon - name));
    if (const char* slash = std::strchr(host.c_str(), '/')) host = slash + 1;  // "unix/..."

    const gint64 deadline = deadline_in(kProbeTime);
    for (;;) {
        bool named_host = false;
        const int fd = connect_display(host, number, &named_host);
        if (named_host) return true;
        if (fd < 0) return false;
        const Probe outcome = probe(fd, deadline);
        close(fd);
        if (outcome != Probe::kClosed) return outcome == Probe::kAnswered;
        if (g_get_monotonic_time() >= deadline) return false;
        g_usleep(kRetryPause);  // the server is starting afresh
    }
}

// Opens the display DISPLAY names now (GUI thread) and makes it GTK's
// default; false when none opens. A connection the server closed during its
// reset (see display_answers) is tried again while the server answers.
bool open_display() {
    bool cut = false;
    {
        Lock lock;
        cut = g_connection_cut;
    }
    // A connection cut while the GUI thread had not touched it since.
    if (cut && g_display != nullptr) drop_display();
    if (g_display != nullptr) return true;
    // GTK's default display, left open by an earlier load of the plug-in, is
    // used again.
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || gdk_display_is_closed(display)) {
        const gint64 give_up = deadline_in(kProbeTime);
        for (;;) {
            display = gdk_display_open(nullptr);
            if (display != nullptr) break;
            if (g_get_monotonic_time() >= give_up || !display_answers()) return false;
            g_usleep(kRetryPause);
        }
        gdk_display_manager_set_default_display(gdk_display_manager_get(), display);
    }
    guard_display(display);
    return true;
}

namespace {

// A job got no answer in time (the GUI lock held): the window counts as
// unreachable, and the X connection is cut, so that the GUI thread leaves
// whatever it waits for inside Xlib.
void give_up_on_display_locked() {
    g_unreachable = true;
    cut_connection_locked();
}

}  // namespace

const GuiHooks kDisplayHooks{open_display, display_answers, give_up_on_display_locked};

namespace {

gboolean drop_display_now(gpointer generation) {
    if (GPOINTER_TO_UINT(generation) == g_display_generation && g_display != nullptr) drop_display();
    return G_SOURCE_REMOVE;
}

}  // namespace

// From Xlib's IO error handler, inside some call on the GUI thread: the
// window is dropped once that call has returned to the main loop. Waiters
// learn at once that the window is unreachable.
void drop_display_soon() {
    if (g_drop_queued_for == g_display_generation) return;  // Xlib may report it more than once
    g_drop_queued_for = g_display_generation;
    {
        Lock lock;
        g_unreachable = true;
        g_x_socket = -1;
        gui_notify();
    }
    g_idle_add_full(G_PRIORITY_HIGH, drop_display_now, GUINT_TO_POINTER(g_display_generation),
                    nullptr);
}

}  // namespace splash
