// The splash window on Linux: GTK 3 on X11, driven from a private GUI thread.
//
// The host calls us on its own thread and runs no event loop of its own, yet
// the window must repaint, play its clip and react to its button between and
// during calls. So the first window_create starts a thread that initialises
// GTK and runs its main loop; every window operation is handed to that thread
// and the caller waits until it has run, so each command still returns only
// when its work is done, but never waits for an X server that does not answer
// (see display_liveness.h). Without a display no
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

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "avi_clip.h"
#include "display_liveness.h"
#include "gui_thread.h"
#include "pictures.h"
#include "window.h"

namespace splash {

namespace {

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

// GTK's own accessibility root watches every toplevel that is shown: it
// lists the window and connects a "destroy" handler to take it off the list
// again, at every show, and never disconnects it (hiding takes the window off
// the list by another road). On a window that lives for the whole run each
// SHOW after a HIDE so left one more handler behind: about 190 bytes a show,
// for as long as the window lives. The handler of the last show has done its
// work once the window was hidden; it goes before the next show connects
// its own, so one is left at any time, and it still runs if the window is
// destroyed while shown.
void drop_stale_destroy_handlers(GtkWidget* window) {
    AtkObject* root = atk_get_root();
    if (root == nullptr) return;
    g_signal_handlers_disconnect_matched(window, static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
                                         g_signal_lookup("destroy", GTK_TYPE_WIDGET), 0, nullptr, nullptr, root);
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
    drop_stale_destroy_handlers(w->window);
    gtk_widget_show(w->window);
    if (activate) {
        gtk_window_present(win);
    } else if (GdkWindow* gdk = gtk_widget_get_window(w->window)) {
        gdk_window_raise(gdk);
    }
    w->visible = true;
}

void redraw(Window* w) { gtk_widget_queue_draw(w->area); }

}  // namespace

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

namespace {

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

// Every operation below runs its body (`f(Window*, Job&)`, capturing by
// value) on the GUI thread with the window, and does nothing without one.
template <class F>
Outcome with_window(F f, Job* answer = nullptr, gint64 silent_since = 0) {
    return on_gui(
        [f](Job& job) mutable {
            if (g_win != nullptr) f(g_win, job);
        },
        answer, silent_since);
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
    keep_silent_display();
    if (!gui_stop(window_teardown)) return;
    Lock lock;
    g_unreachable = false;
    gui_notify();
}

// After showing (at `shown`), wait until `deadline` at most until the window
// has been painted and the X server has done it, so that "SHOW" returns with
// the window on screen. A server that has not painted it is silent since
// `shown`: its liveness limit counts from there.
void wait_painted(gint64 shown, gint64 deadline) {
    {
        Lock lock;
        wait_locked_until(deadline, [] {
            return g_painted || g_unreachable || !gui_running_locked();
        });
    }
    on_gui(
        [](Job&) {
            if (g_display != nullptr) gdk_display_sync(g_display);
        },
        nullptr, shown);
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
    if (!have_display && !display_answers(g_get_monotonic_time())) return false;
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
    const gint64 shown = g_get_monotonic_time();
    const gint64 deadline = shown + kAnswerTime;
    Job made_visible;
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
        &made_visible, shown);
    if (made_visible.ok) wait_painted(shown, deadline);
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
    const gint64 shown = g_get_monotonic_time();
    const gint64 deadline = shown + kAnswerTime;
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
    wait_painted(shown, deadline);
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
