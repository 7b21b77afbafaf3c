/* The baseline of the start-up benchmark: a bare WebKitGTK shell that does the same visible work
 * as the client's start-up and nothing else. A 1280x800 window whose web view loads the service
 * address is mapped first; then a transparent undecorated 500x384 splash window, centred and kept
 * above, shows the splash page with its logo through a custom scheme; the splash is hidden once
 * the main page has loaded.
 *
 *   bare_shell SERVICE_URL PAGES_DIR [CERTIFICATE_PEM]
 *
 * PAGES_DIR holds index.html and logo-white.png. The certificate, when given, is trusted for the
 * service's host (the benchmark serves the address from loopback). Website data persists under
 * $XDG_DATA_HOME/bare-shell, so a kept home is a later start, as for the client. SIGTERM quits. */

#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char *pages_dir;
static GtkWidget *splash;
static gboolean main_load_failed;

static void serve_page(WebKitURISchemeRequest *request, gpointer unused) {
  (void)unused;
  const char *path = webkit_uri_scheme_request_get_path(request);
  const char *name = path && path[0] == '/' && path[1] ? path + 1 : "index.html";
  char *file = g_build_filename(pages_dir, name, NULL);
  gchar *bytes = NULL;
  gsize size = 0;
  GError *error = NULL;
  if (!g_file_get_contents(file, &bytes, &size, &error)) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    g_free(file);
    return;
  }
  GInputStream *stream = g_memory_input_stream_new_from_data(bytes, (gssize)size, g_free);
  webkit_uri_scheme_request_finish(request, stream, (gint64)size,
                                   g_str_has_suffix(name, ".png") ? "image/png" : "text/html");
  g_object_unref(stream);
  g_free(file);
}

static void main_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer unused) {
  (void)view;
  (void)unused;
  if (event == WEBKIT_LOAD_STARTED) main_load_failed = FALSE;
  if (event == WEBKIT_LOAD_FINISHED && !main_load_failed) gtk_widget_hide(splash);
}

static gboolean main_load_failed_cb(WebKitWebView *view, WebKitLoadEvent event, gchar *uri, GError *error,
                                    gpointer unused) {
  (void)view, (void)event, (void)uri, (void)error, (void)unused;
  main_load_failed = TRUE;
  return FALSE;
}

static gboolean quit(gpointer unused) {
  (void)unused;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

static GtkWidget *window_with_view(WebKitWebContext *context, int width, int height, WebKitWebView **view) {
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare shell");
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  *view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(*view));
  return window;
}

int main(int argc, char **argv) {
  if (argc < 3) {
    g_printerr("usage: %s SERVICE_URL PAGES_DIR [CERTIFICATE_PEM]\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  pages_dir = argv[2];
  g_unix_signal_add(SIGTERM, quit, NULL);

  char *data = g_build_filename(g_get_user_data_dir(), "bare-shell", "data", NULL);
  char *cache = g_build_filename(g_get_user_cache_dir(), "bare-shell", NULL);
  WebKitWebsiteDataManager *manager =
      webkit_website_data_manager_new("base-data-directory", data, "base-cache-directory", cache, NULL);
  WebKitWebContext *context = webkit_web_context_new_with_website_data_manager(manager);
  webkit_web_context_register_uri_scheme(context, "bare-app", serve_page, NULL, NULL);
  if (argc > 3) {
    GError *error = NULL;
    GTlsCertificate *certificate = g_tls_certificate_new_from_file(argv[3], &error);
    GUri *uri = g_uri_parse(argv[1], G_URI_FLAGS_NONE, NULL);
    if (!certificate || !uri) {
      g_printerr("cannot trust the certificate: %s\n", error ? error->message : "bad address");
      return 1;
    }
    webkit_web_context_allow_tls_certificate_for_host(context, certificate, g_uri_get_host(uri));
    g_object_unref(certificate);
    g_uri_unref(uri);
  }

  WebKitWebView *main_view;
  GtkWidget *main_window = window_with_view(context, 1280, 800, &main_view);
  g_signal_connect(main_window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), NULL);
  g_signal_connect(main_view, "load-changed", G_CALLBACK(main_load_changed), NULL);
  g_signal_connect(main_view, "load-failed", G_CALLBACK(main_load_failed_cb), NULL);
  webkit_web_view_load_uri(main_view, argv[1]);
  gtk_widget_show_all(main_window);

  WebKitWebView *splash_view;
  splash = window_with_view(context, 500, 384, &splash_view);
  gtk_window_set_decorated(GTK_WINDOW(splash), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(splash), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(splash), TRUE);
  GdkVisual *visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(splash));
  if (visual) gtk_widget_set_visual(splash, visual);
  gtk_widget_set_app_paintable(splash, TRUE);
  GdkRGBA clear = {0, 0, 0, 0};
  webkit_web_view_set_background_color(splash_view, &clear);
  webkit_web_view_load_uri(splash_view, "bare-app://localhost/index.html");
  gtk_widget_show_all(splash);

  gtk_main();
  g_free(data);
  g_free(cache);
  return 0;
}
