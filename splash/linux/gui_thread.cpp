// The GUI thread: GTK set up once on a thread of its own, its main loop, and
// the hand-over of work to it (see gui_thread.h).
#include "gui_thread.h"

#include <gtk/gtk.h>

#include <dlfcn.h>
#include <link.h>

#include <cstddef>

namespace splash {

namespace {

enum class GuiState { kStopped, kStarting, kRunning };

GMutex g_mutex;
GCond g_changed;
GuiState g_state = GuiState::kStopped;
GThread* g_thread = nullptr;  // to be joined once it has ended
bool g_self_pinned = false;
const GuiHooks* g_hooks = nullptr;  // set before the thread starts

// Waits (the lock held) until `done` holds while the other side answers:
// false when it stops answering first (or after kLongestWait). Its silence
// counts from `silent_since`, and afresh from each answer.
template <class P>
bool wait_while_answering(P&& done, gint64 silent_since) {
    const gint64 give_up = deadline_in(kLongestWait);
    for (;;) {
        if (wait_locked_until(deadline_in(kAnswerTime), done)) return true;
        if (g_get_monotonic_time() >= give_up) return false;
        g_mutex_unlock(&g_mutex);
        const bool answering = g_hooks->answering(silent_since);
        g_mutex_lock(&g_mutex);
        if (!answering) return done();
        silent_since = g_get_monotonic_time();
    }
}

// ---- staying unloadable --------------------------------------------------------
// GTK, GLib and the libraries around them cannot be unloaded once GTK has
// been set up (type registrations, their threads and caches). So the
// libraries this plug-in needs are pinned in memory (RTLD_NODELETE) before
// GTK is touched, which keeps them and everything they need mapped for the
// life of the process, while the plug-in itself can still be unloaded: its
// unload step destroys the window, removes everything of ours from GTK and
// ends the GUI thread, so that nothing left in the process points into this
// library. A later load finds GTK set up already and uses it again.

struct SelfScan {
    ElfW(Addr) at;  // an address inside this library
    ElfW(Addr) base = 0;
    const ElfW(Dyn)* dynamic = nullptr;
};

int find_self(dl_phdr_info* info, size_t, void* data) {
    SelfScan* scan = static_cast<SelfScan*>(data);
    bool mine = false;
    const ElfW(Dyn)* dynamic = nullptr;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        const ElfW(Addr) start = info->dlpi_addr + ph.p_vaddr;
        if (ph.p_type == PT_LOAD && scan->at >= start && scan->at - start < ph.p_memsz) mine = true;
        if (ph.p_type == PT_DYNAMIC) dynamic = reinterpret_cast<const ElfW(Dyn)*>(start);
    }
    if (!mine) return 0;
    scan->base = info->dlpi_addr;
    scan->dynamic = dynamic;
    return 1;
}

bool pin(const char* name) {
    void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    if (handle == nullptr) return false;
    dlclose(handle);  // the object stays: RTLD_NODELETE outlives the handle
    return true;
}

// Pins every library this one was linked against (each keeps what it needs
// in turn). Should that fail, this library pins itself instead: then it
// stays mapped and its unload step runs at process exit.
void pin_dependencies() {
    SelfScan scan{reinterpret_cast<ElfW(Addr)>(&pin_dependencies)};
    bool pinned = dl_iterate_phdr(find_self, &scan) != 0 && scan.dynamic != nullptr;
    const char* strings = nullptr;
    if (pinned) {
        for (const ElfW(Dyn)* d = scan.dynamic; d->d_tag != DT_NULL; ++d) {
            if (d->d_tag != DT_STRTAB) continue;
            ElfW(Addr) at = d->d_un.d_ptr;
            // The loader relocates the dynamic section in place, but not
            // everywhere; an unrelocated address lies below the load base.
            if (at < scan.base) at += scan.base;
            strings = reinterpret_cast<const char*>(at);
        }
        pinned = strings != nullptr;
    }
    for (const ElfW(Dyn)* d = scan.dynamic; pinned && d->d_tag != DT_NULL; ++d) {
        if (d->d_tag == DT_NEEDED && !pin(strings + d->d_un.d_val)) pinned = false;
    }
    if (pinned) return;
    pin_self();
}

// Interned in GLib (which stays) once this process has set GTK up: a later
// load of the plug-in must not set up again what only works before GTK's
// initialisation (it would warn).
constexpr char kGtkSetUp[] = "plugkit-splash-gtk-set-up";

// ---- staying quiet -------------------------------------------------------------
// A plug-in writes nothing to the host's standard error. GTK and the libraries
// below it report through GLib's log; while the GUI thread exists, their
// messages go nowhere (our handlers are removed again before the thread ends).

const char* const kLogDomains[] = {"Gtk", "Gdk", "GLib", "GLib-GObject", "GLib-GIO", "GdkPixbuf",
                                   "Pango", "Atk", "atk-bridge", "dbind", "librsvg", "GModule"};
guint g_log_ids[sizeof kLogDomains / sizeof kLogDomains[0]];  // GUI thread only

void drop_message(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

void quiet_logs() {
    const auto levels = GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
    for (std::size_t i = 0; i < sizeof kLogDomains / sizeof kLogDomains[0]; ++i) {
        if (g_log_ids[i] == 0) g_log_ids[i] = g_log_set_handler(kLogDomains[i], levels, drop_message, nullptr);
    }
}

void restore_logs() {
    for (std::size_t i = 0; i < sizeof kLogDomains / sizeof kLogDomains[0]; ++i) {
        if (g_log_ids[i] != 0) g_log_remove_handler(kLogDomains[i], g_log_ids[i]);
        g_log_ids[i] = 0;
    }
}

// ---- the thread and its jobs -------------------------------------------------------

gboolean mark_running(gpointer) {
    Lock lock;
    g_state = GuiState::kRunning;
    gui_notify();
    return G_SOURCE_REMOVE;
}

gpointer gui_main(gpointer) {
    if (__lsan_disable != nullptr) __lsan_disable();
    quiet_logs();
    if (g_quark_try_string(kGtkSetUp) == 0) {
        g_quark_from_string(kGtkSetUp);  // copied into GLib's table
        // Exact positions need X11 (Wayland lets no client place its
        // windows); the host's locale is the host's business.
        gdk_set_allowed_backends("x11");
        gtk_disable_setlocale();
    }
    // Sets GTK up once; the display is opened apart, so that a later one
    // can take the place of a lost one.
    if (gtk_parse_args(nullptr, nullptr) == FALSE || !g_hooks->open()) {
        restore_logs();
        Lock lock;
        g_state = GuiState::kStopped;
        gui_notify();
        return nullptr;
    }
    // Running is announced from inside the main loop: from then on the loop
    // owns GLib's main context, so every job handed over runs on this thread.
    g_idle_add_full(G_PRIORITY_HIGH, mark_running, nullptr, nullptr);
    gtk_main();
    restore_logs();
    return nullptr;
}

// A thread left stuck (inside Xlib's XOpenDisplay, which no cut can reach)
// may still return into this library: it then stays mapped for the life of
// the process, and its unload step runs at exit.
void keep_library_for_stuck_thread() {
    {
        Lock lock;
        if (g_self_pinned) return;
        g_self_pinned = true;
    }
    pin_self();
}

void release_job(gpointer p) {
    Job* job = static_cast<Job*>(p);
    bool last = false;
    {
        Lock lock;
        last = --job->refs == 0;
    }
    if (last) job->free(job);
}

gboolean run_job(gpointer p) {
    Job* job = static_cast<Job*>(p);
    bool run = false;
    {
        Lock lock;
        run = !job->cancelled;
    }
    if (run) job->run(job);
    Lock lock;
    job->done = true;
    gui_notify();
    return G_SOURCE_REMOVE;
}

}  // namespace

const void* lasting_address() {
    const GQuark set_up = g_quark_try_string(kGtkSetUp);
    return set_up != 0 ? g_quark_to_string(set_up) : nullptr;
}

GMutex* gui_mutex() { return &g_mutex; }
GCond* gui_changed() { return &g_changed; }

void pin_self() {
    Dl_info self;
    if (dladdr(reinterpret_cast<void*>(&pin), &self) != 0 && self.dli_fname != nullptr)
        pin(self.dli_fname);
}

bool gui_start(const GuiHooks& hooks) {
    {
        Lock lock;
        if (g_state == GuiState::kRunning) return true;
        if (g_state == GuiState::kStarting) {
            // An earlier start still waits for its display.
            return wait_while_answering([] { return g_state != GuiState::kStarting; },
                                        g_get_monotonic_time()) &&
                   g_state == GuiState::kRunning;
        }
        if (g_thread != nullptr) {  // a start that failed: the thread has ended
            GThread* ended = g_thread;
            g_thread = nullptr;
            g_mutex_unlock(&g_mutex);
            g_thread_join(ended);
            g_mutex_lock(&g_mutex);
        }
        g_hooks = &hooks;
    }
    if (!hooks.answering(g_get_monotonic_time())) return false;
    pin_dependencies();
    Lock lock;
    g_state = GuiState::kStarting;
    g_thread = g_thread_try_new("splash-gui", gui_main, nullptr, nullptr);
    if (g_thread == nullptr) {
        g_state = GuiState::kStopped;
        return false;
    }
    if (!wait_while_answering([] { return g_state != GuiState::kStarting; }, g_get_monotonic_time())) {
        g_mutex_unlock(&g_mutex);
        keep_library_for_stuck_thread();
        g_mutex_lock(&g_mutex);
        return false;
    }
    return g_state == GuiState::kRunning;
}

bool gui_running_locked() { return g_state == GuiState::kRunning; }

bool gui_running() {
    Lock lock;
    return gui_running_locked();
}

Outcome run_on_gui(Job* job, Job* answer, gint64 silent_since) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_HIGH);
    g_source_set_callback(source, run_job, job, release_job);
    g_source_attach(source, nullptr);
    g_source_unref(source);
    Outcome outcome = Outcome::kDone;
    {
        Lock lock;
        if (!wait_while_answering([&] { return job->done; }, silent_since)) {
            job->cancelled = true;
            g_hooks->give_up_locked();
            wait_locked_until(deadline_in(kGraceTime), [&] { return job->done; });
            outcome = Outcome::kNoAnswer;
        } else if (answer != nullptr) {
            answer->ok = job->ok;
            answer->value = job->value;
        }
    }
    release_job(job);
    return outcome;
}

bool gui_stop(void (*teardown)()) {
    {
        Lock lock;
        if (g_state == GuiState::kStarting) return false;  // stuck: the library stays pinned
        if (g_state == GuiState::kStopped) {
            GThread* ended = g_thread;
            g_thread = nullptr;
            g_mutex_unlock(&g_mutex);
            if (ended != nullptr) g_thread_join(ended);
            g_mutex_lock(&g_mutex);
            return false;
        }
    }
    const Outcome outcome = on_gui([teardown](Job&) {
        teardown();
        gtk_main_quit();
    });
    if (outcome != Outcome::kDone) {
        // It did not answer even with its connection cut: leave it.
        Lock lock;
        g_state = GuiState::kStopped;
        g_thread = nullptr;
        return false;
    }
    {
        Lock lock;
        g_state = GuiState::kStopped;
        gui_notify();
    }
    g_thread_join(g_thread);
    g_thread = nullptr;
    return true;
}

}  // namespace splash
