/*
 * Runs the application on GTK and WebKitGTK: windows, one shared web context, a queue of tasks for
 * the main thread, and the quit and restart paths. The web context is built on first use. Building
 * it registers the embedded-pages scheme, trusts a test certificate when one is configured,
 * creates the script bridge and starts watching the network. Windows live in a map keyed by label
 * under mutex_; queued tasks live in a list under queue_mutex_, each with its own idle source. A
 * quit closes the queue, destroys open dialogs and ends the GTK loop; a restart then replaces the
 * process through execv.
 */
#include "shell/gtk/gtk_app.h"

#include <libnotify/notify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "core/url.h"
#include "shell/bridge/capability_check.h"
#include "shell/bridge/shell_commands.h"
#include "shell/events.h"
#include "shell/gtk/callback_guard.h"
#include "shell/gtk/gtk_commands.h"
#include "shell/gtk/gtk_window.h"
#include "shell/gtk/web_view.h"
#include "shell/platform.h"

namespace ordavo::shell::gtk {
namespace {

// data is the EmbeddedPages copy owned by the scheme's registration. An empty serve function, a
// serve that throws and a serve that answers nullopt all finish the request with a not-found
// error.
void on_embedded_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& serve = *static_cast<EmbeddedPages*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto response =
      guarded(std::optional<EmbeddedResponse>(), [&] { return serve ? serve(uri ? uri : "") : std::nullopt; });
  if (!response) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The body goes to the heap because the stream is read after this function returns.
  auto* body = new std::vector<unsigned char>(std::move(response->body));
  // The no-op free leaves the bytes to the data attached below, which deletes them when the stream
  // is finalised.
  GInputStream* stream =
      g_memory_input_stream_new_from_data(body->data(), static_cast<gssize>(body->size()), [](gpointer) {});
  // The stream borrows the bytes; free them with the stream.
  g_object_set_data_full(G_OBJECT(stream), "ordavo-body", body,
                         [](gpointer p) { delete static_cast<std::vector<unsigned char>*>(p); });
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body->size()), response->content_type.c_str());
  // Drops this function's reference once the request has been finished with the stream.
  g_object_unref(stream);
}

// Every window without an icon of its own shows the application's. An icon that cannot be
// decoded leaves the desktop's generic one: worth a line, never worth failing start-up.
void set_default_window_icon(std::span<const unsigned char> png) {
  if (png.empty()) return;
  // An empty loader means no png loader could be made, and the default icon stays unchanged.
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return;
  GError* error = nullptr;
  bool written = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), &error);
  // Closed whatever happened: a loader finalised open complains on its own.
  bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr);
  // The pixbuf belongs to the loader and is read only when both write and close succeeded.
  GdkPixbuf* icon = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  if (icon) {
    gtk_window_set_default_icon(icon);
    return;
  }
  std::fprintf(stderr, "cannot load the window icon: %s\n", error ? error->message : "no image");
  if (error) g_error_free(error);
}

Result<std::filesystem::path> resolve_running_executable() {
  std::error_code ec;
  // /proc/self/exe links to the running binary; canonical resolves the link, so a later restart
  // does not depend on the working directory.
  auto path = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec) return Error("the running executable cannot be determined: " + ec.message());
  return path;
}

// Checked before the loop is asked to end, so that a restart that cannot work leaves the program
// running instead of ending it.
Result<void> check_startable(const Result<std::filesystem::path>& executable) {
  if (!executable) return executable.error();
  // access with X_OK checks that the real user may execute the file; a file without the execute
  // bit fails here, and errno's text goes into the message.
  if (::access(executable->c_str(), X_OK) != 0) {
    return Error("cannot start " + executable->string() + ": " + std::strerror(errno));
  }
  return success();
}

// After the loop has ended the windows are gone; a failed restart still tells the user.
void show_restart_failure(const std::string& text) {
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  // Blocks in a nested loop until the dialog's button or its close ends it.
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace

// The context owns the heap copy of pages from here on; the destroy callback deletes it.
void register_embedded_scheme(WebKitWebContext* context, const std::string& scheme, EmbeddedPages pages) {
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_embedded_request,
                                         new EmbeddedPages(std::move(pages)),
                                         [](gpointer p) { delete static_cast<EmbeddedPages*>(p); });
  // Marks the scheme secure, so WebKit treats its pages as coming from a secure origin.
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        scheme.c_str());
}

