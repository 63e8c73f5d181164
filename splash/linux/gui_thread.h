// The private GUI thread of the Linux splash window: one thread that sets GTK
// up and runs its main loop, and a way for any other thread to run a piece of
// work on it and wait for it, for as long as the other side (the X server)
// answers. It also keeps the plug-in unloadable although GTK never is: the
// libraries the plug-in links are pinned in memory before GTK is touched.
//
// What is asked of the X server is not decided here: the window hands in its
// hooks (open a display, probe the server, give up on it) when it starts the
// thread. Callers and the GUI thread share one lock and one condition; every
// change a waiter may wait for is announced with gui_notify().
#pragma once

#include <glib.h>

#include <cstdint>
#include <new>
#include <utility>

namespace splash {

// A job that has not ended after kAnswerTime makes the waiter probe the other
// side: while it answers, the wait goes on (up to kLongestWait); once it does
// not, the waiter gives up, and the GUI thread then gets kGraceTime to notice.
constexpr gint64 kAnswerTime = G_TIME_SPAN_SECOND;
constexpr gint64 kGraceTime = G_TIME_SPAN_SECOND / 2;
constexpr gint64 kLongestWait = 30 * G_TIME_SPAN_SECOND;

inline gint64 deadline_in(gint64 span) { return g_get_monotonic_time() + span; }

// ---- the shared lock ------------------------------------------------------------
// Plain GLib locks: statically allocated, they need no set-up and no
// destructor, so they still work in the library's last destructor, whatever
// order the static objects are torn down in.
GMutex* gui_mutex();
GCond* gui_changed();

class Lock {
public:
    Lock() { g_mutex_lock(gui_mutex()); }
    ~Lock() { g_mutex_unlock(gui_mutex()); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};

// Wakes every waiter (the lock held).
inline void gui_notify() { g_cond_broadcast(gui_changed()); }

// Waits (the lock held) until `done` holds, or the monotonic time `deadline`
// at the latest; false when it passed first.
template <class P>
bool wait_locked_until(gint64 deadline, P&& done) {
    while (!done()) {
        if (g_cond_wait_until(gui_changed(), gui_mutex(), deadline) == FALSE) return done();
    }
    return true;
}

// ---- starting and ending the thread -----------------------------------------------

struct GuiHooks {
    // GUI thread, once GTK is set up: opens the display; false ends the thread.
    bool (*open)();
    // Any thread, the lock not held: whether the other side still answers,
    // having been silent since the monotonic time `silent_since`.
    bool (*answering)(gint64 silent_since);
    // The lock held: a job got no answer in time; whatever it waits for on
    // the GUI thread must end.
    void (*give_up_locked)();
};

// Starts the GUI thread unless it runs, and waits until it runs (true) or
// could not start (false). The hooks must live as long as the thread.
bool gui_start(const GuiHooks& hooks);
bool gui_running();
// The same, the lock held.
bool gui_running_locked();

// Runs `teardown` on the GUI thread, ends its main loop and joins it, so that
// no code of ours runs any more. False when the thread did not end that way
// (still starting, not running, or no answer: it is then left).
bool gui_stop(void (*teardown)());

// Keeps this library itself mapped for the life of the process (its unload
// step then runs at exit).
void pin_self();

// Once GTK has been set up in this process (GLib then stays loaded), an
// address of GLib's own that a later load of this library finds again, to
// key what must outlast the library (g_dataset); nullptr before.
const void* lasting_address();

// ---- running work on the thread ---------------------------------------------------

// One piece of work for the GUI thread. It owns everything it uses, so a
// caller that stops waiting for it leaves nothing behind that it could
// still write to.
struct Job {
    void (*run)(Job*) = nullptr;
    void (*free)(Job*) = nullptr;
    bool done = false;
    bool cancelled = false;  // the caller gave up before it started
    int refs = 2;            // the caller's and the main loop's
    // What the work answers.
    bool ok = false;
    int32_t value = 0;
};

template <class F>
struct JobOf : Job {
    explicit JobOf(F&& body) : f(std::move(body)) {}
    F f;
};

enum class Outcome { kDone, kNoGui, kNoAnswer };

// Hands `job` to the GUI thread and waits as on_gui() describes.
Outcome run_on_gui(Job* job, Job* answer, gint64 silent_since);

// Runs `f` (a callable taking Job&, captured by value) on the GUI thread and
// waits for it while the other side answers. When it stops answering, the
// hooks' give_up_locked runs, so that the GUI thread leaves whatever it waits
// for. `answer` receives the job's ok and value when it ran. The other side
// counts as silent from `silent_since` (0: now), for a caller that has
// already waited for it.
template <class F>
Outcome on_gui(F f, Job* answer = nullptr, gint64 silent_since = 0) {
    if (!gui_running()) return Outcome::kNoGui;
    auto* job = new (std::nothrow) JobOf<F>(std::move(f));
    if (job == nullptr) return Outcome::kNoGui;
    job->run = [](Job* j) { static_cast<JobOf<F>*>(j)->f(*j); };
    job->free = [](Job* j) { delete static_cast<JobOf<F>*>(j); };
    return run_on_gui(job, answer, silent_since != 0 ? silent_since : g_get_monotonic_time());
}

}  // namespace splash

// LeakSanitizer's switch, present only in sanitizer builds. GTK, its
// accessibility bridge and fontconfig keep one-time allocations for the life
// of the process, which LeakSanitizer would report at exit; what the GUI
// thread allocates is therefore not counted (the readers it calls are tested
// for leaks on their own).
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));
