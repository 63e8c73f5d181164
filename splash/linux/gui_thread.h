// "Run on the GUI thread and wait": GTK's main loop on a private thread.
//
// The host calls the plug-in on its own thread and runs no event loop of its
// own, yet a window must repaint and react between and during calls. So
// start() begins a thread that initialises GTK and runs its main loop; work
// is handed to that thread with on_gui(), and the caller waits until it has
// run. Without a display the thread ends at once and start() fails (and is
// not retried); on_gui() then runs nothing.
//
// Before GTK is touched, the libraries this plug-in links are pinned in
// memory (GTK and GLib cannot be unloaded once set up), so the plug-in itself
// can still be unloaded once stop() has ended the thread.
#pragma once

#include <glib.h>

#include <type_traits>

namespace splash::gui {

// Starts the thread if it is not running: true once GTK runs on it.
bool start();
// True while the thread runs its main loop.
bool running();

// Runs fn(arg) on the GUI thread and waits for it; false (and nothing run)
// when there is no GUI thread.
bool run(void (*fn)(void*), void* arg);

// Runs `f` on the GUI thread and waits for it; false (and nothing run) when
// there is no GUI thread.
template <class F>
bool on_gui(F&& f) {
    using Fn = std::remove_reference_t<F>;
    return run([](void* p) { (*static_cast<Fn*>(p))(); }, &f);
}

// Ends the thread: `teardown` runs on it first (it must leave nothing of
// this library in GTK), then the thread leaves its main loop and is joined.
void stop(void (*teardown)());

// The lock of the thread's state, which callers may share for state of their
// own; notify() wakes every waiter, whatever changed.
class Lock {
public:
    Lock();
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};

// With the lock held:
bool running_locked();
void wait();
// False once the monotonic time (g_get_monotonic_time) passes `deadline`.
bool wait_until(gint64 deadline);
void notify();

// Waits (lock held) until `done` holds.
template <class P>
void wait_locked(P&& done) {
    while (!done()) wait();
}

}  // namespace splash::gui
