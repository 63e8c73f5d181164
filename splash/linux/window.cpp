// The splash window on Linux: GTK 3 on X11, driven from a private GUI thread.
//
// The host calls us on its own thread and runs no event loop of its own, yet
// the window must repaint, play its clip and react to its button between and
// during calls. So the first window_create starts a thread that initialises
// GTK and runs its main loop; every window operation is handed to that thread
// and the caller waits until it has run, so each command still returns only
// when its work is done, but never waits for an X server that does not answer
// (see "a display that dies or stops answering" below). Without a display no
// thread starts, and every operation is then a no-op (fallible ones fail).
//
// One drawing area paints the window colour, the picture and, while the clip
// area is shown, the clip's frame over the window colour; the OK button lies
// over it in an overlay at the position the handler gives it (made at the
// first About display).
#include <fontconfig/fontconfig.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "avi_clip.h"
#include "gui_thread.h"
#include "pictures.h"
#include "window.h"

namespace splash {

namespace {

// ---- the display ----------------------------------------------------------------
// The GUI thread itself (gui_thread.h) is told how to open a display, how to
// ask the X server whether it still answers, and how to give up on it.

// A job that has not ended after kAnswerTime makes the caller ask the X
// server directly (display_answers: a connection set-up of its own,
// kProbeTime at most): a server that answers is only busy, or the machine
// is, and the wait goes on (up to kLongestWait); one that does not is taken
// for gone. The GUI thread then gets kGraceTime to notice.
constexpr gint64 kProbeTime = 3 * G_TIME_SPAN_SECOND / 2;

// The X connection's socket while the GUI thread has a display, else -1;
// the window's state towards the handler. All guarded by the GUI lock.
int g_x_socket = -1;
bool g_have_display = false;
bool g_unreachable = false;  // the window was lost or the display did not answer
bool g_connection_cut = false;  // the X connection was cut (not yet dropped)

// ---- a display that dies or stops answering ---------------------------------------
// GDK's handler for a lost X connection ends the whole process. While the GUI
// thread has a display, our own handler takes its place: it only marks the
// display lost, Xlib's calls on that connection then return at once, and the
// GUI thread drops the window and closes the display (drop_display). A later
// window opens a new display. A server that does not answer in time is
// treated the same way: the caller that waited cuts the connection
// (shutdown), which ends whatever the GUI thread waits for inside Xlib.

GdkDisplay* g_display = nullptr;              // GUI thread only
Display* g_xdisplay = nullptr;                // written by the GUI thread only
XIOErrorHandler g_previous_io = nullptr;      // the handler ours took the place of
bool g_io_installed = false;                  // GUI thread only

void drop_display_soon();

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

// Hands the IO error handler back (at the end of the GUI thread).
void unguard() {
    if (!g_io_installed) return;
    XIOErrorHandler current = XSetIOErrorHandler(g_previous_io);
    if (current != display_lost) XSetIOErrorHandler(current);  // someone else's since
    g_io_installed = false;
}

// Cuts the X connection of the GUI thread (any thread; the GUI lock held).
void cut_connection_locked() {
    if (g_x_socket < 0) return;
    shutdown(g_x_socket, SHUT_RDWR);
    g_connection_cut = true;
}

// Whether the X server named by DISPLAY answers a connection set-up within
// the answer time: a server that does not (stopped, or stuck) would keep
// Xlib's XOpenDisplay waiting for good. Local (Unix socket) and numeric
// TCP addresses are checked; other names are taken as answering.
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
    const bool local = host.empty() || host == "unix";

    int fd = -1;
    if (local) {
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
        if (fd < 0) return false;
    } else {
        addrinfo hints{};
        hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const std::string port = std::to_string(6000 + number);
        if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return true;  // a host name
        fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd >= 0 && connect(fd, found->ai_addr, found->ai_addrlen) != 0 && errno != EINPROGRESS) {
            close(fd);
            fd = -1;
        }
        freeaddrinfo(found);
        if (fd < 0) return false;
    }
    // A connection set-up without authorisation: every server answers it at
    // once (success, failure or a demand for authentication).
    const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const gint64 deadline = deadline_in(kProbeTime);
    bool sent = false, answered = false;
    for (;;) {
        const gint64 left = deadline - g_get_monotonic_time();
        if (left <= 0) break;
        pollfd p{fd, short(sent ? POLLIN : POLLOUT), 0};
        if (poll(&p, 1, int(left / 1000) + 1) <= 0) continue;
        if (!sent) {
            sent = send(fd, setup, sizeof setup, MSG_NOSIGNAL) == ssize_t(sizeof setup);
            if (!sent) break;
            continue;
        }
        unsigned char byte = 0;
        answered = recv(fd, &byte, 1, 0) == 1;
        break;
    }
    close(fd);
    return answered;
}