// The executable is resolved once and kept as a Result, so restart and executable_path report its
// error later instead of failing construction.
GtkApp::GtkApp(std::vector<std::string> launch_args)
    : launch_args_(std::move(launch_args)), executable_(resolve_running_executable()) {}

GtkApp::~GtkApp() = default;

Result<void> GtkApp::init() {
  set_default_window_icon(settings().default_window_icon);
  return success();
}

Result<WebKitWebContext*> GtkApp::web_context() {
  // Built once; every later call returns the same context.
  if (context_) return context_.get();
  std::filesystem::path base = data_dir() / "webkit";
  std::string data = (base / "data").string(), cache = (base / "cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(manager));
  // Releases this function's reference to the manager once the context exists.
  g_object_unref(manager);
  if (!context) return Error("failed to create the web context");
  // Registered before any view exists, so the first page of every window can use it.
  register_embedded_scheme(context.get(), settings().embedded_scheme, host_->definition().serve_embedded);
  // On failure context_ stays empty and the local pointer releases the context, so a later call
  // tries the whole build again.
  if (auto trusted = trust_test_certificate(context.get()); !trusted) return trusted.error();
  context_ = std::move(context);
  // init_bridge reads context_, so it must come after the assignment.
  init_bridge();
  watch_network();  // matters only once pages load; asking the system may take a while
  return context_.get();
}

void GtkApp::init_bridge() {
  const auto* table = host_->definition().capabilities;
  // When the definition has no table, calls are checked against the no_capabilities_ member
  // instead.
  dispatcher_ = std::make_unique<bridge::BridgeDispatcher>(table ? *table : no_capabilities_,
                                                           bridge::embedded_pages_origin(settings().embedded_scheme));
  notifier_ = std::make_unique<LibnotifyNotifier>(settings().product_name);
  bridge::add_shell_commands(*dispatcher_, *this, *notifier_);
  add_gtk_commands(*dispatcher_, *this);
  // The bridge finds the calling window by looking up the view a message came from in the window
  // map.
  bridge_ = std::make_unique<GtkBridge>(*dispatcher_, [this](WebKitWebView* view) { return window_of_view(view); });
  bridge_->register_scheme(context_.get());
}

std::vector<std::string> GtkApp::window_labels() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows_) labels.push_back(label);
  return labels;
}

std::optional<std::string> GtkApp::window_of_view(WebKitWebView* view) {
  std::lock_guard lock(mutex_);
  for (const auto& [label, window] : windows_) {
    // A linear search; a view that belongs to no registered window gives nullopt.
    if (window->web_view() == view) return label;
  }
  return std::nullopt;
}

void GtkApp::prepare_view(WebKitWebView* view, WebKitUserContentManager* content) {
  if (settings().script_bridge_in_every_page) GtkBridge::add_scripts(content, settings().bridge_scripts);
  deny_permission_requests(view);
}

void GtkApp::watch_network() {
  GNetworkMonitor* monitor = g_network_monitor_get_default();
  // The starting state is recorded so that on_network_changed can tell a return of the network
  // from a repeated report.
  network_available_ = g_network_monitor_get_network_available(monitor);
  g_signal_connect(monitor, "network-changed", G_CALLBACK(on_network_changed), this);
}

void GtkApp::on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  // Only a change from unavailable to available emits. False then true emits once; true then true
  // emits nothing.
  bool back = available && !self->network_available_;
  self->network_available_ = available;
  if (back) self->emit(NETWORK_AVAILABLE_EVENT, "");
}

