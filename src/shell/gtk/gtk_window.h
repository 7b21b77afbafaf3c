#pragma once
// A GTK window holding one WebKit web view. Owned by the main thread; the Window methods carry
// themselves there.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "shell/gtk/gtk_navigation.h"
#include "shell/window.h"
#include "shell/window_properties.h"

namespace ordavo::shell::gtk {

class GtkApp;

class GtkShellWindow final : public Window, public std::enable_shared_from_this<GtkShellWindow> {
 public:
  GtkShellWindow(GtkApp& app, WindowProperties properties);
  ~GtkShellWindow() override;

  // Main thread: builds the widgets and starts the first load.
  Result<void> build();

  const std::string& label() const override { return properties_.label; }
  void show() override;
  void hide() override;
  void set_focus() override;
  void unminimize() override;
  void close() override;
  void set_position(PhysicalPosition position) override;
  void set_size(PhysicalSize inner_size) override;
  void set_maximized(bool maximized) override;
  void set_fullscreen(bool fullscreen) override;
  void set_decorations(bool decorated) override;
  void navigate(const std::string& url) override;
  void eval_script(const std::string& script) override;
  Result<std::string> current_url() override;
  std::optional<Monitor> current_monitor() override;
  Result<State> state() override;

  // Main thread only.
  const WindowProperties& properties() const { return properties_; }
  GtkWindow* gtk_window() const { return window_; }
  // Null while the window holds no web view (hidden, with release_web_view_when_hidden).
  WebKitWebView* web_view() const { return view_; }
  bool has_menubar_slot() const { return box_ != nullptr; }
  void replace_menubar(GtkWidget* menubar);
  void present(guint32 timestamp);
  // Main thread. Raises the window if it is visible and meant to stay above the others.
  void raise_if_kept_above();

 private:
  // Runs fn on the main thread with the live widgets; does nothing once they are gone.
  template <typename F>
  void on_main(F fn);

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static gboolean on_input(GtkWidget*, GdkEvent*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
  static gboolean on_draw_placeholder(GtkWidget*, cairo_t*, gpointer self);

  // Main thread. Builds the web view on the content address, behind the placeholder when it fits.
  Result<void> attach_web_view();
  void attach_web_view_soon();
  void paint_placeholder_now();
  // Main thread. Drops the web view, and with it its web process.
  void release_web_view();
  bool placeholder_fits() const;
  // Main thread, once the page has loaded: stops painting the placeholder when the page has
  // painted, and pictures the page when a picture is wanted.
  void page_loaded();
  template <typename F>
  void run_in_page(const char* script, F then);
  void await_first_frame();
  void take_picture();
  void picture_done();
  double scale() const;
  State read_state() const;

  GtkApp& app_;
  WindowProperties properties_;
  GtkWindow* window_ = nullptr;  // main thread; null once destroyed
  WebKitWebView* view_ = nullptr;
  GtkWidget* box_ = nullptr;  // decorated windows: holds the menubar above the view
  GtkWidget* menubar_ = nullptr;
  bool load_failed_ = false;
  std::shared_ptr<const PageSnapshot> placeholder_;
  cairo_surface_t* placeholder_surface_ = nullptr;  // placeholder_'s pixels, for painting
  bool painting_placeholder_ = false;
  bool picture_wanted_ = false;
  bool picture_pending_ = false;
  bool release_when_pictured_ = false;
  std::uint64_t view_generation_ = 0;  // callbacks of a released view are recognised by it
  std::string released_uri_;           // what current_url answers while no view is held
  NavigationTracker navigation_;
  std::atomic<bool> alive_{false};
  PhysicalPosition last_position_{};
  PhysicalSize last_size_{};
  bool minimized_ = false;
  bool fullscreen_ = false;
};

}  // namespace ordavo::shell::gtk
