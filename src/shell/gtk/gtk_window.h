#pragma once
// A GTK window holding one WebKit web view. Owned by the main thread; the Window methods carry
// themselves there.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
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

  double scale() const;
  State read_state() const;

  GtkApp& app_;
  WindowProperties properties_;
  GtkWindow* window_ = nullptr;  // main thread; null once destroyed
  WebKitWebView* view_ = nullptr;
  GtkWidget* box_ = nullptr;     // decorated windows: holds the menubar above the view
  GtkWidget* menubar_ = nullptr;
  bool load_failed_ = false;
  NavigationTracker navigation_;
  std::atomic<bool> alive_{false};
  PhysicalPosition last_position_{};
  PhysicalSize last_size_{};
  bool minimized_ = false;
  bool fullscreen_ = false;
};

}  // namespace ordavo::shell::gtk