// A test build serves the application host (and the other sites its tests need) from loopback with
// a throwaway certificate, trusted for the host names it names; the product is built without one
// and trusts only what the system trusts.
Result<void> GtkApp::trust_test_certificate(WebKitWebContext* context) {
  std::string_view pem = settings().test_certificate_pem;
  // An empty PEM means no test certificate, so only what the system trusts is trusted.
  if (pem.empty()) return success();
  auto host = Url::parse("https://" + settings().trusted_host);
  if (!host) return Error("invalid application host: " + host.error().display());
  GError* error = nullptr;
  GTlsCertificate* certificate = g_tls_certificate_new_from_pem(pem.data(), static_cast<gssize>(pem.size()), &error);
  if (!certificate) {
    std::string text = std::string("invalid test certificate: ") + (error ? error->message : "unreadable");
    if (error) g_error_free(error);
    return Error(text);
  }
  // The application's host name comes first; each non-empty DNS name of the certificate is
  // appended after it.
  std::vector<std::string> hosts{host->hostname()};
  if (GPtrArray* names = g_tls_certificate_get_dns_names(certificate)) {
    for (guint i = 0; i < names->len; ++i) {
      gsize size = 0;
      const char* data = static_cast<const char*>(g_bytes_get_data(static_cast<GBytes*>(names->pdata[i]), &size));
      if (data && size > 0) hosts.emplace_back(data, size);
    }
    g_ptr_array_unref(names);
  }
  // Every collected name is allowed to present this certificate.
  for (const auto& name : hosts) webkit_web_context_allow_tls_certificate_for_host(context, certificate, name.c_str());
  g_object_unref(certificate);
  return success();
}

const ShellSettings& GtkApp::settings() const { return host_->definition().settings; }

Result<std::shared_ptr<Window>> GtkApp::create_window(const WindowProperties& properties) {
  // Other threads get an error instead of building GTK widgets.
  if (!is_main_thread()) return Error("windows are created on the main thread");
  {
    std::lock_guard lock(mutex_);
    // Labels are unique; a window whose label is already in use is refused.
    if (windows_.count(properties.label)) return Error("a window labelled \"" + properties.label + "\" already exists");
  }
  auto window = std::make_shared<GtkShellWindow>(*this, properties);
  {
    std::lock_guard lock(mutex_);
    // Registered before build, so lookups made while the window builds already find it; a failed
    // build removes it again and returns the build's error.
    windows_[properties.label] = window;
  }
  if (auto built = window->build(); !built) {
    std::lock_guard lock(mutex_);
    windows_.erase(properties.label);
    return built.error();
  }
  // The facilities see the new window before the caller gets it.
  host_->window_created(*this, *window);
  return std::shared_ptr<Window>(window);
}

std::shared_ptr<Window> GtkApp::find_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

void GtkApp::forget_window(const std::string& label, const GtkShellWindow* window) {
  // Declared before the lock, so it is destroyed after the lock is released, and the window's
  // destructor runs without mutex_ held.
  std::shared_ptr<GtkShellWindow> last;  // released after the lock
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  // Only the same window is removed, so a late call for a closed window does not drop a newer
  // window that took its label.
  if (it != windows_.end() && it->second.get() == window) {
    last = std::move(it->second);
    windows_.erase(it);
  }
}

void GtkApp::run_on_main_thread(std::function<void()> task) {
  // On the main thread the task runs at once, inside this call. From any other thread it is
  // queued, and it is dropped if the queue is closed.
  if (is_main_thread()) {
    guarded([&] { task(); });
    return;
  }
  (void)queue_for_main_thread(std::move(task));
}

// One queued task: its own idle source, so that tasks still run while another one runs a dialog
// (a loop of its own, which does not dispatch the source it was called from again).
struct GtkApp::QueuedTask {
  GtkApp* app;
  // A list iterator stays valid while other tasks are added and erased, so each idle source can
  // find its own entry.
  std::list<std::function<void()>>::iterator task;
};

bool GtkApp::queue_for_main_thread(std::function<void()> task) {
  std::unique_lock lock(queue_mutex_);
  // After close_main_queue nothing more is queued, and the caller learns this from false.
  if (queue_closed_) {
    lock.unlock();
    return false;  // the task goes with this frame, outside the lock
  }
  // The idle source's destroy callback frees this once run_queued returns G_SOURCE_REMOVE.
  auto* queued = new QueuedTask{this, main_queue_.insert(main_queue_.end(), std::move(task))};
  // Always through the main loop: g_main_context_invoke would run the task right here on this
  // worker while no loop owns the context (before the loop starts).
  g_idle_add_full(G_PRIORITY_DEFAULT, run_queued, queued, [](gpointer p) { delete static_cast<QueuedTask*>(p); });
  return true;
}

