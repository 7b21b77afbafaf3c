#include "shell/gtk/gtk_window.h"

#include <cmath>

#include "config/client_config.h"
#include "shell/app.h"
#include "shell/gtk/callback_guard.h"
#include "shell/gtk/gtk_app.h"
#include "shell/gtk/web_view.h"

namespace ordavo::shell::gtk {
namespace {

std::string content_uri(const WindowProperties& p, const config::ClientConfig& config) {
  if (p.content.kind == WindowContent::Kind::External) return p.content.address;
  return config.embedded_scheme + "://localhost/" + p.content.address;
}

}  // namespace

WebKitWebView* make_web_view(WebKitWebContext* context, const WindowProperties& p) {
  WebKitSettings* settings = webkit_settings_new();
  if (p.user_agent) webkit_settings_set_user_agent(settings, p.user_agent->c_str());
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (p.document_start_script) {
    WebKitUserScript* script = webkit_user_script_new(
        p.document_start_script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                            "user-content-manager", content, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  if (p.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  return view;
}

void make_window_transparent(GtkWindow* window) {
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(window), visual);
  gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
}

gboolean decide_navigation_policy(NavigationTracker& tracker, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, const NavigationDecision& on_navigation) {
  auto request = tracker.request_for(decision, type);
  if (!request || !on_navigation) return FALSE;
  bool allowed = guarded(false, [&] { return on_navigation(*request); });
  if (allowed) return FALSE;  // WebKit's default: go ahead (a response is shown or downloaded)
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkShellWindow::GtkShellWindow(GtkApp& app, WindowProperties properties)
    : app_(app), properties_(std::move(properties)) {}

GtkShellWindow::~GtkShellWindow() = default;

Result<void> GtkShellWindow::build() {
  const WindowProperties& p = properties_;
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  if (!window_) return Error("failed to create the window \"" + p.label + "\"");
  gtk_window_set_title(window_, p.title.c_str());
  gtk_window_set_default_size(window_, static_cast<int>(std::lround(p.inner_size.width)),
                              static_cast<int>(std::lround(p.inner_size.height)));
  if (p.min_inner_size) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(std::lround(p.min_inner_size->width));
    hints.min_height = static_cast<int>(std::lround(p.min_inner_size->height));
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(window_, p.resizable);
  gtk_window_set_deletable(window_, p.closable);
  gtk_window_set_decorated(window_, p.decorations);
  gtk_window_set_keep_above(window_, p.always_on_top);
  if (p.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  if (!p.focused) gtk_window_set_focus_on_map(window_, FALSE);
  if (!p.minimizable && !p.maximizable && !p.resizable) gtk_window_set_type_hint(window_, GDK_WINDOW_TYPE_HINT_DIALOG);
  if (p.transparent) make_window_transparent(window_);
  // App icon for every window; set once in the backend as the default icon list.

  view_ = make_web_view(app_.web_context(), p);
  GtkWidget* child = GTK_WIDGET(view_);
  if (p.decorations) {
    box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_end(GTK_BOX(box_), GTK_WIDGET(view_), TRUE, TRUE, 0);
    if (GtkWidget* bar = app_.build_menubar(window_)) replace_menubar(bar);
    child = box_;
  }
  gtk_container_add(GTK_CONTAINER(window_), child);

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_input), this);
  g_signal_connect(view_, "key-press-event", G_CALLBACK(on_input), this);
  g_signal_connect(view_, "touch-event", G_CALLBACK(on_input), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  // A crashed web process leaves a blank view: load the page again.
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
                     webkit_web_view_reload(view);
                   }),
                   nullptr);

  gtk_widget_show_all(child);
  gtk_widget_realize(GTK_WIDGET(window_));
  alive_ = true;
  State initial = read_state();
  last_position_ = initial.outer_position;
  last_size_ = initial.inner_size;
  std::string first = content_uri(p, app_.config());
  navigation_.program_navigation(first);
  webkit_web_view_load_uri(view_, first.c_str());
  if (p.visible) {
    gtk_widget_show(GTK_WIDGET(window_));
    app_.restack_kept_above();
  }
  return success();
}

void GtkShellWindow::replace_menubar(GtkWidget* menubar) {
  if (!box_) return;
  if (menubar_) gtk_widget_destroy(menubar_);
  menubar_ = menubar;
  gtk_box_pack_start(GTK_BOX(box_), menubar_, FALSE, FALSE, 0);
  gtk_widget_show_all(menubar_);
}

template <typename F>
void GtkShellWindow::on_main(F fn) {
  if (!alive_) return;
  if (app_.is_main_thread()) {
    if (window_) fn(*this);
    return;
  }
  auto self = shared_from_this();
  app_.run_on_main_thread([self, fn]() mutable {
    if (self->window_) fn(*self);
  });
}

double GtkShellWindow::scale() const {
  return window_ ? gtk_widget_get_scale_factor(GTK_WIDGET(window_)) : 1.0;
}

void GtkShellWindow::present(guint32 timestamp) { gtk_window_present_with_time(window_, timestamp); }

void GtkShellWindow::raise_if_kept_above() {
  if (!window_ || !properties_.always_on_top || !gtk_widget_get_visible(GTK_WIDGET(window_))) return;
  if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_))) gdk_window_raise(gdk_window);
}

