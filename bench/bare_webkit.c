/* The start-up baseline of the GTK host: a bare WebKitGTK window that loads a trivial local page and
 * prints "probe-timing: <ms>" when the load has finished, counted from process start the same way the
 * launcher's probe counts (the kernel's start time of the process against the boot-time clock).
 *
 * usage: kavrel-bench-bare-webkit PAGE.html */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double milliseconds_since_start(void) {
    char stat[4096];
    FILE* file = fopen("/proc/self/stat", "r");
    if (!file) return -1;
    size_t n = fread(stat, 1, sizeof stat - 1, file);
    fclose(file);
    stat[n] = '\0';
    /* The fields after the command name's last ')' are plain; the start time is field 22. */
    char* fields = strrchr(stat, ')');
    if (!fields) return -1;
    char* cursor = fields + 1;
    char* field = NULL;
    for (int index = 3; index <= 22; ++index) {
        field = strtok(index == 3 ? cursor : NULL, " ");
        if (!field) return -1;
    }
    struct timespec now;
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) return -1;
    double started = strtod(field, NULL) * 1000.0 / (double)sysconf(_SC_CLK_TCK);
    return (double)now.tv_sec * 1000.0 + (double)now.tv_nsec / 1e6 - started;
}

/* The same steps the launcher's probe marks, for the benchmark's breakdown. */
static void mark(const char* step) {
    fprintf(stderr, "probe-mark: %s %.0f\n", step, milliseconds_since_start());
}

static void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    (void)view;
    (void)data;
    if (event == WEBKIT_LOAD_COMMITTED) mark("committed");
    if (event != WEBKIT_LOAD_FINISHED) return;
    fprintf(stderr, "probe-timing: %.0f\n", milliseconds_since_start());
    fflush(stderr);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s PAGE.html\n", argv[0]);
        return 2;
    }
    gtk_init(&argc, &argv);
    mark("toolkit");
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    GtkWidget* view = webkit_web_view_new();
    g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    mark("window");
    gchar* uri = g_filename_to_uri(argv[1], NULL, NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    g_free(uri);
    gtk_main();
    return 0;
}
