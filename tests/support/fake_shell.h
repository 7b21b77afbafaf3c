#pragma once
// A fake shell for tests: records every call as a line of text ("show main", "navigate main URL"),
// answers from a script, and runs on a virtual clock.
//
// Threads: the thread that built the FakeApp is the main thread, as the GTK thread is for the real
// backend. Work that the real shell carries to the main thread (run_on_main_thread, the web view's
// navigation decisions and page-load callbacks, event handlers, close requests, exit hooks) runs at
// once when asked for on the main thread and is queued when asked for on another; the test runs
// the queue with run_pending() or run_until(). A main-thread-only operation (create_window,
// set_menu, set_menu_handler, the backend hooks) called from another thread fails the running test
// with a message naming the operation, so a worker that breaks the contracts of shell/app.h fails
// here and not only under GTK. All methods may be called from any thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/app.h"
#include "shell/backend.h"
#include "shell/event_listeners.h"
#include "shell/facility_host.h"
#include "support/fake_clock.h"

namespace ordavo::testing {

class FakeApp;

class FakeWindow final : public shell::Window, public std::enable_shared_from_this<FakeWindow> {
 public:
  FakeWindow(FakeApp& app, shell::WindowProperties properties);

  const std::string& label() const override { return properties_.label; }
  void show() override;
  void hide() override;
  void set_focus() override;
  void unminimize() override;
  void close() override;
  void set_position(shell::PhysicalPosition position) override;
  void set_size(shell::PhysicalSize inner_size) override;
  void set_maximized(bool maximized) override;
  void set_fullscreen(bool fullscreen) override;
  void set_decorations(bool decorated) override;
  // Recorded at once; the navigation decision and the new address follow on the main thread.
  void navigate(const std::string& url) override;
  void eval_script(const std::string& script) override;
  Result<std::string> current_url() override;
  std::optional<shell::Monitor> current_monitor() override;
  Result<State> state() override;

  // Test controls.
  const shell::WindowProperties& properties() const { return properties_; }
  void set_url(std::string url);                  // what current_url() answers
  void fail_current_url(std::string error_text);  // current_url() fails with this text
  void set_monitor(std::optional<shell::Monitor> monitor);
  void set_state(State state);
  State window_state();
  bool destroyed();
  void mark_destroyed();
  // Main thread. Runs the navigation decision as the web view would; true when allowed. The
  // short form asks about a navigation of the page itself, started by the page.
  bool decide(const shell::NavigationRequest& request);
  bool decide(const std::string& target);
  // The user clicks in the window (the next user action number).
  void click();
  // Main thread. Tells the page-load callback, as the web view would.
  void page_load(shell::PageLoadEvent event);

 private:
  void record(const std::string& line);

  FakeApp& app_;
  shell::WindowProperties properties_;
  std::mutex mutex_;
  Result<std::string> url_{std::string()};
  std::optional<shell::Monitor> monitor_;
  State state_;
  bool destroyed_ = false;
  std::uint64_t user_actions_ = 0;
};

// Settings of a program made up for the tests; the product's own are the product's business.
shell::ShellSettings fake_shell_settings();

class FakeApp final : public shell::App {
 public:
  explicit FakeApp(std::filesystem::path data_dir = {}, shell::ShellSettings settings = fake_shell_settings());
  ~FakeApp() override;

  const shell::ShellSettings& settings() const override { return settings_; }
  Result<std::shared_ptr<shell::Window>> create_window(const shell::WindowProperties& properties) override;
  std::shared_ptr<shell::Window> find_window(std::string_view label) override;
  void run_on_main_thread(std::function<void()> task) override;
  // A timer on the virtual clock: due inside the fake_clock().advance() that reaches it, and run
  // on the main thread (at once when that advance() runs there, else queued).
  void run_on_main_thread_after(shell::Clock::Duration delay, std::function<void()> task) override {
    clock_.add_timer(delay, [this, task = std::move(task)]() mutable { run_on_main_thread(std::move(task)); });
  }
  bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  bool show_message_dialog(const shell::MessageDialog& dialog) override;
  Result<void> set_menu(const shell::Menu& menu) override;
  void set_menu_handler(MenuHandler handler) override;
  void emit(const std::string& event, const std::string& payload) override;
  void listen(const std::string& event, EventHandler handler) override;
  Result<void> open_external(const std::string& url) override;
  Result<void> spawn_detached(const std::vector<std::string>& argv) override;
  void activate() override { record("activate"); }
  std::vector<shell::Monitor> monitors() override;
  void set_monitors(std::vector<shell::Monitor> monitors);
  // What current_monitor() of windows created from now on answers (default: nothing).
  void set_new_window_monitor(std::optional<shell::Monitor> monitor);
  std::optional<shell::Monitor> new_window_monitor();
  Result<void> notify(const std::string& title, const std::string& body) override {
    record("notify " + title + ": " + body);
    return success();
  }
  Error restart() override;
  void exit(int code) override;
  shell::Clock& clock() override { return clock_; }
  std::filesystem::path data_dir() const override { return data_dir_; }
  Result<std::filesystem::path> executable_path() const override;