void drop_display();

// Opens the display DISPLAY names now (GUI thread) and makes it GTK's
// default; false when none opens.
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
        display = gdk_display_open(nullptr);
        if (display == nullptr) return false;
        gdk_display_manager_set_default_display(gdk_display_manager_get(), display);
    }
    guard_display(display);
    return true;
}

// A job got no answer in time (the GUI lock held): the window counts as
// unreachable, and the X connection is cut, so that the GUI thread leaves
// whatever it waits for inside Xlib.
void give_up_on_display_locked() {
    g_unreachable = true;
    cut_connection_locked();
}

const GuiHooks kDisplayHooks{open_display, display_answers, give_up_on_display_locked};

// ---- the window (GUI thread only) -------------------------------------------------

struct Rgb {
    double r, g, b;
};

// Colour values: 0x00BBGGRR, or 0x80000000 plus a system colour index, which
// maps to the classic Windows scheme (the window colour is white).
Rgb rgb_of(uint32_t color) {
    if (color & 0x80000000u) {
        static const uint32_t kSystem[] = {
            0xC0C0C0, 0x808000, 0x800000, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x000000,
            0x000000, 0x000000, 0xFFFFFF, 0xC0C0C0, 0xC0C0C0, 0x808080, 0x800000,
            0xFFFFFF, 0xC0C0C0, 0x808080, 0x808080, 0x000000, 0xC0C0C0, 0xFFFFFF,
            0x000000, 0xC0C0C0, 0x000000, 0xE1FFFF};
        const uint32_t index = color & 0xFFu;
        color = index < sizeof kSystem / sizeof kSystem[0] ? kSystem[index] : 0;
    }
    return Rgb{(color & 0xFF) / 255.0, (color >> 8 & 0xFF) / 255.0, (color >> 16 & 0xFF) / 255.0};
}

struct Window {
    GtkWidget* window = nullptr;
    GtkWidget* overlay = nullptr;
    GtkWidget* area = nullptr;
    GtkWidget* button = nullptr;
    int32_t left = kInitialLeft, top = kInitialTop;
    int32_t width = kInitialWidth, height = kInitialHeight;
    uint32_t color = kClWindow;
    bool visible = false;
    cairo_surface_t* picture = nullptr;
    bool stretch = false;
    // The clip area.
    AviClip clip;
    char clip_path[1024] = {0};
    bool clip_visible = false;
    guint timer = 0;
    uint32_t clip_frame = 0;
    cairo_surface_t* frame = nullptr;
    // The button.
    int32_t button_left = kButtonLeft, button_top = kButtonTop;
    bool modal = false;
};

Window* g_win = nullptr;  // GUI thread only
bool g_modal_ended = false;  // guarded by the GUI lock
bool g_painted = false;      // guarded by the GUI lock: drawn since the latest show

int clamp_size(int32_t v) { return v < 1 ? 1 : v; }

