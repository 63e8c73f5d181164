// The reference for splash's resident memory: a minimal GTK 3 window, shown
// for the given number of milliseconds. C++ like the host, so that both map
// the C++ run-time and the difference is what the plug-in adds.
#include <gtk/gtk.h>

#include <cstdlib>

static gboolean quit(gpointer) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
    const guint ms = argc > 1 ? static_cast<guint>(std::atoi(argv[1])) : 2000u;
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_set_default_size(GTK_WINDOW(window), 64, 64);
    gtk_widget_show(window);
    g_timeout_add(ms, quit, NULL);
    gtk_main();
    return 0;
}