void GtkShellWindow::show() {
  on_main([](GtkShellWindow& w) {
    gtk_widget_show(GTK_WIDGET(w.window_));
    w.app_.restack_kept_above();
  });
}
void GtkShellWindow::hide() { on_main([](GtkShellWindow& w) { gtk_widget_hide(GTK_WIDGET(w.window_)); }); }
void GtkShellWindow::set_focus() {
  on_main([](GtkShellWindow& w) {
    if (gtk_widget_get_visible(GTK_WIDGET(w.window_)) && !w.minimized_) w.present(gtk_get_current_event_time());
    w.app_.restack_kept_above();
  });
}
void GtkShellWindow::unminimize() { on_main([](GtkShellWindow& w) { gtk_window_deiconify(w.window_); }); }
void GtkShellWindow::close() {
  on_main([](GtkShellWindow& w) {
    // The delete event gtk_window_close would send from an idle callback, sent now: on the main
    // thread the request is handled (and an unprevented close done) before close() returns, so the
    // label is free again for a window created right after.
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(w.window_));
    if (!native) {
      gtk_window_close(w.window_);
      return;
    }
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(native));
    event->any.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
  });
}
void GtkShellWindow::set_position(PhysicalPosition pos) {
  on_main([pos](GtkShellWindow& w) {
    double s = w.scale();
    gtk_window_move(w.window_, static_cast<int>(pos.x / s), static_cast<int>(pos.y / s));
  });
}
void GtkShellWindow::set_size(PhysicalSize size) {
  on_main([size](GtkShellWindow& w) {
    double s = w.scale();
    gtk_window_resize(w.window_, std::max(1, static_cast<int>(size.width / s)), std::max(1, static_cast<int>(size.height / s)));
  });
}
void GtkShellWindow::set_maximized(bool v) {
  on_main([v](GtkShellWindow& w) { v ? gtk_window_maximize(w.window_) : gtk_window_unmaximize(w.window_); });
}
void GtkShellWindow::set_fullscreen(bool v) {
  on_main([v](GtkShellWindow& w) { v ? gtk_window_fullscreen(w.window_) : gtk_window_unfullscreen(w.window_); });
}
void GtkShellWindow::set_decorations(bool v) {
  on_main([v](GtkShellWindow& w) { gtk_window_set_decorated(w.window_, v); });
}
void GtkShellWindow::navigate(const std::string& url) {
  on_main([url](GtkShellWindow& w) {
    w.navigation_.program_navigation(url);
    webkit_web_view_load_uri(w.view_, url.c_str());
  });
}
void GtkShellWindow::eval_script(const std::string& script) {
  on_main([script](GtkShellWindow& w) {
    webkit_web_view_evaluate_javascript(w.view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  });
}

Result<std::string> GtkShellWindow::current_url() {
  auto self = shared_from_this();
  auto answer = run_on_main_thread_and_wait(app_, [self]() -> Result<std::string> {
    if (!self->view_) return Error("the window \"" + self->label() + "\" is gone");
    const char* uri = webkit_web_view_get_uri(self->view_);
    return std::string(uri ? uri : "");
  });
  if (!answer) return Error("the interface thread did not answer");
  return std::move(*answer);
}

std::optional<Monitor> GtkShellWindow::current_monitor() {
  auto self = shared_from_this();
  auto answer = run_on_main_thread_and_wait(app_, [self]() -> std::optional<Monitor> {
    if (!self->window_) return std::nullopt;
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(self->window_));
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(self->window_));
    GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window)
                                     : gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::nullopt;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    int s = gdk_monitor_get_scale_factor(monitor);
    return Monitor{{area.x * s, area.y * s},
                   {static_cast<std::uint32_t>(area.width * s), static_cast<std::uint32_t>(area.height * s)},
                   static_cast<double>(s)};
  });
  return answer ? *answer : std::nullopt;
}