gboolean draw_area(GtkWidget*, cairo_t* cr, gpointer) {
    Window* w = g_win;
    if (w == nullptr) return FALSE;
    {
        Lock lock;
        g_painted = true;
        gui_notify();
    }
    const Rgb bg = rgb_of(w->color);
    cairo_set_source_rgb(cr, bg.r, bg.g, bg.b);
    cairo_paint(cr);
    if (w->picture != nullptr && !w->clip_visible) {
        cairo_save(cr);
        const int pw = cairo_image_surface_get_width(w->picture);
        const int ph = cairo_image_surface_get_height(w->picture);
        cairo_surface_t* metafile =
            w->stretch ? metafile_at_size(w->picture, w->width, w->height) : nullptr;
        if (metafile != nullptr) {
            cairo_set_source_surface(cr, metafile, 0, 0);
        } else if (w->stretch) {
            cairo_rectangle(cr, 0, 0, w->width, w->height);
            cairo_clip(cr);
            cairo_scale(cr, double(w->width) / pw, double(w->height) / ph);
            // Each window pixel shows the picture pixel under its centre; a
            // centre that falls exactly on the border of two picture pixels
            // takes the upper-left one, as StretchDIBits does (cairo would
            // take the other). The source moves by a quarter of the finest
            // step at which centres fall, so no other pixel changes.
            cairo_set_source_surface(cr, w->picture, 0.25 / w->width, 0.25 / w->height);
            // Edge pixels repeat outwards instead of fading into transparency;
            // each pixel takes its nearest picture pixel, as the Windows
            // window's StretchDIBits (COLORONCOLOR) does: no blended colours.
            cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        } else {
            cairo_set_source_surface(cr, w->picture, 0, 0);
            cairo_rectangle(cr, 0, 0, pw, ph);
            cairo_clip(cr);
        }
        cairo_paint(cr);
        cairo_restore(cr);
    }
    if (w->clip_visible && w->frame != nullptr) {
        // Centred at its own size; keyed pixels are transparent and show the
        // window colour painted above.
        const int cw = w->clip.width(), ch = w->clip.height();
        cairo_set_source_surface(cr, w->frame, (w->width - cw) / 2, (w->height - ch) / 2);
        cairo_paint(cr);
    }
    return FALSE;
}

void show_frame(Window* w, uint32_t index) {
    const uint32_t* pixels = w->clip.frame(index);
    if (pixels == nullptr || w->frame == nullptr) return;
    cairo_surface_flush(w->frame);
    unsigned char* data = cairo_image_surface_get_data(w->frame);
    const int stride = cairo_image_surface_get_stride(w->frame);
    const std::size_t cw = std::size_t(w->clip.width());
    for (int y = 0; y < w->clip.height(); ++y)
        std::memcpy(data + std::ptrdiff_t(y) * stride, pixels + std::size_t(y) * cw, cw * 4);
    cairo_surface_mark_dirty(w->frame);
    w->clip_frame = index;
    // Only the clip's rectangle changes (placed as draw_area places it).
    if (w->clip_visible) {
        gtk_widget_queue_draw_area(w->area, (w->width - int(cw)) / 2, (w->height - w->clip.height()) / 2,
                                   int(cw), w->clip.height());
    }
}

gboolean clip_tick(gpointer) {
    Window* w = g_win;
    if (w == nullptr || !w->clip.is_open() || w->clip.frame_count() == 0) return G_SOURCE_CONTINUE;
    show_frame(w, (w->clip_frame + 1) % w->clip.frame_count());
    return G_SOURCE_CONTINUE;
}

void stop_playback(Window* w) {
    if (w->timer != 0) g_source_remove(w->timer);
    w->timer = 0;
}

void close_clip(Window* w) {
    stop_playback(w);
    w->clip.close();
    if (w->frame != nullptr) cairo_surface_destroy(w->frame);
    w->frame = nullptr;
    w->clip_frame = 0;
}

bool open_clip(Window* w, const char* path) {
    AviClip& clip = w->clip;
    if (!clip.open_file(path)) return false;
    w->frame = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, clip.width(), clip.height());
    if (cairo_surface_status(w->frame) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(w->frame);
        w->frame = nullptr;
        clip.close();
        return false;
    }
    show_frame(w, 0);
    gtk_widget_queue_draw(w->area);
    return true;
}

// The button's own position, whatever the overlay would choose.
gboolean place_button(GtkOverlay*, GtkWidget* child, GdkRectangle* at, gpointer) {
    Window* w = g_win;
    if (w == nullptr || child != w->button) return FALSE;
    at->x = w->button_left;
    at->y = w->button_top;
    at->width = kButtonWidth;
    at->height = kButtonHeight;
    return TRUE;
}

void button_clicked(GtkButton*, gpointer) {
    Window* w = g_win;
    if (w == nullptr || !w->modal) return;
    w->modal = false;
    gtk_window_set_modal(GTK_WINDOW(w->window), FALSE);
    gtk_widget_hide(w->window);
    w->visible = false;
    Lock lock;
    g_modal_ended = true;
    gui_notify();
}

// A window-manager close request: the splash is closed only by its commands.
gboolean refuse_delete(GtkWidget*, GdkEvent*, gpointer) { return TRUE; }

