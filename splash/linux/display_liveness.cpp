// The X display under the splash window: opening it, asking its server
// whether it still answers, and what happens when it dies or stops answering
// (see display_liveness.h).
#include "display_liveness.h"

#include "display_probe.h"

#include <gdk/gdkx.h>

#include <sys/socket.h>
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
// server directly (display_answers: a connection set-up of its own): a server
// that answers is only busy, or the machine is, and the wait goes on (up to
// kLongestWait); one that has not answered for the liveness limit
// (kDisplayLivenessMs) is taken for gone, and later commands learn that at
// once until it answers again. The GUI thread then gets kGraceTime to notice.
constexpr gint64 kProbeTime = gint64(kDisplayLivenessMs) * 1000;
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

// The server of the display that last did not answer in time, remembered so
// that later commands do not wait for it again: the connection it took
// without answering is kept, and its late answer (or its closing, when the
// server starts afresh) shows at once that the server runs again. Its own
// lock: any thread probes. Plain data, no destructor: the library's last
// destructor hands it on (keep_silent_display), whatever order static
// objects are torn down in. A DISPLAY value too long for the name is not
// remembered.
GMutex g_silent_mutex;
char g_silent_name[512];  // the DISPLAY value; empty: nothing remembered
int g_silent_fd = -1;     // the connection kept, or -1 (none was taken)

// How long a later command looks at the kept connection for an answer: a
// server that has only just woken up may need a moment to get to it.
constexpr int kSilentLookMs = 50;

void forget_silent_locked() {
    if (g_silent_fd >= 0) close(g_silent_fd);
    g_silent_fd = -1;
    g_silent_name[0] = 0;
}

// What an earlier load of the plug-in in this process left in GLib's keeping
// (keep_silent_display): "FD NAME".
constexpr char kSilentKey[] = "plugkit-splash-silent-display";
bool g_taken_over = false;

// Takes over the silent server an earlier load remembered (the lock held).
void take_over_silent_locked() {
    if (g_taken_over) return;
    g_taken_over = true;
    const void* lasting = lasting_address();
    if (lasting == nullptr) return;
    gchar* kept = static_cast<gchar*>(
        g_dataset_id_remove_no_notify(lasting, g_quark_from_string(kSilentKey)));
    if (kept == nullptr) return;
    int fd = -1;
    int at = 0;
    if (std::sscanf(kept, "%d %n", &fd, &at) == 1 && at > 0 &&
        std::strlen(kept + at) < sizeof g_silent_name && kept[at] != 0) {
        forget_silent_locked();
        std::memcpy(g_silent_name, kept + at, std::strlen(kept + at) + 1);
        g_silent_fd = fd;
    } else if (fd >= 0) {
        close(fd);
    }
    g_free(kept);
}

// Whether the display `name` is the silent one remembered and still silent:
// a look at the kept connection, or without one a short probe.
bool still_silent(const char* name) {
    GMutexLocker* locker = g_mutex_locker_new(&g_silent_mutex);
    take_over_silent_locked();
    bool silent = false;
    if (g_silent_name[0] != 0) {
        if (std::strcmp(g_silent_name, name) == 0) {
            if (g_silent_fd >= 0) {
                silent = display_still_silent(g_silent_fd, kSilentLookMs);
            } else {
                silent = probe_display(name, kDisplayRecheckMs).verdict == DisplayVerdict::kNoAnswer;
            }
        }
        if (!silent) forget_silent_locked();
    }
    g_mutex_locker_free(locker);
    return silent;
}

}  // namespace

// Whether the X server named by DISPLAY answers a connection set-up (see
// display_probe.h): at once when DISPLAY names no server (unset, malformed,
// nothing listening, an unknown host) or a server known to be silent;
// otherwise it is given until `silent_since` plus the liveness limit, the
// time it has not answered for counted from then.
bool display_answers(gint64 silent_since) {
    const char* name = g_getenv("DISPLAY");
    if (name == nullptr || name[0] == 0) return false;
    if (still_silent(name)) return false;
    const gint64 left_us = silent_since + gint64(kDisplayLivenessMs) * 1000 - g_get_monotonic_time();
    const int limit_ms = left_us / 1000 > kDisplayRecheckMs ? int(left_us / 1000) : kDisplayRecheckMs;
    int kept = -1;
    const DisplayProbe probe = probe_display(name, limit_ms, &kept);
    if (probe.verdict != DisplayVerdict::kNoAnswer) return probe.verdict == DisplayVerdict::kAnswers;
    GMutexLocker* locker = g_mutex_locker_new(&g_silent_mutex);
    forget_silent_locked();
    if (std::strlen(name) < sizeof g_silent_name) {
        std::memcpy(g_silent_name, name, std::strlen(name) + 1);
        g_silent_fd = kept;
    } else if (kept >= 0) {
        close(kept);
    }
    g_mutex_locker_free(locker);
    return false;
}

// At unload: a silent server stays remembered for a later load in this
// process, in GLib's keeping, once GTK has been set up (GLib stays loaded);
// before that it is forgotten. (g_free, GLib's own, frees the text should
// no load take it.)
void keep_silent_display() {
    GMutexLocker* locker = g_mutex_locker_new(&g_silent_mutex);
    take_over_silent_locked();
    const void* lasting = lasting_address();
    if (g_silent_name[0] != 0 && lasting != nullptr) {
        g_dataset_id_set_data_full(lasting, g_quark_from_string(kSilentKey),
                                   g_strdup_printf("%d %s", g_silent_fd, g_silent_name), g_free);
        g_silent_fd = -1;
        g_silent_name[0] = 0;
    }
    forget_silent_locked();
    g_mutex_locker_free(locker);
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
            if (g_get_monotonic_time() >= give_up || !display_answers(g_get_monotonic_time())) return false;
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
