#include "support/fake_shell.h"

#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

namespace ordavo::testing {

// ---------------------------------------------------------------- FakeWindow

FakeWindow::FakeWindow(FakeApp& app, shell::WindowProperties properties)
    : app_(app), properties_(std::move(properties)), monitor_(app.new_window_monitor()) {
  state_.visible = properties_.visible;
  state_.decorated = properties_.decorations;
  // The inner size is stored as unsigned pixels, as the window state holds it.
  state_.inner_size = {static_cast<std::uint32_t>(properties_.inner_size.width),
                       static_cast<std::uint32_t>(properties_.inner_size.height)};
  if (properties_.content.kind == shell::WindowContent::Kind::External) {
    url_ = properties_.content.address;
  } else {
    url_ = app_.settings().embedded_scheme + "://localhost/" + properties_.content.address;
  }
}

void FakeWindow::record(const std::string& line) { app_.record(line); }

void FakeWindow::show() {
  {
    std::lock_guard lock(mutex_);
    state_.visible = true;
  }
  // The state changes under the window's mutex and the line is logged after that lock is released,
  // so the window's lock and the app's lock are never held together.
  record("show " + label());
}
void FakeWindow::hide() {
  {
    std::lock_guard lock(mutex_);
    state_.visible = false;
  }
  record("hide " + label());
}
void FakeWindow::set_focus() { record("focus " + label()); }
void FakeWindow::unminimize() {
  {
    std::lock_guard lock(mutex_);
    state_.minimized = false;
  }
  record("unminimize " + label());
}
void FakeWindow::close() {
  record("close " + label());
  // The close goes through the main thread as a CloseRequested event and captures the app and the
  // label, not the window. From the main thread it runs at once, so the window may already be
  // destroyed when close() returns.
  app_.run_on_main_thread([&app = app_, label = label()] {
    app.send_window_event(label, {shell::WindowEvent::Kind::CloseRequested, {}, {}});
  });
}
void FakeWindow::set_position(shell::PhysicalPosition p) {
  {
    std::lock_guard lock(mutex_);
    state_.outer_position = p;
  }
  record("position " + label() + " " + std::to_string(p.x) + "," + std::to_string(p.y));
}
void FakeWindow::set_size(shell::PhysicalSize s) {
  {
    std::lock_guard lock(mutex_);
    state_.inner_size = s;
  }
  record("size " + label() + " " + std::to_string(s.width) + "x" + std::to_string(s.height));
}
void FakeWindow::set_maximized(bool v) {
  {
    std::lock_guard lock(mutex_);
    state_.maximized = v;
  }
  record("maximized " + label() + " " + (v ? "true" : "false"));
}
void FakeWindow::set_fullscreen(bool v) {
  {
    std::lock_guard lock(mutex_);
    state_.fullscreen = v;
  }
  record("fullscreen " + label() + " " + (v ? "true" : "false"));
}
void FakeWindow::set_decorations(bool v) {
  {
    std::lock_guard lock(mutex_);
    state_.decorated = v;
  }
  record("decorations " + label() + " " + (v ? "true" : "false"));
}
void FakeWindow::navigate(const std::string& url) {
  record("navigate " + label() + " " + url);
  // The shared pointer keeps the window alive until the task runs. The address changes only if the
  // window still exists and the decision allows it; the request is marked as made by the program.
  app_.run_on_main_thread([self = shared_from_this(), url] {
    shell::NavigationRequest request;
    request.target = url;
    request.by_program = true;
    if (!self->destroyed() && self->decide(request)) self->set_url(url);
  });
}
void FakeWindow::eval_script(const std::string& script) { record("eval " + label() + " " + script); }

Result<std::string> FakeWindow::current_url() {
  std::lock_guard lock(mutex_);
  if (destroyed_) return Error("window destroyed");
  // The stored address can be an error set by fail_current_url(), and that error is returned as it
  // is.
  return url_;
}
std::optional<shell::Monitor> FakeWindow::current_monitor() {
  std::lock_guard lock(mutex_);
  return monitor_;
}
Result<shell::Window::State> FakeWindow::state() {
  std::lock_guard lock(mutex_);
  if (destroyed_) return Error("window destroyed");
  return state_;
}

void FakeWindow::set_url(std::string url) {
  std::lock_guard lock(mutex_);
  url_ = std::move(url);
}
void FakeWindow::fail_current_url(std::string text) {
  std::lock_guard lock(mutex_);
  url_ = Error(std::move(text));
}
void FakeWindow::set_monitor(std::optional<shell::Monitor> m) {
  std::lock_guard lock(mutex_);
  monitor_ = m;
}
void FakeWindow::set_state(State s) {
  std::lock_guard lock(mutex_);
  state_ = s;
}
shell::Window::State FakeWindow::window_state() {
  std::lock_guard lock(mutex_);
  return state_;
}
bool FakeWindow::destroyed() {
  std::lock_guard lock(mutex_);
  return destroyed_;
}
void FakeWindow::mark_destroyed() {
  std::lock_guard lock(mutex_);
  destroyed_ = true;
}

bool FakeWindow::decide(const shell::NavigationRequest& request) {
  app_.expect_main_thread("a navigation decision");
  shell::NavigationRequest told = request;
  {
    std::lock_guard lock(mutex_);
    // The decider sees how many click() calls came before this decision.
    told.user_action = user_actions_;
  }
  // With no navigation callback, every navigation is allowed.
  return !properties_.on_navigation || properties_.on_navigation(told);
}
bool FakeWindow::decide(const std::string& target) {
  shell::NavigationRequest request;
  request.target = target;
  return decide(request);
}
void FakeWindow::click() {
  std::lock_guard lock(mutex_);
  ++user_actions_;
}
void FakeWindow::page_load(shell::PageLoadEvent event) {
  app_.expect_main_thread("a page-load callback");
  if (properties_.on_page_load) properties_.on_page_load(*this, event);
}

// ---------------------------------------------------------------- FakeApp

shell::ShellSettings fake_shell_settings() {
  // Every field is given a fixed value, so tests that build URLs or compare log lines get the same
  // strings each run.
  return {.identifier = "com.ordavo.fake",
          .product_name = "Fake Program",
          .version = "1.2.3",
          .package_description = "a program made up for the tests",
          .embedded_scheme = "ordavo-app",
          .script_bridge_in_every_page = true,
          .bridge_scripts = {"core", "deep-link", "dialog", "notification", "opener", "updater", "window-state"},
          .default_window_icon = {},  // the desktop's own
          .test_certificate_pem = {},
          .trusted_host = {}};
}

FakeApp::FakeApp(std::filesystem::path data_dir, shell::ShellSettings settings)
    : settings_(std::move(settings)), data_dir_(std::move(data_dir)) {}

// Work still queued for the main thread is dropped, as a loop that has ended would drop it.
FakeApp::~FakeApp() = default;

void FakeApp::expect_main_thread(std::string_view operation) const {
  if (is_main_thread()) return;
  std::ostringstream thread;
  thread << std::this_thread::get_id();
  ADD_FAILURE() << "FakeApp: " << operation << " ran on thread " << thread.str()
                << ", which is not the main thread (the thread that built the FakeApp); "
                << "the shell allows it on the main thread only";
}

// On the main thread the task runs at once, before this call returns; from any other thread it is
// queued, and after close_main_queue() it is dropped.
void FakeApp::run_on_main_thread(std::function<void()> task) {
  if (is_main_thread()) {
    task();
    return;
  }
  std::unique_lock lock(queue_mutex_);
  if (queue_closed_) {
    lock.unlock();
    return;  // dropped unrun, outside the lock: a waiter on it is released
  }
  main_queue_.push_back(std::move(task));
  queue_changed_.notify_all();
}

void FakeApp::close_main_queue() {
  // Declared before the lock so it is destroyed after the lock is released, together with every
  // task that was still queued.
  std::deque<std::function<void()>> dropped;  // destroyed after the lock
  std::lock_guard lock(queue_mutex_);
  queue_closed_ = true;
  dropped.swap(main_queue_);
}

bool FakeApp::wait_for_pending_tasks(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(queue_mutex_);
  // Waits for at least, not exactly, `count` queued tasks.
  return queue_changed_.wait_for(lock, timeout, [&] { return main_queue_.size() >= count; });
}

std::size_t FakeApp::run_pending() {
  expect_main_thread("run_pending");
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(queue_mutex_);
      // Each task is taken out under the lock and run outside it, so a task may queue more work,
      // and that work runs in the same call.
      if (main_queue_.empty()) return ran;
      task = std::move(main_queue_.front());
      main_queue_.pop_front();
    }
    task();
    ++ran;
  }
}