// The task is moved out and its entry erased under the lock, then it runs unlocked, so the task
// may queue further tasks.
gboolean GtkApp::run_queued(gpointer data) {
  auto* queued = static_cast<QueuedTask*>(data);
  GtkApp& self = *queued->app;
  std::function<void()> task;
  {
    std::lock_guard lock(self.queue_mutex_);
    // After a close the list was swapped away and its entries destroyed, so the iterator must not
    // be touched; the source just ends.
    if (self.queue_closed_) return G_SOURCE_REMOVE;  // dropped with the rest at the loop's end
    task = std::move(*queued->task);
    self.main_queue_.erase(queued->task);
  }
  guarded([&] { task(); });
  return G_SOURCE_REMOVE;
}

void GtkApp::close_main_queue() {
  // Declared before the lock, so the dropped tasks and what they capture are destroyed after
  // queue_mutex_ is released.
  std::list<std::function<void()>> dropped;  // destroyed after the lock
  std::lock_guard lock(queue_mutex_);
  queue_closed_ = true;
  dropped.swap(main_queue_);
}

void GtkApp::run_on_main_thread_after(Clock::Duration delay, std::function<void()> task) {
  // Rounded up to whole milliseconds and clamped at zero: a 1.2 ms delay waits 2 ms, and a
  // negative delay waits 0 ms.
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay).count();
  auto* heap = new std::function<void()>(std::move(task));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(std::max<decltype(ms)>(ms, 0)),
      [](gpointer p) -> gboolean {
        guarded([&] { (*static_cast<std::function<void()>*>(p))(); });
        // Removing the source makes the timer fire once; its destroy callback then deletes the
        // heap std::function.
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void GtkApp::emit(const std::string& event, const std::string& payload) { events_.emit(*this, event, payload); }

void GtkApp::listen(const std::string& event, EventHandler handler) { events_.listen(event, std::move(handler)); }

Result<void> GtkApp::open_external(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return success();
  std::string text = error ? error->message : "cannot open the address";
  if (error) g_error_free(error);
  return Error(text);
}

void GtkApp::activate() {
  // Runs on the main thread, because it touches GTK windows.
  run_on_main_thread([this] {
    std::vector<std::shared_ptr<GtkShellWindow>> windows;
    {
      std::lock_guard lock(mutex_);
      for (auto& [label, window] : windows_) windows.push_back(window);
    }
    // Gives the current event's time, or zero when no event is being handled, so the presentation
    // can follow the user's action.
    guint32 now = gtk_get_current_event_time();
    for (auto& window : windows) {
      // Hidden windows stay hidden; only visible ones are presented.
      if (window->gtk_window() && gtk_widget_get_visible(GTK_WIDGET(window->gtk_window()))) window->present(now);
    }
    // Windows kept above are raised again after the others were presented, so they stay on top.
    restack_kept_above();
  });
}

void GtkApp::restack_kept_above() {
  std::vector<std::shared_ptr<GtkShellWindow>> windows;
  {
    std::lock_guard lock(mutex_);
    for (auto& [label, window] : windows_) windows.push_back(window);
  }
  // The windows were copied out under the lock, so raising them happens without mutex_ held.
  for (auto& window : windows) window->raise_if_kept_above();
}

std::vector<Monitor> GtkApp::monitors() {
  // GDK is queried on the main thread while the caller waits for the answer.
  auto answer = run_on_main_thread_and_wait(*this, [] {
    std::vector<Monitor> out;
    GdkDisplay* display = gdk_display_get_default();
    int n = display ? gdk_display_get_n_monitors(display) : 0;
    for (int i = 0; i < n; ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      GdkRectangle area;
      gdk_monitor_get_geometry(monitor, &area);
      int s = gdk_monitor_get_scale_factor(monitor);
      // GDK reports geometry in application pixels with an integer scale, and multiplying gives
      // physical pixels: a 1920x1080 area at scale 2 becomes 3840x2160 with scale_factor 2.0.
      out.push_back({{area.x * s, area.y * s},
                     {static_cast<std::uint32_t>(area.width * s), static_cast<std::uint32_t>(area.height * s)},
                     static_cast<double>(s)});
    }
    return out;
  });
  // Without an answer from the main thread, no monitors are reported.
  return answer.value_or(std::vector<Monitor>{});
}

Result<void> GtkApp::notify(const std::string& title, const std::string& body) {
  auto shown = run_on_main_thread_and_wait(*this, [this, title, body]() -> Result<void> {
    // notify_init runs on the main thread on first use, and again on each later call until it
    // succeeds.
    if (!notify_ready_) notify_ready_ = notify_init(settings().product_name.c_str());
    if (!notify_ready_) return Error("desktop notifications are not available");
    NotifyNotification* note = notify_notification_new(title.c_str(), body.c_str(), nullptr);
    GError* error = nullptr;
    bool ok = notify_notification_show(note, &error);
    g_object_unref(note);
    if (ok) return success();
    std::string text = error ? error->message : "the notification could not be shown";
    if (error) g_error_free(error);
    return Error(text);
  });
  // An empty answer from the wait means the task gave no result.
  if (!shown) return Error("the interface thread did not answer");
  return *shown;
}

Result<void> GtkApp::spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return Error("no program to start");
  std::vector<char*> args;
  // The pointers borrow argv's strings, which live until the call returns; the trailing null ends
  // the list.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  GError* error = nullptr;
  // G_SPAWN_SEARCH_PATH looks argv[0] up in PATH; the null environment and working directory make
  // the child inherit this process's.
  if (g_spawn_async(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error)) {
    return success();
  }
  std::string text = error ? error->message : "failed to start " + argv[0];
  if (error) g_error_free(error);
  return Error(text);
}

