#pragma once
// The application handle of the WebKitGTK backend.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.h"
#include "shell/bridge/bridge_dispatcher.h"
#include "shell/event_listeners.h"
#include "shell/facility_host.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/gtk_bridge.h"
#include "shell/gtk/libnotify_notifier.h"

namespace ordavo::shell::gtk {

class GtkShellWindow;

class GtkBackend;

// The backend's other parts reach what is not part of App through friendship (the backend that
// builds and runs it, the windows it owns) or through the few backend-side calls below.
class GtkApp final : public App {
 public:
  // `launch_args`: the arguments as the process received them, before the toolkit took its own.
  explicit GtkApp(std::vector<std::string> launch_args);
  ~GtkApp() override;

  const ShellSettings& settings() const override;
  Result<std::shared_ptr<Window>> create_window(const WindowProperties& properties) override;
  std::shared_ptr<Window> find_window(std::string_view label) override;
  void run_on_main_thread(std::function<void()> task) override;
  void run_on_main_thread_after(Clock::Duration delay, std::function<void()> task) override;
  bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  bool show_message_dialog(const MessageDialog& dialog) override;
  Result<void> set_menu(const Menu& menu) override;
  void set_menu_handler(MenuHandler handler) override;
  void emit(const std::string& event, const std::string& payload) override;
  void listen(const std::string& event, EventHandler handler) override;
  Result<void> open_external(const std::string& url) override;
  void activate() override;
  std::vector<Monitor> monitors() override;
  Result<void> notify(const std::string& title, const std::string& body) override;
  Result<void> spawn_detached(const std::vector<std::string>& argv) override;
  Error restart() override;
  void exit(int code) override;
  Clock& clock() override { return system_clock(); }
  std::filesystem::path data_dir() const override;
  Result<std::filesystem::path> executable_path() const override;

  // Backend side: the menus and the bridge's window commands.
  // Any thread. The labels of the live windows.
  std::vector<std::string> window_labels();
  // Main thread. A custom menu item was activated: its id goes to the menu handler.
  void menu_item_activated(const std::string& id);
  // Main thread. Ends the loop with exit hooks run; restarts the program afterwards when asked
  // to. Open dialogs are closed first (they answer false), so that a quit never waits for the user.
  void quit(int code, bool restart);

 private:
  friend class GtkBackend;
  friend class GtkShellWindow;

  // Makes the definition (settings, hooks) reachable; enough for the facilities to start.
  void attach(FacilityHost& host) { host_ = &host; }
  // Main thread, once, after the facilities started: what every window needs (the icon).
  Result<void> init();
  FacilityHost& host() { return *host_; }
  // Main thread. The web context (persistent website data, the embedded-pages scheme), made by
  // the first web view that needs it: creating it costs about as much as the rest of start-up,
  // and a window can show its placeholder before that (a launch that hands over never pays it).
  Result<WebKitWebContext*> web_context();
  // Prepares a new view's content for the script bridge (its scripts, when the settings ask for
  // the bridge in every page) and its pages' permission requests (denied).
  void prepare_view(WebKitWebView* view, WebKitUserContentManager* content);
  void forget_window(const std::string& label, const GtkShellWindow* window);
  // Main thread. Without a window manager nothing keeps always-on-top windows above the others;
  // raising them after every show or focus does, and is harmless under one.
  void restack_kept_above();
  // Builds a fresh menubar for a decorated window, with its keyboard shortcuts attached to that
  // window; nothing while no menu is set.
  GtkWidget* build_menubar(GtkWindow* window);
  // Replaces the process with a new start of the recorded executable; exit hooks must have run.
  // Returns never: a failure is reported on the error stream and in a dialog, then the process
  // ends with status 1.
  [[noreturn]] void exec_self();
  int exit_code() const { return exit_code_; }
  bool restart_requested() const { return restart_; }

  Result<void> trust_test_certificate(WebKitWebContext* context);
  void init_bridge();
  std::optional<std::string> window_of_view(WebKitWebView* view);
  // Main thread: runs one message dialog to its answer.
  bool run_dialog(const MessageDialog& dialog);
  // Announces NETWORK_AVAILABLE_EVENT whenever the desktop's network goes from unavailable to
  // available.
  void watch_network();
  static void on_network_changed(GNetworkMonitor* monitor, gboolean available, gpointer self);

  std::vector<std::string> launch_args_;
  // Resolved once at start-up: after an update has replaced the file, /proc/self/exe names the
  // deleted old one, while this path holds the new release.
  Result<std::filesystem::path> executable_;
  std::thread::id main_thread_ = std::this_thread::get_id();
  FacilityHost* host_ = nullptr;
  // The bridge is declared before the context, so it outlives it.
  CapabilityTable no_capabilities_;
  std::unique_ptr<bridge::BridgeDispatcher> dispatcher_;
  std::unique_ptr<LibnotifyNotifier> notifier_;
  std::unique_ptr<GtkBridge> bridge_;
  GObjectPtr<WebKitWebContext> context_;

  EventListeners events_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<GtkShellWindow>, std::less<>> windows_;
  std::optional<Menu> menu_;
  MenuHandler menu_handler_;
  bool quitting_ = false;
  std::vector<GtkWidget*> open_dialogs_;  // main thread only
  int exit_code_ = 0;
  bool restart_ = false;
  bool notify_ready_ = false;
  bool network_available_ = true;  // main thread
};

}  // namespace ordavo::shell::gtk
