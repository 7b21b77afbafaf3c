// The WebKitGTK backend driven for real: windows with web views, the embedded-pages scheme,
// navigation decisions, page-load callbacks, work carried between a worker and the main thread,
// dialogs that block a worker, close requests and the exit hooks. One application per process,
// so the scenario is one test walked through step by step on a worker thread.

#include <gtk/gtk.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "shell/events.h"
#include "shell/gtk/gtk_backend.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"

namespace ordavo::shell {
namespace {

using namespace std::chrono_literals;

// What the scenario saw, written from the main thread and read by the worker.
struct Observed {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> events;

  void add(std::string event) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(event));
    changed.notify_all();
  }
  bool wait_for(const std::string& event, std::chrono::seconds timeout = 20s) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout,
                            [&] { return std::find(events.begin(), events.end(), event) != events.end(); });
  }
  std::size_t count(const std::string& event) {
    std::lock_guard lock(mutex);
    return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
  }
};

class RecordingFacility final : public Facility {
 public:
  explicit RecordingFacility(Observed& seen) : seen_(seen) {}
  std::string_view name() const override { return "recording"; }
  StartOutcome on_start(App&) override {
    seen_.add("facility start");
    return StartOutcome::Continue;
  }
  void on_window_created(App&, Window& window) override { seen_.add("created " + window.label()); }
  void on_exit(App&) override { seen_.add("facility exit"); }

 private:
  Observed& seen_;
};

// Answers the next message dialog that appears with the given response, from the main loop.
void answer_next_dialog(int response) {
  auto* boxed = new int(response);
  g_timeout_add(
      50,
      [](gpointer data) -> gboolean {
        GList* toplevels = gtk_window_list_toplevels();
        bool answered = false;
        for (GList* l = toplevels; l && !answered; l = l->next) {
          if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
            gtk_dialog_response(GTK_DIALOG(l->data), *static_cast<int*>(data));
            answered = true;
          }
        }
        g_list_free(toplevels);
        if (!answered) return G_SOURCE_CONTINUE;
        delete static_cast<int*>(data);
        return G_SOURCE_REMOVE;
      },
      boxed);
}

// The visible message dialog, or nothing.
GtkWidget* visible_message_dialog() {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* l = toplevels; l && !found; l = l->next) {
    if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) found = GTK_WIDGET(l->data);
  }
  g_list_free(toplevels);
  return found;
}

// Presses Esc in the next dialog and asks it to close as its close button does; records whether
// it is still open once both were handled, then answers it with its button.
void try_to_decline_next_dialog(Observed& seen) {
  struct Attempt {
    Observed* seen;
    int stage = 0;
  };
  g_timeout_add(
      100,
      [](gpointer data) -> gboolean {
        auto* attempt = static_cast<Attempt*>(data);
        GtkWidget* dialog = visible_message_dialog();
        if (!dialog) return attempt->stage == 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        if (attempt->stage == 0) {
          gtk_bindings_activate(G_OBJECT(dialog), GDK_KEY_Escape, GdkModifierType(0));  // what Esc does
          gtk_window_close(GTK_WINDOW(dialog));  // the delete event of the close button
        } else if (attempt->stage == 3) {        // a few turns of the loop later
          attempt->seen->add("still open after Esc and close");
          gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
          delete attempt;
          return G_SOURCE_REMOVE;
        }
        ++attempt->stage;
        return G_SOURCE_CONTINUE;
      },
      new Attempt{&seen});
}