// The green check mark of the OK button, 12 x 12, three pixels thick.
GtkWidget* check_mark_image() {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 12, 12);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0, 128 / 255.0, 0);
    cairo_set_line_width(cr, 3);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    cairo_move_to(cr, 1.5, 6.5);
    cairo_line_to(cr, 4.5, 9.5);
    cairo_line_to(cr, 10.5, 2.5);
    cairo_stroke(cr);
    cairo_destroy(cr);
    GtkWidget* image = gtk_image_new_from_surface(s);
    cairo_surface_destroy(s);
    return image;
}

// The caption is drawn without antialiasing, in plain black as on Windows.
void plain_text(GtkWidget* widget, gpointer) {
    if (GTK_IS_LABEL(widget)) {
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
        gtk_widget_set_font_options(widget, options);
        cairo_font_options_destroy(options);
    } else if (GTK_IS_CONTAINER(widget)) {
        gtk_container_foreach(GTK_CONTAINER(widget), plain_text, nullptr);
    }
}

// Themes give buttons a minimum size and padding larger than 75 x 25; this
// lets the button draw inside the allocation it is given.
constexpr char kButtonCss[] =
    "#splash-ok { min-height: 0; min-width: 0; padding: 0 2px; margin: 0;"
    " border: 1px solid #000000; border-radius: 0; box-shadow: none; outline-offset: -4px;"
    " background-image: none; background-color: #f0f0f0; color: #000000; }"
    "#splash-ok:active { background-color: #e0e0e0; }"
    "#splash-ok label { font-family: \"DejaVu Sans\"; font-size: 8pt; color: #000000; }"
    "#splash-ok image { margin: 0; padding: 0; }";

GtkCssProvider* g_css = nullptr;  // GUI thread only
GdkScreen* g_css_screen = nullptr;