bool FakeApp::run_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  expect_main_thread("run_until");
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    run_pending();
    if (condition()) return true;
    std::unique_lock lock(queue_mutex_);
    // Conditions that no task signals (a worker's progress) are rechecked every few milliseconds.
    queue_changed_.wait_for(lock, std::chrono::milliseconds(5), [&] { return !main_queue_.empty(); });
    if (std::chrono::steady_clock::now() >= deadline) {
      lock.unlock();
      // After the deadline the queue is drained one last time and the condition decides the
      // result, so a zero timeout still runs the pending work and checks once.
      run_pending();
      return condition();
    }
  }
}

std::size_t FakeApp::pending_tasks() {
  std::lock_guard lock(queue_mutex_);
  return main_queue_.size();
}

void FakeApp::record(const std::string& line) {
  std::lock_guard lock(mutex_);
  calls_.push_back(line);
}

std::vector<std::string> FakeApp::calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}
void FakeApp::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}
std::vector<std::string> FakeApp::calls_starting_with(const std::string& prefix) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(out),
               [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
  return out;
}

Result<std::shared_ptr<shell::Window>> FakeApp::create_window(const shell::WindowProperties& properties) {
  // The attempt is logged even when the creation fails below.
  record("create " + properties.label);
  if (!is_main_thread()) {
    expect_main_thread("create_window(\"" + properties.label + "\")");
    return Error("windows are created on the main thread");
  }
  {
    std::lock_guard lock(mutex_);
    // A failure set for this label wins over the duplicate-label check.
    if (auto it = window_failures_.find(properties.label); it != window_failures_.end()) return Error(it->second);
    if (windows_.count(properties.label)) return Error("a window labelled \"" + properties.label + "\" already exists");
  }
  auto window = std::make_shared<FakeWindow>(*this, properties);
  {
    std::lock_guard lock(mutex_);
    windows_[properties.label] = window;
  }
  // The host hears of the window only after it is in the map, so the host can already find it by
  // label.
  if (host_) host_->window_created(*this, *window);
  return std::shared_ptr<shell::Window>(window);
}

