// The GUI thread of the Linux splash window: GTK's main loop on a thread of
// its own, started at the first window and ended at unload, and the pinning
// of the libraries GTK needs so that the plug-in itself stays unloadable.
#include "gui_thread.h"

#include <fontconfig/fontconfig.h>
#include <gtk/gtk.h>

#include <dlfcn.h>
#include <link.h>

namespace splash::gui {
namespace {

enum class GuiState { kStopped, kStarting, kRunning, kFailed };

// Plain GLib locks: statically allocated, they need no set-up and no
// destructor, so they still work in the library's last destructor, whatever
// order the static objects are torn down in.
GMutex g_mutex;
GCond g_changed;
GuiState g_state = GuiState::kStopped;
GThread* g_thread = nullptr;

// LeakSanitizer's switch, present only in sanitizer builds. GTK, its
// accessibility bridge and fontconfig keep one-time allocations for the life
// of the process, which LeakSanitizer would report at exit; what the GUI
// thread allocates is therefore not counted (the readers it calls are tested
// for leaks on their own).
extern "C" void __lsan_disable() __attribute__((weak));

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
    Dl_info self;
    if (dladdr(reinterpret_cast<void*>(&pin_dependencies), &self) != 0 && self.dli_fname != nullptr)
        pin(self.dli_fname);
}

// Interned in GLib (which stays) once this process has set GTK up: a later
// load of the plug-in must not set up again what only works before GTK's
// initialisation (it would warn).
constexpr char kGtkSetUp[] = "plugkit-splash-gtk-set-up";

gboolean mark_running(gpointer) {
    Lock lock;
    g_state = GuiState::kRunning;
    g_cond_broadcast(&g_changed);
    return G_SOURCE_REMOVE;
}

gpointer gui_main(gpointer) {
    if (__lsan_disable != nullptr) __lsan_disable();
    // Load the font configuration here rather than in the thread Pango would
    // start for it, so that it belongs to this thread too.
    FcInit();
    if (g_quark_try_string(kGtkSetUp) == 0) {
        g_quark_from_string(kGtkSetUp);  // copied into GLib's table
        // Exact positions need X11 (Wayland lets no client place its
        // windows); the host's locale is the host's business.
        gdk_set_allowed_backends("x11");
        gtk_disable_setlocale();
    }
    // Once GTK is initialised this only finds the display again.
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
        Lock lock;
        g_state = GuiState::kFailed;
        g_cond_broadcast(&g_changed);
        return nullptr;
    }
    // Running is announced from inside the main loop: from then on the loop
    // owns GLib's main context, so every job handed over runs on this thread.
    g_idle_add_full(G_PRIORITY_HIGH, mark_running, nullptr, nullptr);
    gtk_main();
    return nullptr;
}

}  // namespace

bool start() {
    {
        Lock lock;
        if (g_state == GuiState::kRunning) return true;
        if (g_state == GuiState::kFailed) return false;  // no display: do not retry
    }
    pin_dependencies();
    Lock lock;
    g_state = GuiState::kStarting;
    g_thread = g_thread_try_new("splash-gui", gui_main, nullptr, nullptr);
    if (g_thread == nullptr) {
        g_state = GuiState::kFailed;
        return false;
    }
    wait_locked([] { return g_state != GuiState::kStarting; });
    if (g_state == GuiState::kFailed) {
        g_mutex_unlock(&g_mutex);
        g_thread_join(g_thread);
        g_mutex_lock(&g_mutex);
        g_thread = nullptr;
        return false;
    }
    return true;
}

bool running() {
    Lock lock;
    return g_state == GuiState::kRunning;
}

bool running_locked() { return g_state == GuiState::kRunning; }

Lock::Lock() { g_mutex_lock(&g_mutex); }
Lock::~Lock() { g_mutex_unlock(&g_mutex); }

void wait() { g_cond_wait(&g_changed, &g_mutex); }

bool wait_until(gint64 deadline) { return g_cond_wait_until(&g_changed, &g_mutex, deadline) != FALSE; }

void notify() { g_cond_broadcast(&g_changed); }

namespace {

struct Job {
    void (*run)(void*);
    void* arg;
    bool done;
};

gboolean run_job(gpointer p) {
    Job* job = static_cast<Job*>(p);
    job->run(job->arg);
    Lock lock;
    job->done = true;
    g_cond_broadcast(&g_changed);
    return G_SOURCE_REMOVE;
}

}  // namespace

bool run(void (*fn)(void*), void* arg) {
    if (!running()) return false;
    Job job{fn, arg, false};
    g_main_context_invoke_full(nullptr, G_PRIORITY_HIGH, run_job, &job, nullptr);
    Lock lock;
    wait_locked([&] { return job.done; });
    return true;
}

// Ends the GUI thread: `teardown` runs on it first, then the X server carries
// out what is pending before the thread leaves its main loop, and the thread
// is joined, so no code of ours runs any more. GTK's own pending work stays
// queued for a later load.
void stop(void (*teardown)()) {
    if (!running()) return;
    on_gui([teardown] {
        teardown();
        gdk_display_sync(gdk_display_get_default());
        gtk_main_quit();
    });
    {
        Lock lock;
        g_state = GuiState::kStopped;
        g_cond_broadcast(&g_changed);
    }
    g_thread_join(g_thread);
    g_thread = nullptr;
}

}  // namespace splash::gui