// Added once for the display's screen (our GUI thread owns the only GTK in
// the process) and removed with the display or at unload. GTK is given a
// copy of the text (with its length, GTK copies it), never this library's own.
void install_css() {
    if (g_css != nullptr || g_display == nullptr) return;
    g_css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(g_css, kButtonCss, sizeof kButtonCss - 1, nullptr);
    g_css_screen = gdk_display_get_default_screen(g_display);
    gtk_style_context_add_provider_for_screen(g_css_screen, GTK_STYLE_PROVIDER(g_css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void remove_css() {
    if (g_css == nullptr) return;
    gtk_style_context_remove_provider_for_screen(g_css_screen, GTK_STYLE_PROVIDER(g_css));
    g_object_unref(g_css);
    g_css = nullptr;
    g_css_screen = nullptr;
}

// The largest size the screen allows a window: that of the screen. A larger
// one would have the X server keep (and the window paint) pixels nobody sees.
int32_t screen_limit(bool width) {
    if (g_display == nullptr) return 1;
    GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(g_display));
    const int size = width ? gdk_window_get_width(root) : gdk_window_get_height(root);
    return size > 0 ? size : 1;
}

int32_t within_screen(int32_t size, bool width) {
    const int32_t limit = screen_limit(width);
    return size > limit ? limit : size;
}

void apply_geometry(Window* w) {
    gtk_window_move(GTK_WINDOW(w->window), w->left, w->top);
    gtk_window_resize(GTK_WINDOW(w->window), clamp_size(w->width), clamp_size(w->height));
}

Window* build_window() {
    Window* w = new Window;
    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(w->window);
    gtk_window_set_title(win, " ");
    gtk_window_set_decorated(win, FALSE);
    gtk_window_set_keep_above(win, TRUE);
    gtk_window_set_skip_taskbar_hint(win, TRUE);
    gtk_window_set_skip_pager_hint(win, TRUE);
    gtk_window_set_gravity(win, GDK_GRAVITY_NORTH_WEST);
    gtk_window_set_default_size(win, kInitialWidth, kInitialHeight);
    // Showing it leaves the keyboard focus where it is; only the modal
    // display asks for it.
    gtk_window_set_focus_on_map(win, FALSE);
    g_signal_connect(w->window, "delete-event", G_CALLBACK(refuse_delete), nullptr);

    w->overlay = gtk_overlay_new();
    w->area = gtk_drawing_area_new();
    gtk_widget_set_size_request(w->area, 1, 1);
    g_signal_connect(w->area, "draw", G_CALLBACK(draw_area), nullptr);
    gtk_container_add(GTK_CONTAINER(w->overlay), w->area);

    // The OK button comes at its first use (button_of).
    g_signal_connect(w->overlay, "get-child-position", G_CALLBACK(place_button), nullptr);

    gtk_container_add(GTK_CONTAINER(w->window), w->overlay);
    gtk_widget_show(w->overlay);
    gtk_widget_show(w->area);
    apply_geometry(w);
    gtk_widget_realize(w->window);
    return w;
}

// The OK button, made at its first use (the About display), hidden. Its
// caption is the only text the window ever shows, and what text needs (the
// font configuration, Pango's fonts, the button's style) costs the process
// about 1.3 MB resident: a splash that only shows pictures never pays it.
GtkWidget* button_of(Window* w) {
    if (w->button != nullptr) return w->button;
    // Loaded here rather than in the thread Pango would start for it, so
    // that it belongs to the GUI thread too.
    FcInit();
    install_css();
    w->button = gtk_button_new_with_label("OK");
    gtk_button_set_image(GTK_BUTTON(w->button), check_mark_image());
    gtk_button_set_always_show_image(GTK_BUTTON(w->button), TRUE);
    gtk_widget_set_can_default(w->button, TRUE);
    gtk_widget_set_name(w->button, "splash-ok");
    plain_text(w->button, nullptr);
    g_signal_connect(w->button, "clicked", G_CALLBACK(button_clicked), nullptr);
    gtk_overlay_add_overlay(GTK_OVERLAY(w->overlay), w->button);
    gtk_widget_show_all(w->button);
    gtk_widget_hide(w->button);
    gtk_window_set_default(GTK_WINDOW(w->window), w->button);
    return w->button;
}

void free_window(Window* w) {
    close_clip(w);
    if (w->picture != nullptr) cairo_surface_destroy(w->picture);
    w->picture = nullptr;
    gtk_widget_destroy(w->window);
    delete w;
}

// Maps the window in front of the others. Only `activate` (the modal
// display) gives it the keyboard focus.
void present(Window* w, bool activate) {
    {
        Lock lock;
        g_painted = false;
    }
    apply_geometry(w);
    GtkWindow* win = GTK_WINDOW(w->window);
    gtk_window_set_focus_on_map(win, activate ? TRUE : FALSE);
    gtk_window_set_accept_focus(win, activate ? TRUE : FALSE);
    gtk_widget_show(w->window);
    if (activate) {
        gtk_window_present(win);
    } else if (GdkWindow* gdk = gtk_widget_get_window(w->window)) {
        gdk_window_raise(gdk);
    }
    w->visible = true;
}

void redraw(Window* w) { gtk_widget_queue_draw(w->area); }

// The display is gone (its connection lost or cut): the window goes with it,
// and so does the display. The next window opens a display anew.
void drop_display() {
    if (g_win != nullptr) {
        free_window(g_win);
        g_win = nullptr;
    }
    remove_css();
    GdkDisplay* display = g_display;
    {
        Lock lock;
        g_x_socket = -1;
        g_have_display = false;
        g_connection_cut = false;
        g_unreachable = true;
        gui_notify();
    }
    g_display = nullptr;
    g_xdisplay = nullptr;
    if (display != nullptr) gdk_display_close(display);
}

// At unload: the display stays open for GTK (closing it could unload
// libraries, which cannot happen while the library itself is being
// unloaded), with Xlib's own handling of a lost connection again.
void release_display() {
    XSetIOErrorExitHandler(g_xdisplay, nullptr, nullptr);
    {
        Lock lock;
        g_x_socket = -1;
        g_have_display = false;
    }
    g_display = nullptr;
    g_xdisplay = nullptr;
}

gboolean drop_display_now(gpointer generation) {
    if (GPOINTER_TO_UINT(generation) == g_display_generation && g_display != nullptr) drop_display();
    return G_SOURCE_REMOVE;
}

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

// Every operation below runs its body (`f(Window*, Job&)`, capturing by
// value) on the GUI thread with the window, and does nothing without one.
template <class F>
Outcome with_window(F f, Job* answer = nullptr) {
    return on_gui(
        [f](Job& job) mutable {
            if (g_win != nullptr) f(g_win, job);
        },
        answer);
}

// Ends the GUI thread, leaving nothing of this library in GTK: the window
// (the frame's unload step has destroyed it by now, unless the handler had
// given it up before) with its signal handlers and the clip's timer, the CSS
// Ends the GUI thread, leaving nothing of this library in GTK: the window
// (the frame's unload step has destroyed it by now, unless the handler had
// given it up before) with its signal handlers and the clip's timer, the CSS
// provider, our log and X error handlers (the display stays open for a later
// load, with GTK's handling of a lost connection). Then the thread is
// joined, so no code of ours runs any more. GTK's own pending work stays
// queued for a later load.
void window_teardown() {
    if (g_win != nullptr) {
        gtk_widget_hide(g_win->window);
        free_window(g_win);
        g_win = nullptr;
    }
    remove_css();
    if (g_display != nullptr) {
        gdk_display_sync(g_display);
        release_display();
    }
    unguard();
}

// The library is about to be unmapped (or the process is ending): the
// frame's unload step (default priority) has run by now; end the thread.
// This runs under the dynamic loader's lock: the GUI thread's teardown above
// loads nothing.
__attribute__((destructor(101))) void stop_gui_at_unload() {
    if (!gui_stop(window_teardown)) return;
    Lock lock;
    g_unreachable = false;
    gui_notify();
}

// After showing, wait (until `deadline` at most) until the window has been
// painted and the X server has done it, so that "SHOW" returns with the
// window on screen.
void wait_painted(gint64 deadline) {
    {
        Lock lock;
        wait_locked_until(deadline, [] {
            return g_painted || g_unreachable || !gui_running_locked();
        });
    }
    on_gui([](Job&) {
        if (g_display != nullptr) gdk_display_sync(g_display);
    });
}

}  // namespace

bool window_reachable() {
    Lock lock;
    return !g_unreachable;
}

bool window_create() {
    {
        Lock lock;
        g_unreachable = false;
    }
    if (!gui_start(kDisplayHooks)) return false;
    bool have_display = false;
    {
        Lock lock;
        have_display = g_have_display;
    }
    // A display lost before: a new one, if DISPLAY names one that answers.
    if (!have_display && !display_answers()) return false;
    Job made;
    const Outcome outcome = on_gui(
        [](Job& job) {
            if (g_win != nullptr) free_window(g_win);
            g_win = nullptr;
            if (!open_display()) return;
            g_win = build_window();
            job.ok = g_win != nullptr;
        },
        &made);
    if (outcome == Outcome::kDone && made.ok) return true;
    Lock lock;
    g_unreachable = false;
    return false;
}

void window_destroy() {
    on_gui([](Job&) {
        if (g_win == nullptr) return;
        gtk_widget_hide(g_win->window);
        free_window(g_win);
        g_win = nullptr;
    });
    Lock lock;
    g_unreachable = false;
}

void window_show() {
    const gint64 deadline = deadline_in(kAnswerTime);
    Job shown;
    with_window(
        [](Window* w, Job& job) {
            // Already shown: only to the front again, nothing to wait for
            // but the server's answer.
            if (w->visible) {
                if (GdkWindow* gdk = gtk_widget_get_window(w->window)) gdk_window_raise(gdk);
                gdk_display_sync(g_display);
                return;
            }
            present(w, false);
            job.ok = true;
        },
        &shown);
    if (shown.ok) wait_painted(deadline);
}

void window_hide() {
    with_window([](Window* w, Job&) {
        gtk_widget_hide(w->window);
        w->visible = false;
    });
}

bool window_visible() {
    Job visible;
    with_window([](Window* w, Job& job) { job.ok = w->visible; }, &visible);
    return visible.ok;
}

void window_set_left(int32_t left) {
    with_window([left](Window* w, Job&) {
        w->left = left;
        apply_geometry(w);
    });
}

void window_set_top(int32_t top) {
    with_window([top](Window* w, Job&) {
        w->top = top;
        apply_geometry(w);
    });
}

void window_set_width(int32_t width) {
    with_window([width](Window* w, Job&) {
        w->width = within_screen(width, true);
        apply_geometry(w);
        redraw(w);
    });
}

void window_set_height(int32_t height) {
    with_window([height](Window* w, Job&) {
        w->height = within_screen(height, false);
        apply_geometry(w);
        redraw(w);
    });
}

int32_t window_width() {
    Job size;
    with_window([](Window* w, Job& job) { job.value = w->width; }, &size);
    return size.value;
}

int32_t window_height() {
    Job size;
    with_window([](Window* w, Job& job) { job.value = w->height; }, &size);
    return size.value;
}

void window_set_color(uint32_t color) {
    with_window([color](Window* w, Job&) {
        w->color = color;
        redraw(w);
    });
}

bool window_load_picture(const char* path) {
    // Read here, on the caller's thread: reading needs no display, and a
    // large file then never keeps the GUI thread from answering. (The
    // decoders' one-time set-up is not counted as leaked, as on the GUI
    // thread.)
    if (__lsan_disable != nullptr) __lsan_disable();
    cairo_surface_t* picture = load_picture_surface(path);
    if (__lsan_enable != nullptr) __lsan_enable();
    if (picture == nullptr) return false;
    Job shown;
    const Outcome outcome = with_window(
        [picture](Window* w, Job& job) {
            if (w->picture != nullptr) cairo_surface_destroy(w->picture);
            w->picture = cairo_surface_reference(picture);
            redraw(w);
            job.ok = true;
        },
        &shown);
    // The job takes a reference of its own when it runs. Without an answer
    // it may still be running: the surface is then left rather than freed
    // under it.
    if (outcome == Outcome::kNoAnswer) return false;
    cairo_surface_destroy(picture);
    return shown.ok;
}

void window_set_stretch(bool on) {
    with_window([on](Window* w, Job&) {
        w->stretch = on;
        redraw(w);
    });
}

bool clip_set_file_name(const char* path) {
    std::string name(path);
    Job opened;
    with_window(
        [name](Window* w, Job& job) {
            if (w->clip_path[0] != 0 && g_ascii_strcasecmp(w->clip_path, name.c_str()) == 0) {
                job.ok = true;
                return;
            }
            close_clip(w);
            redraw(w);
            if (name.size() >= sizeof w->clip_path || !open_clip(w, name.c_str())) return;
            std::memcpy(w->clip_path, name.c_str(), name.size() + 1);
            job.ok = true;
        },
        &opened);
    return opened.ok;
}

bool clip_set_active() {
    Job playing;
    with_window(
        [](Window* w, Job& job) {
            if (w->timer != 0) {
                job.ok = true;
                return;
            }
            if (!w->clip.is_open() && (w->clip_path[0] == 0 || !open_clip(w, w->clip_path))) return;
            const guint ms = (w->clip.frame_interval_us() + 500) / 1000;
            w->timer = g_timeout_add(ms, clip_tick, nullptr);
            job.ok = true;
        },
        &playing);
    return playing.ok;
}

void clip_set_visible(bool visible) {
    with_window([visible](Window* w, Job&) {
        w->clip_visible = visible;
        redraw(w);
    });
}

int32_t button_width() { return kButtonWidth; }
int32_t button_height() { return kButtonHeight; }

void button_set_left(int32_t left) {
    with_window([left](Window* w, Job&) {
        w->button_left = left;
        if (w->button != nullptr) gtk_widget_queue_resize(w->button);
    });
}

void button_set_top(int32_t top) {
    with_window([top](Window* w, Job&) {
        w->button_top = top;
        if (w->button != nullptr) gtk_widget_queue_resize(w->button);
    });
}

void button_show() { with_window([](Window* w, Job&) { gtk_widget_show(button_of(w)); }); }

void button_hide() {
    with_window([](Window* w, Job&) {
        if (w->button != nullptr) gtk_widget_hide(w->button);
    });
}

void window_show_modal() {
    {
        Lock lock;
        g_modal_ended = false;
    }
    const gint64 deadline = deadline_in(kAnswerTime);
    Job started;
    with_window(
        [](Window* w, Job& job) {
            w->modal = true;
            gtk_window_set_modal(GTK_WINDOW(w->window), TRUE);
            present(w, true);
            gtk_widget_grab_focus(button_of(w));
            gtk_widget_grab_default(w->button);
            job.ok = true;
        },
        &started);
    if (!started.ok) return;
    wait_painted(deadline);
    // Until the button is pressed. The display is asked now and then whether
    // it still answers: one that died or stopped answering ends the wait.
    for (;;) {
        {
            Lock lock;
            const bool ended = wait_locked_until(deadline_in(G_TIME_SPAN_SECOND), [] {
                return g_modal_ended || g_unreachable || !gui_running_locked();
            });
            if (ended) return;
        }
        if (on_gui([](Job&) {
                if (g_display != nullptr) gdk_display_sync(g_display);
            }) != Outcome::kDone)
            return;
    }
}

}  // namespace splash