std::shared_ptr<shell::Window> FakeApp::find_window(std::string_view label) { return window(label); }

std::shared_ptr<FakeWindow> FakeApp::window(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

bool FakeApp::show_message_dialog(const shell::MessageDialog& dialog) {
  if (hold_worker_dialogs_ && !is_main_thread()) {
    // With held worker dialogs, a worker thread blocks until the test drains the main queue and
    // the answer is taken there. If the task never runs, the answer is false.
    auto shown = shell::run_on_main_thread_and_wait(
        *this, [this, dialog] { return answer_dialog(dialog); }, std::chrono::hours(1));
    return shown.value_or(false);
  }
  return answer_dialog(dialog);
}

bool FakeApp::answer_dialog(const shell::MessageDialog& dialog) {
  record("dialog " + dialog.title + ": " + dialog.message);
  std::lock_guard lock(mutex_);
  dialogs_.push_back(dialog);
  // Prepared answers are used in order, and once they run out every dialog is answered false.
  if (dialog_answers_.empty()) return false;
  bool answer = dialog_answers_.front();
  dialog_answers_.pop_front();
  return answer;
}

Result<void> FakeApp::set_menu(const shell::Menu& menu) {
  record("set menu");
  if (!is_main_thread()) {
    expect_main_thread("set_menu");
    return Error("the menu is set on the main thread");
  }
  std::lock_guard lock(mutex_);
  // A prepared failure leaves the previous menu in place.
  if (menu_failure_) return Error(*menu_failure_);
  menu_ = menu;
  return success();
}

void FakeApp::set_menu_handler(MenuHandler handler) {
  record("set menu handler");
  expect_main_thread("set_menu_handler");
  std::lock_guard lock(mutex_);
  menu_handler_ = std::move(handler);
}

void FakeApp::emit(const std::string& event, const std::string& payload) {
  record("emit " + event + " " + payload);
  events_.emit(*this, event, payload);
}

void FakeApp::listen(const std::string& event, EventHandler handler) {
  record("listen " + event);
  events_.listen(event, std::move(handler));
}

Result<void> FakeApp::open_external(const std::string& url) {
  record("open " + url);
  std::lock_guard lock(mutex_);
  return open_external_result_;
}

Result<void> FakeApp::spawn_detached(const std::vector<std::string>& argv) {
  std::string line = "spawn";
  // Arguments are joined with single spaces: {"/bin/tool", "--flag"} is logged as "spawn /bin/tool
  // --flag".
  for (const auto& arg : argv) line += " " + arg;
  record(line);
  return success();
}

Error FakeApp::restart() {
  record("restart");
  std::optional<std::string> failure;
  {
    std::lock_guard lock(mutex_);
    failure = restart_failure_;
  }
  if (failure) return Error(*failure);
  // A successful restart never returns: it throws Restart, which the test has to catch.
  throw Restart{};
}

void FakeApp::fail_restart(std::string error_text) {
  std::lock_guard lock(mutex_);
  restart_failure_ = std::move(error_text);
}

void FakeApp::exit(int code) {
  record("exit " + std::to_string(code));
  {
    std::lock_guard lock(mutex_);
    exit_code_ = code;
  }
  // The exit code is stored at once, while the host's exit_all() runs later on the main thread, or
  // immediately when called from it.
  run_on_main_thread([this] {
    if (host_) host_->exit_all(*this);
  });
}

Result<std::filesystem::path> FakeApp::executable_path() const { return executable_path_; }

void FakeApp::fail_window_creation(const std::string& label, std::string text) {
  std::lock_guard lock(mutex_);
  window_failures_[label] = std::move(text);
}
void FakeApp::fail_menu(std::string text) {
  std::lock_guard lock(mutex_);
  menu_failure_ = std::move(text);
}
void FakeApp::answer_dialogs(std::deque<bool> answers) {
  std::lock_guard lock(mutex_);
  dialog_answers_ = std::move(answers);
}
std::vector<shell::MessageDialog> FakeApp::dialogs() {
  std::lock_guard lock(mutex_);
  return dialogs_;
}
std::optional<shell::Menu> FakeApp::menu() {
  std::lock_guard lock(mutex_);
  return menu_;
}
void FakeApp::set_open_external_result(Result<void> r) {
  std::lock_guard lock(mutex_);
  open_external_result_ = std::move(r);
}
void FakeApp::set_executable_path(Result<std::filesystem::path> p) {
  std::lock_guard lock(mutex_);
  executable_path_ = std::move(p);
}
std::vector<shell::Monitor> FakeApp::monitors() {
  std::lock_guard lock(mutex_);
  return monitors_;
}
void FakeApp::set_monitors(std::vector<shell::Monitor> m) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(m);
}
void FakeApp::set_new_window_monitor(std::optional<shell::Monitor> m) {
  std::lock_guard lock(mutex_);
  new_window_monitor_ = m;
}
std::optional<shell::Monitor> FakeApp::new_window_monitor() {
  std::lock_guard lock(mutex_);
  return new_window_monitor_;
}
std::optional<int> FakeApp::exit_code() {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

void FakeApp::activate_menu_item(const std::string& id) {
  expect_main_thread("a menu activation");
  MenuHandler handler;
  {
    std::lock_guard lock(mutex_);
    // The handler is copied out and called without the lock held, so it may call FakeApp methods
    // that take the same lock.
    handler = menu_handler_;
  }
  if (handler) handler(*this, id);
}

bool FakeApp::send_window_event(const std::string& label, shell::WindowEvent event) {
  expect_main_thread("a window event");
  auto target = window(label);
  if (!target) return false;
  // Without a host, the event's own close_prevented flag decides. An unlabelled or unknown window
  // gets no event, and false is returned.
  bool prevented = host_ ? host_->window_event(*this, *target, event) : event.close_prevented;
  if (event.kind == shell::WindowEvent::Kind::CloseRequested && !prevented) destroy_window(label);
  return prevented;
}

void FakeApp::destroy_window(const std::string& label) {
  std::shared_ptr<FakeWindow> gone;
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    gone = it->second;
    windows_.erase(it);
  }
  // Marking the window destroyed turns its current_url() and state() into errors for anyone still
  // holding it, and makes its queued navigations do nothing. An unknown label logs nothing.
  gone->mark_destroyed();
  record("destroyed " + label);
}

