#include "shell/gtk/gtk_backend.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <pthread.h>

#include <csignal>
#include <cstdio>

#include "shell/gtk/callback_guard.h"
#include "shell/gtk/gtk_app.h"
#include "shell/platform.h"

namespace ordavo::shell::gtk {

// Builds and runs the GtkApp; its friend, since building and running need the app's internals.
class GtkBackend final : public Backend {
 public:
  GtkBackend(int argc, char** argv) : argc_(argc), argv_(argv), launch_args_(argv, argv + argc) {
    // Until the handlers below are in place, a quit signal waits instead of killing the process
    // before its exit hooks (threads started meanwhile inherit the mask and leave it to this one).
    sigemptyset(&quit_signals_);
    sigaddset(&quit_signals_, SIGTERM);
    sigaddset(&quit_signals_, SIGINT);
    pthread_sigmask(SIG_BLOCK, &quit_signals_, nullptr);
  }

  Result<BuildOutcome> build(AppDefinition definition) override {
    host_ = std::make_unique<FacilityHost>(std::move(definition));
    app_ = std::make_unique<GtkApp>(launch_args_);
    // A session logout or Ctrl+C quits the way the menu's quit does. Installed before anything
    // starts, so a signal that arrives early is handled once the loop runs instead of killing the
    // process before its exit hooks.
    for (int signal : {SIGTERM, SIGINT}) {
      g_unix_signal_add(
          signal,
          [](gpointer app) -> gboolean {
            static_cast<GtkApp*>(app)->quit(0, false);
            return G_SOURCE_CONTINUE;
          },
          app_.get());
    }
    pthread_sigmask(SIG_UNBLOCK, &quit_signals_, nullptr);
    app_->attach(*host_);
    // The facilities start before the toolkit: a later launch hands over and ends even where no
    // display can be reached (a terminal, a script). None of them needs the display to start.
    if (host_->start_all(*app_) == BuildOutcome::HandedOver) return BuildOutcome::HandedOver;
    gdk_set_allowed_backends(platform::PREFERRED_DISPLAY_BACKENDS);
    if (!gtk_init_check(&argc_, &argv_)) {
      host_->exit_all(*app_);
      return Error("cannot open the display");
    }
    if (auto ready = app_->init(); !ready) {
      host_->exit_all(*app_);  // the started facilities leave nothing behind (the socket file)
      return ready.error();
    }
    return BuildOutcome::Built;
  }

  int run(std::function<void(App&, RunEvent)> on_run_event) override {
    on_run_event_ = std::move(on_run_event);
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer self) -> gboolean {
          static_cast<GtkBackend*>(self)->on_ready();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    gtk_main();
    app_->close_main_queue();  // also after a fatal setup, which ends the loop without quit()
    if (fatal_) {
      host_->exit_all(*app_);  // leave no socket or half-written state behind
      return 1;
    }
    dispatch(RunEvent::ExitRequested);
    host_->exit_all(*app_);
    if (app_->restart_requested()) app_->exec_self();
    dispatch(RunEvent::Exit);
    return app_->exit_code();
  }

 private:
  void on_ready() {
    auto setup =
        guarded(Result<void>(Error("the setup hook failed unexpectedly")), [&] { return host_->run_setup(*app_); });
    if (!setup) {
      std::fprintf(stderr, "%s\n", setup.error().display().c_str());
      fatal_ = true;
      gtk_main_quit();
      return;
    }
    dispatch(RunEvent::Ready);
  }

  void dispatch(RunEvent event) {
    if (on_run_event_) guarded([&] { on_run_event_(*app_, event); });
  }

  int argc_;
  char** argv_;
  std::vector<std::string> launch_args_;  // before gtk_init takes the toolkit's options out
  sigset_t quit_signals_;
  std::unique_ptr<FacilityHost> host_;
  std::unique_ptr<GtkApp> app_;
  std::function<void(App&, RunEvent)> on_run_event_;
  bool fatal_ = false;
};

std::unique_ptr<Backend> make_gtk_backend(int argc, char** argv) { return std::make_unique<GtkBackend>(argc, argv); }

}  // namespace ordavo::shell::gtk