  // --- Test controls ---
  FakeClock& fake_clock() { return clock_; }
  // Main thread. Runs the queued main-thread work, including what it queues meanwhile, until the
  // queue is empty; returns how many tasks ran.
  std::size_t run_pending();
  // Main thread. Runs queued main-thread work as it arrives until condition() holds (true) or the
  // real-time timeout passes (false). For tests whose workers wait for the main thread.
  bool run_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Tasks queued for the main thread and not yet run.
  std::size_t pending_tasks();
  // Any thread. Waits (real time) until at least `count` tasks are queued, without running them.
  bool wait_for_pending_tasks(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The loop has ended (FakeBackend::quit does this first): queued tasks are dropped unrun, and so
  // is every task queued later from another thread, as the real shell does.
  void close_main_queue();
  // From now on a dialog asked for on another thread waits for the main thread to show it (the
  // queue), as under GTK; by default it is answered at once on the asking thread.
  void hold_worker_dialogs() { hold_worker_dialogs_ = true; }
  // Fails the running test unless called on the main thread; operation names the call.
  void expect_main_thread(std::string_view operation) const;
  // Every recorded call, in order.
  std::vector<std::string> calls();
  void clear_calls();
  void record(const std::string& line);
  // Lines that start with prefix.
  std::vector<std::string> calls_starting_with(const std::string& prefix);

  std::shared_ptr<FakeWindow> window(std::string_view label);
  void fail_window_creation(const std::string& label, std::string error_text);
  void fail_menu(std::string error_text);
  void answer_dialogs(std::deque<bool> answers);  // default answer once exhausted: false
  std::vector<shell::MessageDialog> dialogs();
  std::optional<shell::Menu> menu();
  void activate_menu_item(const std::string& id);
  void set_open_external_result(Result<void> result);
  void set_executable_path(Result<std::filesystem::path> path);
  // restart() returns this error instead of throwing Restart.
  void fail_restart(std::string error_text);
  std::optional<int> exit_code();

  // The hooks a backend would call; set by FakeBackend.
  void attach(shell::FacilityHost* host) { host_ = host; }
  // Main thread. Delivers a window event as the platform would: facilities, then the program's
  // handler; an unprevented close destroys the window. Returns whether the close was prevented.
  bool send_window_event(const std::string& label, shell::WindowEvent event);
  void destroy_window(const std::string& label);

  struct Restart {};  // thrown by a successful restart(), which does not return

 private:
  const shell::ShellSettings settings_;
  std::filesystem::path data_dir_;
  const std::thread::id main_thread_ = std::this_thread::get_id();
  FakeClock clock_;
  shell::FacilityHost* host_ = nullptr;

  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> windows_;
  std::map<std::string, std::string> window_failures_;
  std::optional<std::string> menu_failure_;
  std::optional<shell::Menu> menu_;
  MenuHandler menu_handler_;
  shell::EventListeners events_;
  std::deque<bool> dialog_answers_;
  std::vector<shell::MessageDialog> dialogs_;
  Result<void> open_external_result_;
  Result<std::filesystem::path> executable_path_{std::filesystem::path("/opt/ordavo/ordavo-desktop")};
  std::optional<int> exit_code_;
  std::optional<std::string> restart_failure_;
  std::vector<shell::Monitor> monitors_{shell::Monitor{{0, 0}, {1920, 1080}, 1.0}};
  std::optional<shell::Monitor> new_window_monitor_;

  std::mutex queue_mutex_;
  std::condition_variable queue_changed_;
  std::deque<std::function<void()>> main_queue_;
  bool queue_closed_ = false;
  std::atomic<bool> hold_worker_dialogs_{false};

  bool answer_dialog(const shell::MessageDialog& dialog);
};

// Builds and runs a program definition on a FakeApp, as the real backend would.
class FakeBackend final : public shell::Backend {
 public:
  explicit FakeBackend(FakeApp& app) : app_(app) {}

  Result<BuildOutcome> build(shell::AppDefinition definition) override;
  // Runs the setup hook, then gives Ready to on_run_event; returns 0, or 1 with fatal_message()
  // set when setup failed. The "loop" then ends at once; tests drive events on the FakeApp.
  int run(std::function<void(shell::App&, shell::RunEvent)> on_run_event) override;

  void send_run_event(shell::RunEvent event);
  void quit();  // the user quits: the loop ends (close_main_queue), exit hooks, then Exit
  shell::FacilityHost* host() { return host_.get(); }
  const std::optional<std::string>& fatal_message() const { return fatal_; }

 private:
  FakeApp& app_;
  std::unique_ptr<shell::FacilityHost> host_;
  std::function<void(shell::App&, shell::RunEvent)> on_run_event_;
  std::optional<std::string> fatal_;
};

}  // namespace ordavo::testing
