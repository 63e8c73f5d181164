// Whether the X display of the splash window is still there, and what
// happens when it dies or stops answering (display_liveness.cpp). The GUI
// thread (gui_thread.h) gets kDisplayHooks: how to open a display, how to ask
// the X server whether it still answers, and how to give up on it.
#pragma once

#include <gdk/gdk.h>
#include <X11/Xlib.h>

#include "gui_thread.h"

namespace splash {

// The X connection's socket while the GUI thread has a display, else -1;
// the window's state towards the handler. All guarded by the GUI lock.
extern int g_x_socket;
extern bool g_have_display;
extern bool g_unreachable;     // the window was lost or the display did not answer
extern bool g_connection_cut;  // the X connection was cut (not yet dropped)

extern GdkDisplay* g_display;  // GUI thread only
extern Display* g_xdisplay;    // written by the GUI thread only

extern const GuiHooks kDisplayHooks;

// Whether the X server named by DISPLAY answers a connection set-up
// (display_probe.h) by `silent_since` plus the liveness limit; at once when
// DISPLAY names no server, or one that did not answer before and is still
// silent.
bool display_answers(gint64 silent_since);
// At unload: hands the silent server remembered on to a later load of the
// plug-in in this process (else forgets it).
void keep_silent_display();
// Opens the display DISPLAY names now (GUI thread) and makes it GTK's
// default; false when none opens.
bool open_display();
// Hands Xlib's IO error handler back (at the end of the GUI thread).
void unguard();
// From Xlib's IO error handler: the window and its display are dropped once
// the GUI thread is back in its main loop.
void drop_display_soon();

// The window's part (window.cpp, GUI thread): drops the window with its lost
// display.
void drop_display();

}  // namespace splash
