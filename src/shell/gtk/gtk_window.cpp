#include "shell/gtk/gtk_window.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "shell/app.h"
#include "shell/gtk/callback_guard.h"
#include "shell/gtk/gtk_app.h"
#include "shell/gtk/web_view.h"

namespace ordavo::shell::gtk {
namespace {

std::string content_uri(const WindowProperties& p, const ShellSettings& settings) {
  if (p.content.kind == WindowContent::Kind::External) return p.content.address;
  return settings.embedded_scheme + "://localhost/" + p.content.address;
}

}  // namespace

WebKitWebView* make_web_view(WebKitWebContext* context, const WindowProperties& p) {
  WebKitSettings* settings = webkit_settings_new();
  if (p.user_agent) webkit_settings_set_user_agent(settings, p.user_agent->c_str());
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (p.document_start_script) {
    WebKitUserScript* script =
        webkit_user_script_new(p.document_start_script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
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

namespace {

// A callback's way back to the web view it was started for: nothing once the window is gone or
// holds another view.
struct ViewTicket {
  std::weak_ptr<GtkShellWindow> window;
  std::uint64_t generation;
};

// The page's animations held at their start: the state a picture of the page shows (the splash's
// sweeping bar still out of sight).
#define ORDAVO_HOLD_ANIMATIONS "for (const a of document.getAnimations()) { a.pause(); a.currentTime = 0; }"
// Images are decoded apart from the page's load; a frame painted before that lacks them.
#define ORDAVO_AWAIT_IMAGES "await Promise.all(Array.from(document.images, i => i.decode().catch(() => {})));"
// Resolves once the page, with its images, has painted a few frames, its animations held at their
// start meanwhile and let go at the end: the picture over it can then go without a jump. Two
// frames are not enough: an image decoded for the page is drawn at its displayed size by a later
// paint, and the frames reach the screen through the compositor.
constexpr const char* AWAIT_PAINT_SCRIPT = ORDAVO_HOLD_ANIMATIONS ORDAVO_AWAIT_IMAGES
    "for (let frame = 0; frame < 6; ++frame) await new Promise(done => requestAnimationFrame(done));"
    "for (const a of document.getAnimations()) a.play();"
    "return true;";
// Holds the page as it starts while it is pictured, so a later start can hand over from the picture
// to the page without a jump.
constexpr const char* HOLD_ANIMATIONS_SCRIPT = ORDAVO_AWAIT_IMAGES ORDAVO_HOLD_ANIMATIONS "return true;";
#undef ORDAVO_AWAIT_IMAGES
#undef ORDAVO_HOLD_ANIMATIONS
constexpr const char* RESUME_ANIMATIONS_SCRIPT = "for (const a of document.getAnimations()) a.play();";

cairo_surface_t* surface_of(const PageSnapshot& snapshot) {
  auto* data = reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(snapshot.pixels.data()));
  const int stride = static_cast<int>(snapshot.width * 4);
  if (stride != cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, static_cast<int>(snapshot.width))) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      data, CAIRO_FORMAT_ARGB32, static_cast<int>(snapshot.width), static_cast<int>(snapshot.height), stride);
  cairo_surface_set_device_scale(surface, snapshot.scale, snapshot.scale);
  return surface;
}

std::shared_ptr<const PageSnapshot> snapshot_of(cairo_surface_t* surface, double scale) {
  if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
    return nullptr;
  }
  cairo_surface_flush(surface);
  auto snapshot = std::make_shared<PageSnapshot>();
  snapshot->width = static_cast<std::uint32_t>(cairo_image_surface_get_width(surface));
  snapshot->height = static_cast<std::uint32_t>(cairo_image_surface_get_height(surface));
  snapshot->scale = scale;
  snapshot->pixels.resize(std::size_t(snapshot->width) * snapshot->height);
  const unsigned char* rows = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (std::uint32_t y = 0; y < snapshot->height; ++y) {
    std::memcpy(snapshot->pixels.data() + std::size_t(y) * snapshot->width, rows + std::size_t(y) * stride,
                std::size_t(snapshot->width) * 4);
  }
  return snapshot;
}

}  // namespace