void GtkApp::quit(int code, bool restart) {
  // Only the first quit counts; its exit code and restart choice are the ones kept.
  if (quitting_) return;
  quitting_ = true;
  close_main_queue();  // a worker waiting for the main thread is released now
  // A dialog runs a loop of its own inside the main loop: it must end for the main loop to end.
  for (GtkWidget* dialog : std::vector<GtkWidget*>(open_dialogs_)) gtk_widget_destroy(dialog);
  exit_code_ = code;
  restart_ = restart;
  // Only asks the loop to end, so this function returns first.
  gtk_main_quit();  // the backend's run() runs the exit hooks once the loop has ended
}

Error GtkApp::restart() {
  // Checked first, so an executable that cannot start leaves the program running and the error
  // goes back to the caller.
  if (auto startable = check_startable(executable_); !startable) return startable.error();
  // On the main thread the exit hooks run here, and exec_self does not return: the process is
  // replaced, or it ends with status 1.
  if (is_main_thread()) {
    host_->exit_all(*this);
    exec_self();
  }
  // From another thread a quit with restart is queued; a closed queue means the program is already
  // ending.
  if (!queue_for_main_thread([this] { quit(0, true); })) return Error("the program is ending");
  // The main thread replaces this process once the loop has ended; this thread waits for that.
  for (;;) pause();
}

void GtkApp::exec_self() {
  // stdio buffers are flushed because execv discards them.
  std::fflush(nullptr);
  std::string text;
  if (executable_) {
    std::vector<char*> args;
    // The new process gets this launch's arguments as given, program path first.
    for (auto& arg : launch_args_) args.push_back(arg.data());
    // With no launch arguments, argv[0] is the executable's path.
    if (args.empty()) args.push_back(const_cast<char*>(executable_->c_str()));
    args.push_back(nullptr);
    execv(executable_->c_str(), args.data());
    // execv returns only on failure, leaving errno for the message.
    text = "无法重新启动 " + executable_->string() + ": " + std::strerror(errno);
  } else {
    text = "无法重新启动: " + executable_.error().display();
  }
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(nullptr);
  // The text goes to stderr and to a dialog, because the windows are already gone.
  show_restart_failure(text + "\n\n请手动重新打开程序。");
  // _exit ends the process at once, without destructors or atexit handlers.
  _exit(1);
}

void GtkApp::exit(int code) {
  // Callable from any thread, because quit always runs on the main thread.
  run_on_main_thread([this, code] { quit(code, false); });
}

// The per-user directory is named by the identifier; the web context's data and cache live under
// it.
std::filesystem::path GtkApp::data_dir() const { return platform::app_support_dir(settings().identifier); }

Result<std::filesystem::path> GtkApp::executable_path() const { return executable_; }

}  // namespace ordavo::shell::gtk