// The steps that failed, each with what was expected, collected on the worker.
class StepFailures {
 public:
  // Records `step` as failed unless `ok`; gives `ok`, so a step that later ones need can stop them.
  bool check(bool ok, const std::string& step) {
    if (!ok) {
      std::lock_guard lock(mutex_);
      failures_.push_back("step failed: " + step);
    }
    return ok;
  }
  std::vector<std::string> list() {
    std::lock_guard lock(mutex_);
    return failures_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> failures_;
};

// The scenario, on a worker while the main thread runs the loop; ends the application.
void walk_through(App& app, Observed& seen, StepFailures& failures, const std::string& scheme, std::thread& asker) {
  auto done = [&app] { app.exit(0); };
  const std::string index = scheme + "://localhost/index.html";
  auto main = app.find_window("main");
  if (!failures.check(main != nullptr, "find_window(\"main\") finds the window from a worker")) return done();
  if (!failures.check(seen.wait_for("finished " + index), "the first page finishes loading")) return done();
  // Queries answered by the main thread while this thread waits.
  auto url = main->current_url();
  failures.check(url.ok() && *url == index, "current_url() from a worker gives " + index + ", got \"" +
                                                (url ? *url : "error: " + url.error().display()) + "\"");
  auto on_main = run_on_main_thread_and_wait(app, [&app] { return app.is_main_thread(); });
  failures.check(on_main && *on_main, "a task carried to the main thread runs there");
  failures.check(!app.is_main_thread(), "the worker is not the main thread");
  // Navigations pass the decision; a refused one leaves the page where it is.
  main->navigate(scheme + "://localhost/blocked.html");
  failures.check(seen.wait_for("decide " + scheme + "://localhost/blocked.html by program"),
                 "a navigation from a worker is put to the decision as the program's");
  main->navigate(scheme + "://localhost/second.html");
  failures.check(seen.wait_for("finished " + scheme + "://localhost/second.html"), "an allowed navigation loads");
  failures.check(seen.count("finished " + scheme + "://localhost/blocked.html") == 0,
                 "a refused navigation never loads");
  // A page script runs in the view; its navigation is the page's, not the program's.
  main->eval_script("location.href = 'third.html'");
  failures.check(seen.wait_for("decide " + scheme + "://localhost/third.html"),
                 "a page's own navigation is put to the decision, not as the program's");
  failures.check(seen.wait_for("finished " + scheme + "://localhost/third.html"), "the page's navigation loads");
  // Timers of the event loop run on the main thread.
  app.run_on_main_thread_after(50ms, [&app, &seen] { seen.add(app.is_main_thread() ? "timer on main" : "timer"); });
  failures.check(seen.wait_for("timer on main"), "a timer of the event loop runs on the main thread");
  // The network coming back (and only that) is announced.
  app.listen(NETWORK_AVAILABLE_EVENT, [&seen](const std::string&) { seen.add("network back"); });
  app.run_on_main_thread([] {
    for (gboolean available : {1, 0, 0, 1}) {
      g_signal_emit_by_name(g_network_monitor_get_default(), "network-changed", available);
    }
  });
  failures.check(seen.wait_for("network back"), "the network coming back is announced");
  failures.check(seen.count("network back") == 1, "only the network coming back is announced, once");
  // Dialogs block this thread until answered on the main thread.
  answer_next_dialog(GTK_RESPONSE_ACCEPT);
  failures.check(app.show_message_dialog({DialogKind::Info, "t", "accept me", DialogButtons::pair("Yes", "No")}),
                 "an accepted dialog gives true");
  answer_next_dialog(GTK_RESPONSE_REJECT);
  failures.check(!app.show_message_dialog({DialogKind::Warning, "t", "decline me", DialogButtons::pair("Yes", "No")}),
                 "a declined dialog gives false");
  answer_next_dialog(GTK_RESPONSE_OK);
  failures.check(app.show_message_dialog({DialogKind::Error, "t", "acknowledge", DialogButtons::ok()}),
                 "an acknowledged single-button dialog gives true");
  // A close request the program prevents keeps the window.
  main->close();
  failures.check(seen.wait_for("close prevented"), "a close request reaches the window-event handler");
  failures.check(app.find_window("main") != nullptr, "a prevented close keeps the window");
  auto state = main->state();
  failures.check(state && state->inner_size.width == 640,
                 "state() gives the inner width 640, got " +
                     (state ? std::to_string(state->inner_size.width) : "error: " + state.error().display()));
  // A dialog that cannot be declined: Esc and the close button leave it open.
  try_to_decline_next_dialog(seen);
  failures.check(app.show_message_dialog({DialogKind::Warning, "t", "forced", DialogButtons::single("Go"), false}),
                 "a dialog that cannot be declined is answered by its button");
  failures.check(seen.count("still open after Esc and close") == 1, "Esc and the close button leave it open");
  // A window closed and made again under its label in one main-thread step.
  WindowProperties card;
  card.label = "card";
  card.content = WindowContent::embedded("card.html");
  card.inner_size = {200, 100};
  card.visible = true;
  auto first = run_on_main_thread_and_wait(app, [&app, card] { return app.create_window(card).ok(); });
  auto again = run_on_main_thread_and_wait(app, [&app, card] {
    app.find_window("card")->close();
    return app.create_window(card).ok();
  });
  failures.check(first && *first && again && *again, "a closed window's label is free at once on the main thread");
  // A quit while a dialog is open closes the dialog and quits.
  asker = std::thread([&app, &seen] {
    bool accepted = app.show_message_dialog({DialogKind::Info, "t", "left open", DialogButtons::pair("Yes", "No")});
    seen.add(accepted ? "left dialog accepted" : "left dialog closed");
  });
  while (!*run_on_main_thread_and_wait(app, [] { return visible_message_dialog() != nullptr; })) {
    std::this_thread::sleep_for(20ms);
  }
  done();
}

TEST(GtkBackend, RunsAnApplicationEndToEnd) {
  testing::TempDir home;
  testing::ScopedEnv xdg("XDG_CONFIG_HOME", home.path().c_str());
  Observed seen;
  std::thread worker, asker;
  StepFailures failures;
  const std::string scheme = testing::fake_shell_settings().embedded_scheme;

  AppDefinition definition;
  definition.settings = testing::fake_shell_settings();
  definition.facilities.push_back(std::make_unique<RecordingFacility>(seen));
  definition.serve_embedded = [](const std::string& url) -> std::optional<EmbeddedResponse> {
    std::string page = "<!DOCTYPE html><title>t</title><p>" + url + "</p>";
    return EmbeddedResponse{{page.begin(), page.end()}, "text/html"};
  };
  definition.on_window_event = [&](App&, Window& window, WindowEvent& event) {
    if (event.kind == WindowEvent::Kind::CloseRequested && window.label() == "main") {
      seen.add("close prevented");
      event.prevent_close();
    }
  };
  definition.setup = [&](App& app) -> Result<void> {
    WindowProperties p;
    p.label = "main";
    p.content = WindowContent::embedded("index.html");
    p.title = "main window";
    p.inner_size = {640, 480};
    p.on_navigation = [&](const NavigationRequest& request) {
      seen.add("decide " + request.target + (request.by_program ? " by program" : ""));
      return request.target.find("blocked") == std::string::npos;
    };
    p.on_page_load = [&](Window& window, PageLoadEvent event) {
      if (event == PageLoadEvent::Finished) seen.add("finished " + *window.current_url());
    };
    auto window = app.create_window(p);
    if (!window) return window.error();
    worker =
        std::thread([&app, &seen, &failures, &asker, scheme] { walk_through(app, seen, failures, scheme, asker); });
    return success();
  };

  auto backend = gtk::make_gtk_backend(0, nullptr);
  auto built = backend->build(std::move(definition));
  ASSERT_TRUE(built) << built.error().display();
  ASSERT_EQ(*built, Backend::BuildOutcome::Built);
  int status = backend->run([&](App&, RunEvent event) {
    if (event == RunEvent::Ready) seen.add("ready");
    if (event == RunEvent::Exit) seen.add("exit");
  });
  worker.join();
  if (asker.joinable()) asker.join();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(seen.count("left dialog closed"), 1u) << "a quit closes an open dialog";
  for (const auto& failure : failures.list()) ADD_FAILURE() << failure;
  std::lock_guard lock(seen.mutex);
  auto position = [&](const std::string& e) { return std::find(seen.events.begin(), seen.events.end(), e); };
  EXPECT_LT(position("facility start"), position("created main"));
  EXPECT_LT(position("created main"), position("ready"));
  EXPECT_LT(position("facility exit"), position("exit"));
  EXPECT_NE(position("exit"), seen.events.end());
  if (HasFailure()) {
    for (const auto& e : seen.events) std::cerr << "  seen: " << e << "\n";
  }
}

}  // namespace
}  // namespace ordavo::shell