GtkShellWindow::GtkShellWindow(GtkApp& app, WindowProperties properties)
    : app_(app), properties_(std::move(properties)) {}

GtkShellWindow::~GtkShellWindow() {
  if (placeholder_surface_) cairo_surface_destroy(placeholder_surface_);
}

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

  if (p.decorations) {
    box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    if (GtkWidget* bar = app_.build_menubar(window_)) replace_menubar(bar);
    gtk_container_add(GTK_CONTAINER(window_), box_);
    gtk_widget_show_all(box_);
  }

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  placeholder_ = p.placeholder;
  if (placeholder_ || p.on_snapshot) g_signal_connect_after(window_, "draw", G_CALLBACK(on_draw_placeholder), this);

  gtk_widget_realize(GTK_WIDGET(window_));
  alive_ = true;
  State initial = read_state();
  last_position_ = initial.outer_position;
  last_size_ = initial.inner_size;
  // With a picture of its page the window is on screen before its web view is even built (which
  // may first have to build the web context): centred, as no one may see it move there.
  const bool shown_early = p.visible && placeholder_fits();
  if (shown_early) {
    painting_placeholder_ = true;
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    gtk_widget_show(GTK_WIDGET(window_));
    paint_placeholder_now();
    attach_web_view_soon();
  } else if (p.visible || !p.release_web_view_when_hidden) {
    if (auto attached = attach_web_view(); !attached) return attached.error();
  } else {
    released_uri_ = content_uri(p, app_.settings());
  }
  if (p.visible) {
    gtk_widget_show(GTK_WIDGET(window_));
    app_.restack_kept_above();
  }
  return success();
}

// The view behind a placeholder is built once the loop is idle: whatever the program does next
// (the main window starting to load the service) gets the web context's first web process.
// Until then current_url answers with the content address the view will load.
void GtkShellWindow::attach_web_view_soon() {
  released_uri_ = content_uri(properties_, app_.settings());
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto self = static_cast<std::weak_ptr<GtkShellWindow>*>(data)->lock();
        if (self && self->window_ && !self->view_ && gtk_widget_get_visible(GTK_WIDGET(self->window_))) {
          guarded([&] { (void)self->attach_web_view(); });  // without a context, the main window fails to build too
        }
        return G_SOURCE_REMOVE;
      },
      new std::weak_ptr<GtkShellWindow>(weak_from_this()),
      [](gpointer data) { delete static_cast<std::weak_ptr<GtkShellWindow>*>(data); });
}

Result<void> GtkShellWindow::attach_web_view() {
  const WindowProperties& p = properties_;
  auto context = app_.web_context();
  if (!context) return context.error();
  ++view_generation_;
  view_ = make_web_view(*context, p);
  app_.prepare_view(view_, webkit_web_view_get_user_content_manager(view_));
  if (box_) {
    gtk_box_pack_end(GTK_BOX(box_), GTK_WIDGET(view_), TRUE, TRUE, 0);
  } else {
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  }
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
  gtk_widget_show(GTK_WIDGET(view_));
  painting_placeholder_ = placeholder_fits();
  picture_wanted_ = !painting_placeholder_ && p.on_snapshot;
  std::string first = content_uri(p, app_.settings());
  navigation_.program_navigation(first);
  webkit_web_view_load_uri(view_, first.c_str());
  return success();
}

// Paints the placeholder into the window at once rather than at the loop's next frame: start-up
// keeps the loop busy for a while after the first window is shown.
void GtkShellWindow::paint_placeholder_now() {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk_window) return;
  cairo_rectangle_int_t area{0, 0, static_cast<int>(std::lround(properties_.inner_size.width)),
                             static_cast<int>(std::lround(properties_.inner_size.height))};
  cairo_region_t* region = cairo_region_create_rectangle(&area);
  GdkDrawingContext* context = gdk_window_begin_draw_frame(gdk_window, region);
  on_draw_placeholder(nullptr, gdk_drawing_context_get_cairo_context(context), this);
  gdk_window_end_draw_frame(gdk_window, context);
  cairo_region_destroy(region);
  gdk_display_flush(gdk_window_get_display(gdk_window));
}

