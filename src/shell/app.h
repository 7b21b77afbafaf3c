#pragma once
// The application handle: how handlers, facilities and background threads reach windows, menus,
// dialogs, events and the process. One per process; it lives until the process ends.

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "shell/clock.h"
#include "shell/dialog.h"
#include "shell/menu.h"
#include "shell/shell_settings.h"
#include "shell/window.h"
#include "shell/window_properties.h"

namespace ordavo::shell {

class App {
 public:
  using MenuHandler = std::function<void(App& app, const std::string& item_id)>;
  using EventHandler = std::function<void(const std::string& payload)>;

  virtual ~App() = default;

  // Any thread. Never changes.
  virtual const ShellSettings& settings() const = 0;

  // Main thread only. Facilities see the window (on_window_created) before it is returned.
  virtual Result<std::shared_ptr<Window>> create_window(const WindowProperties& properties) = 0;
  // Any thread. Nothing when no live window has that label.
  virtual std::shared_ptr<Window> find_window(std::string_view label) = 0;

  // Any thread. Queues the task for the main thread and returns at once. Once the loop has ended
  // (a quit or a restart), tasks still queued and tasks queued later are dropped without running:
  // a thread waiting for one (run_on_main_thread_and_wait) is released.
  virtual void run_on_main_thread(std::function<void()> task) = 0;
  // Any thread. Queues the task for the main thread once `delay` has passed on clock(): a timer
  // of the event loop, so waiting costs no thread. A task still pending when the loop ends never
  // runs.
  virtual void run_on_main_thread_after(Clock::Duration delay, std::function<void()> task) = 0;
  virtual bool is_main_thread() const = 0;

  // Any thread. Shows an application-modal dialog on the main thread and blocks the caller until
  // it is closed. True when the accept (first) button was used; false, as cancelled, when the loop
  // ends first (the dialog closes, or is never shown).
  virtual bool show_message_dialog(const MessageDialog& dialog) = 0;

  // Main thread only. Makes the menu the application menu.
  virtual Result<void> set_menu(const Menu& menu) = 0;
  // Main thread only. Custom items' activations go to the handler, on the main thread.
  virtual void set_menu_handler(MenuHandler handler) = 0;

  // Application events. Any thread; handlers run on the main thread.
  virtual void emit(const std::string& event, const std::string& payload) = 0;
  virtual void listen(const std::string& event, EventHandler handler) = 0;

  // Any thread. Hands the address to the system's default handler for it.
  virtual Result<void> open_external(const std::string& url) = 0;

  // Any thread. Every connected display.
  virtual std::vector<Monitor> monitors() = 0;

  // Any thread. Brings the application to the front of all others.
  virtual void activate() = 0;

  // Any thread. Shows a desktop notification.
  virtual Result<void> notify(const std::string& title, const std::string& body) = 0;

  // Any thread. Starts a program with arguments (argv[0] is looked up on PATH) without waiting.
  virtual Result<void> spawn_detached(const std::vector<std::string>& argv) = 0;

  // Any thread. Asks the loop to end and, once the exit hooks have run, starts the executable that
  // was running at start-up, by the path recorded then (an update replaces the file there), with
  // the arguments the process was started with. On success the caller never resumes. Returns only
  // when the program cannot be started again (the executable is gone or not executable): the error
  // says why, and the program keeps running.
  [[nodiscard]] virtual Error restart() = 0;
  // Any thread. Quits like the menu's quit: exit hooks run, then the process ends.
  virtual void exit(int code) = 0;

  virtual Clock& clock() = 0;
  // The per-user directory of this application (window state, website data).
  virtual std::filesystem::path data_dir() const = 0;
  // The running executable's canonical path as recorded at start-up, or an error when it could
  // not be determined.
  virtual Result<std::filesystem::path> executable_path() const = 0;
};

// Runs task on the main thread and waits for its result. Called on the main thread, runs it at
// once. Gives nothing when the main thread does not answer within timeout, or when the task was
// dropped because the loop has ended.
template <typename F>
auto run_on_main_thread_and_wait(App& app, F task, std::chrono::milliseconds timeout = std::chrono::seconds(30))
    -> std::optional<decltype(task())> {
  using R = decltype(task());
  if (app.is_main_thread()) return task();
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  // The task alone holds the promise, so dropping it unrun breaks the promise and wakes this wait.
  app.run_on_main_thread(
      [promise = std::move(promise), task = std::move(task)]() mutable { promise->set_value(task()); });
  if (future.wait_for(timeout) != std::future_status::ready) return std::nullopt;
  try {
    return future.get();
  } catch (const std::future_error&) {
    return std::nullopt;  // dropped unrun: its promise was destroyed
  }
}

}  // namespace ordavo::shell