Window::State GtkShellWindow::read_state() const {
  State st;
  double s = scale();
  int w = 0, h = 0, x = 0, y = 0;
  gtk_window_get_size(window_, &w, &h);
  gtk_window_get_position(window_, &x, &y);
  st.inner_size = {static_cast<std::uint32_t>(std::max(0, w) * s), static_cast<std::uint32_t>(std::max(0, h) * s)};
  st.outer_position = {static_cast<std::int32_t>(x * s), static_cast<std::int32_t>(y * s)};
  st.maximized = gtk_window_is_maximized(window_);
  st.minimized = minimized_;
  st.visible = gtk_widget_get_visible(GTK_WIDGET(window_));
  st.decorated = gtk_window_get_decorated(window_);
  st.fullscreen = fullscreen_;
  return st;
}

Result<Window::State> GtkShellWindow::state() {
  auto self = shared_from_this();
  auto answer = run_on_main_thread_and_wait(app_, [self]() -> Result<State> {
    if (!self->window_) return Error("the window \"" + self->label() + "\" is gone");
    return self->read_state();
  });
  if (!answer) return Error("the interface thread did not answer");
  return std::move(*answer);
}

// ------------------------------------------------------------------ signal handlers

gboolean GtkShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  return guarded<gboolean>(FALSE, [&] {
    WindowEvent event{WindowEvent::Kind::CloseRequested, {}, {}};
    return self->app_.host().window_event(self->app_, *self, event) ? TRUE : FALSE;
  });
}

gboolean GtkShellWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  guarded([&] {
    State now = self->read_state();
    if (!(now.outer_position == self->last_position_)) {
      self->last_position_ = now.outer_position;
      WindowEvent moved{WindowEvent::Kind::Moved, now.outer_position, {}};
      self->app_.host().window_event(self->app_, *self, moved);
    }
    if (!(now.inner_size == self->last_size_)) {
      self->last_size_ = now.inner_size;
      WindowEvent resized{WindowEvent::Kind::Resized, {}, now.inner_size};
      self->app_.host().window_event(self->app_, *self, resized);
    }
  });
  return FALSE;
}

gboolean GtkShellWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  self->minimized_ = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
  self->fullscreen_ = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
  return FALSE;
}

gboolean GtkShellWindow::on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  guarded([&] {
    WindowEvent focused{WindowEvent::Kind::Focused, {}, {}};
    self->app_.host().window_event(self->app_, *self, focused);
  });
  return FALSE;
}

void GtkShellWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  guarded([&] {
    WindowEvent destroyed{WindowEvent::Kind::Destroyed, {}, {}};
    self->app_.host().window_event(self->app_, *self, destroyed);
  });
  self->alive_ = false;
  self->window_ = nullptr;
  self->view_ = nullptr;
  self->box_ = nullptr;
  self->menubar_ = nullptr;
  self->app_.forget_window(self->label(), self);  // may drop the last reference to self
}

gboolean GtkShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  return decide_navigation_policy(self->navigation_, decision, type, self->properties_.on_navigation);
}

gboolean GtkShellWindow::on_input(GtkWidget*, GdkEvent* event, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  if (NavigationTracker::is_user_action(event)) self->navigation_.user_acted();
  return FALSE;  // the page gets the event as before
}

void GtkShellWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    self->load_failed_ = false;
  } else if (event != WEBKIT_LOAD_FINISHED) {
    return;
  } else if (self->load_failed_) {
    return;  // a failed load also ends with FINISHED; it is no finished page
  }
  if (!self->properties_.on_page_load) return;
  auto kind = event == WEBKIT_LOAD_STARTED ? PageLoadEvent::Started : PageLoadEvent::Finished;
  auto keep = self->shared_from_this();
  guarded([&] { self->properties_.on_page_load(*self, kind); });
}

gboolean GtkShellWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  self->load_failed_ = true;
  return TRUE;  // no engine error page: the program's own watchdog and error page take over
}

}  // namespace ordavo::shell::gtk