void GtkShellWindow::release_web_view() {
  if (!view_) return;
  const char* uri = webkit_web_view_get_uri(view_);
  released_uri_ = uri ? uri : content_uri(properties_, app_.settings());
  ++view_generation_;  // what the old view still had under way is answered into the void
  WebKitWebView* view = view_;
  view_ = nullptr;
  painting_placeholder_ = false;
  picture_wanted_ = picture_pending_ = release_when_pictured_ = false;
  gtk_widget_destroy(GTK_WIDGET(view));  // the container held the only reference
}

// The placeholder is painted only where it is exactly right: the scale factor the window is
// painted at, and the size of the window's page at that scale.
bool GtkShellWindow::placeholder_fits() const {
  if (!placeholder_ || !window_) return false;
  const double s = scale();
  return placeholder_->scale == s &&
         placeholder_->width == static_cast<std::uint32_t>(std::lround(properties_.inner_size.width * s)) &&
         placeholder_->height == static_cast<std::uint32_t>(std::lround(properties_.inner_size.height * s)) &&
         placeholder_->pixels.size() == std::size_t(placeholder_->width) * placeholder_->height;
}

gboolean GtkShellWindow::on_draw_placeholder(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  if (!self->painting_placeholder_ || (!self->view_ && self->box_)) return FALSE;
  if (!self->placeholder_surface_) self->placeholder_surface_ = surface_of(*self->placeholder_);
  if (!self->placeholder_surface_) return FALSE;
  int x = 0, y = 0;  // where the view is, or will be
  if (self->view_) gtk_widget_translate_coordinates(GTK_WIDGET(self->view_), GTK_WIDGET(self->window_), 0, 0, &x, &y);
  cairo_save(cr);
  cairo_rectangle(cr, x, y, self->properties_.inner_size.width, self->properties_.inner_size.height);
  cairo_clip(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);  // exactly the picture, whatever the view drew so far
  cairo_set_source_surface(cr, self->placeholder_surface_, x, y);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

void GtkShellWindow::page_loaded() {
  if (painting_placeholder_) await_first_frame();
  if (picture_wanted_) take_picture();
}

// Runs a script function in the page and calls `then` on the main thread with whether it returned,
// unless the window has let go of that view meanwhile.
template <typename F>
void GtkShellWindow::run_in_page(const char* script, F then) {
  struct Call {
    ViewTicket ticket;
    F then;
  };
  webkit_web_view_call_async_javascript_function(
      view_, script, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (value) g_object_unref(value);
        if (error) g_error_free(error);  // the page went meanwhile
        auto self = call->ticket.window.lock();
        if (!self || !self->view_ || self->view_generation_ != call->ticket.generation) return;
        guarded([&] { call->then(*self, value != nullptr); });
      },
      new Call{{weak_from_this(), view_generation_}, std::move(then)});
}

void GtkShellWindow::await_first_frame() {
  run_in_page(AWAIT_PAINT_SCRIPT, [](GtkShellWindow& w, bool painted) {
    if (!painted || !w.painting_placeholder_) return;  // a page that went: its successor is awaited anew
    w.painting_placeholder_ = false;
    gtk_widget_queue_draw(GTK_WIDGET(w.window_));
  });
}

void GtkShellWindow::take_picture() {
  picture_wanted_ = false;
  picture_pending_ = true;
  run_in_page(HOLD_ANIMATIONS_SCRIPT, [](GtkShellWindow& w, bool held) {
    if (!held) return w.picture_done();
    auto* ticket = new ViewTicket{w.weak_from_this(), w.view_generation_};
    webkit_web_view_get_snapshot(
        w.view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          std::unique_ptr<ViewTicket> ticket(static_cast<ViewTicket*>(data));
          GError* error = nullptr;
          cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
          if (error) g_error_free(error);
          auto self = ticket->window.lock();
          if (self && self->view_ && self->view_generation_ == ticket->generation) {
            webkit_web_view_evaluate_javascript(self->view_, RESUME_ANIMATIONS_SCRIPT, -1, nullptr, nullptr, nullptr,
                                                nullptr, nullptr);
            if (auto snapshot = snapshot_of(surface, self->scale())) {
              self->placeholder_ = snapshot;
              if (self->placeholder_surface_) cairo_surface_destroy(self->placeholder_surface_);
              self->placeholder_surface_ = nullptr;
              guarded([&] { self->properties_.on_snapshot(*snapshot); });
            }
            self->picture_done();
          }
          if (surface) cairo_surface_destroy(surface);
        },
        ticket);
  });
}