// ---------------------------------------------------------------- FakeBackend

Result<shell::Backend::BuildOutcome> FakeBackend::build(shell::AppDefinition definition) {
  app_.expect_main_thread("Backend::build");
  host_ = std::make_unique<shell::FacilityHost>(std::move(definition));
  // The backend owns the host, and the app keeps only a raw pointer to it, so the backend must
  // outlive the app's use of the host.
  app_.attach(host_.get());
  return host_->start_all(app_);
}

int FakeBackend::run(std::function<void(shell::App&, shell::RunEvent)> on_run_event) {
  app_.expect_main_thread("Backend::run");
  on_run_event_ = std::move(on_run_event);
  // There is no event loop here: run() returns right after Ready, and the test then drives the
  // main thread itself. A failed setup keeps its message for the test and returns 1.
  auto setup = host_->run_setup(app_);
  if (!setup) {
    fatal_ = setup.error().display();
    return 1;
  }
  send_run_event(shell::RunEvent::Ready);
  return 0;
}

void FakeBackend::send_run_event(shell::RunEvent event) {
  app_.expect_main_thread("a run event");
  if (on_run_event_) on_run_event_(app_, event);
}

void FakeBackend::quit() {
  // The queue is closed first, so work posted during shutdown is dropped. Then come ExitRequested,
  // the host's exit_all() and finally Exit.
  app_.close_main_queue();
  send_run_event(shell::RunEvent::ExitRequested);
  host_->exit_all(app_);
  send_run_event(shell::RunEvent::Exit);
}

}  // namespace ordavo::testing