// A window hidden while its page was being pictured lets go of its view only now.
void GtkShellWindow::picture_done() {
  picture_pending_ = false;
  if (!release_when_pictured_) return;
  release_when_pictured_ = false;
  if (!gtk_widget_get_visible(GTK_WIDGET(window_))) release_web_view();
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

double GtkShellWindow::scale() const { return window_ ? gtk_widget_get_scale_factor(GTK_WIDGET(window_)) : 1.0; }

void GtkShellWindow::present(guint32 timestamp) { gtk_window_present_with_time(window_, timestamp); }

void GtkShellWindow::raise_if_kept_above() {
  if (!window_ || !properties_.always_on_top || !gtk_widget_get_visible(GTK_WIDGET(window_))) return;
  if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_))) gdk_window_raise(gdk_window);
}

void GtkShellWindow::show() {
  on_main([](GtkShellWindow& w) {
    w.release_when_pictured_ = false;
    const bool rebuilt = !w.view_;
    if (rebuilt) (void)w.attach_web_view();  // without a context there is no view to show, only the window
    gtk_widget_show(GTK_WIDGET(w.window_));
    if (rebuilt && w.painting_placeholder_) w.paint_placeholder_now();
    w.app_.restack_kept_above();
  });
}
void GtkShellWindow::hide() {
  on_main([](GtkShellWindow& w) {
    gtk_widget_hide(GTK_WIDGET(w.window_));
    if (!w.properties_.release_web_view_when_hidden) return;
    if (w.picture_wanted_ || w.picture_pending_) {
      w.release_when_pictured_ = true;  // a page hidden early is still pictured, for the next start
    } else {
      w.release_web_view();
    }
  });
}
void GtkShellWindow::set_focus() {
  on_main([](GtkShellWindow& w) {
    if (gtk_widget_get_visible(GTK_WIDGET(w.window_)) && !w.minimized_) w.present(gtk_get_current_event_time());
    w.app_.restack_kept_above();
  });
}
void GtkShellWindow::unminimize() {
  on_main([](GtkShellWindow& w) { gtk_window_deiconify(w.window_); });
}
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
    gtk_window_resize(w.window_, std::max(1, static_cast<int>(size.width / s)),
                      std::max(1, static_cast<int>(size.height / s)));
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
    if (!w.view_) return;
    w.navigation_.program_navigation(url);
    webkit_web_view_load_uri(w.view_, url.c_str());
  });
}
void GtkShellWindow::eval_script(const std::string& script) {
  on_main([script](GtkShellWindow& w) {
    if (!w.view_) return;
    webkit_web_view_evaluate_javascript(w.view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  });
}

Result<std::string> GtkShellWindow::current_url() {
  auto self = shared_from_this();
  auto answer = run_on_main_thread_and_wait(app_, [self]() -> Result<std::string> {
    if (!self->window_) return Error("the window \"" + self->label() + "\" is gone");
    if (!self->view_) return self->released_uri_;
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
    GdkMonitor* monitor =
        gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window) : gdk_display_get_primary_monitor(display);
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

gboolean GtkShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                          gpointer data) {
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
  } else {
    self->page_loaded();
  }
  if (!self->properties_.on_page_load) return;
  auto kind = event == WEBKIT_LOAD_STARTED ? PageLoadEvent::Started : PageLoadEvent::Finished;
  auto keep = self->shared_from_this();
  guarded([&] { self->properties_.on_page_load(*self, kind); });
}

gboolean GtkShellWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  self->load_failed_ = true;
  if (self->picture_wanted_) {  // nothing to picture; a hidden window need not wait for it
    self->picture_wanted_ = false;
    self->picture_done();
  }
  return TRUE;  // no engine error page: the program's own watchdog and error page take over
}

}  // namespace ordavo::shell::gtk
