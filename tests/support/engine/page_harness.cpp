/*
 * Drives a real WebKit view in a GTK window for tests. The constructor builds a website data
 * manager (ephemeral or on disk, with an optional proxy and TLS policy) and a web context with
 * embedded and test-registered schemes. It then builds the view the backend's way and connects
 * handlers that record navigations, finished loads and load failures into Impl. The waiting calls
 * spin the default main context through wait_until, so signals, scheme handlers and async
 * callbacks run on the calling thread while a test waits. Async WebKit calls share the
 * Pending/PendingCall handoff, which lets a timed-out call be cancelled and freed later by its
 * callback. Exceptions from test callbacks are kept in callback_error, which load() reports.
 */
#include "support/engine/page_harness.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <exception>
#include <mutex>

#include "config/build_settings.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/web_view.h"

namespace ordavo::test {
namespace {

using shell::gtk::GObjectPtr;

void ensure_gtk() {
  static std::once_flag once;
  // gtk_init runs once per process, however many harnesses are built.
  std::call_once(once, [] { gtk_init(nullptr, nullptr); });
}

// Turns WebKit's navigation type into the short string stored in NavigationRequest::type; any type
// not listed, including WEBKIT_NAVIGATION_TYPE_OTHER, becomes "other".
const char* navigation_type_name(WebKitNavigationType type) {
  switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return "link-clicked";
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return "form-submitted";
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return "back-forward";
    case WEBKIT_NAVIGATION_TYPE_RELOAD: return "reload";
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return "form-resubmitted";
    default: return "other";
  }
}

// The completion of one asynchronous WebKit call, filled in by its callback. Heap-allocated: a
// waiter that gives up marks it abandoned and the late callback frees it.
struct Pending {
  // done is set by the callback; abandoned is set by a PendingCall destroyed before done.
  bool done = false;
  bool abandoned = false;
  GObjectPtr<GAsyncResult> result;
};

// Once abandoned, no waiter remains, so the callback frees the Pending; otherwise it keeps its own
// reference to the result, because the waiter reads it after this returns.
void on_async_done(GObject*, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  if (pending->abandoned) {
    delete pending;
    return;
  }
  pending->result = GObjectPtr<GAsyncResult>::ref(result);
  pending->done = true;
}

// Owns a Pending until its callback ran; gives it up to the callback otherwise.
struct PendingCall {
  // Passed as callback data; the cancellable goes to the same WebKit call so wait_async can cancel
  // it.
  Pending* pending = new Pending;
  GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
  // Exactly one side frees the Pending: this destructor when the callback already ran, or the
  // callback itself when it runs later.
  ~PendingCall() {
    if (pending->done) {
      delete pending;
    } else {
      pending->abandoned = true;
    }
  }
};

// Takes ownership of value and error: a null value turns into the error's message (or "no
// result"), undefined into "", and anything else into its JSON text, so a script returning 1 + 1
// yields "2".
Result<std::string> value_to_json(JSCValue* value, GError* error) {
  if (value == nullptr) {
    std::string message = error != nullptr ? error->message : "no result";
    if (error != nullptr) g_error_free(error);
    return Error(message);
  }
  std::string json;
  if (!jsc_value_is_undefined(value)) {
    char* text = jsc_value_to_json(value, 0);
    json = text != nullptr ? text : "null";
    g_free(text);
  }
  g_object_unref(value);
  return json;
}

}  // namespace

// Held behind a unique_ptr, so its address, which is given to the signal handlers, stays fixed for
// the harness's life.
struct PageHarness::Impl {
  PageHarnessOptions options;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  GObjectPtr<WebKitWebContext> context;
  shell::gtk::NavigationTracker tracker;  // as the backend's window keeps one for its view
  std::vector<NavigationRequest> navigations;
  std::vector<LoadFailure> failures;
  // Counts LOAD_FINISHED events; load() compares it against the count taken before it starts.
  int finished = 0;
  std::string callback_error;  // first exception thrown by a test callback

  // Runs the main loop until the call completes or the timeout passes; on timeout the call is
  // cancelled and given a moment to finish, and left to free itself if the engine never answers.
  bool wait_async(PendingCall& call, std::chrono::milliseconds timeout, PageHarness& self) {
    // With a 5 s timeout the loop runs up to 5 s, then the call is cancelled and given up to 2 s
    // more; after a timeout the result is false whether or not the callback arrives.
    if (self.wait_until([&] { return call.pending->done; }, timeout)) return true;
    g_cancellable_cancel(call.cancellable.get());
    self.wait_until([&] { return call.pending->done; }, std::chrono::seconds(2));
    return false;
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    // data is one of the pairs kept in scheme_slots, linking back to Impl and the test's
    // registration.
    auto* registration = static_cast<std::pair<Impl*, SchemeRegistration*>*>(data);
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<SchemeReply> reply;
    try {
      reply = registration->second->handler(uri);
    } catch (const std::exception& e) {
      registration->first->remember_error(std::string("scheme handler threw: ") + e.what());
    } catch (...) {
      registration->first->remember_error("scheme handler threw");
    }
    // When no reply was set, as after a throw, the request is answered 404 with an empty body.
    if (!reply) reply = SchemeReply{404, "text/plain", {}};
    // The body is copied into GBytes, and the stream and response keep their own references, so
    // the locals can be released after finish.
    GBytes* bytes = g_bytes_new(reply->body.data(), reply->body.size());
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(reply->body.size())));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(reply->status), nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), reply->content_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  // Records a navigation with what WebKit tells about it, then answers through the backend's own
  // decide-policy code (which also asks again in the response phase), with the test's decider as
  // the window's navigation decision.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::optional<NavigationRequest> recorded;
    // Response-phase decisions carry no navigation action, so only navigation and new-window
    // decisions are recorded.
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      recorded.emplace();
      recorded->uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      recorded->type = navigation_type_name(webkit_navigation_action_get_navigation_type(action));
      recorded->new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
      recorded->redirect = webkit_navigation_action_is_redirect(action);
      recorded->user_gesture = webkit_navigation_action_is_user_gesture(action);
      self->navigations.push_back(*recorded);
    }
    // Without a decider, FALSE leaves the decision to WebKit's default handling.
    if (!self->options.decide_navigation) return FALSE;
    return shell::gtk::decide_navigation_policy(
        self->tracker, decision, type, [self, &recorded](const shell::NavigationRequest& asked) {
          // In the response phase nothing was recorded, so the decider gets a minimal request
          // built from the backend's target, with type "other".
          NavigationRequest request = recorded ? *recorded : NavigationRequest{.uri = asked.target, .type = "other"};
          try {
            return self->options.decide_navigation(request);
          } catch (const std::exception& e) {
            self->remember_error(std::string("navigation decider threw: ") + e.what());
          } catch (...) {
            self->remember_error("navigation decider threw");
          }
          // A throwing decider refuses the navigation, and its error is kept for load() to report.
          return false;
        });
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_FINISHED) ++static_cast<Impl*>(data)->finished;
  }

  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    static_cast<Impl*>(data)->failures.push_back({uri != nullptr ? uri : "", error != nullptr ? error->message : ""});
    return FALSE;  // let WebKit show its own error page, as a browser would
  }

  void remember_error(std::string message) {
    // Only the first error is kept; load() clears it before each load.
    if (callback_error.empty()) callback_error = std::move(message);
  }

  // Scheme registrations must outlive the context that calls back into them.
  std::vector<std::unique_ptr<std::pair<Impl*, SchemeRegistration*>>> scheme_slots;
};

PageHarness::PageHarness(PageHarnessOptions options) : impl_(std::make_unique<Impl>()) {
  ensure_gtk();
  Impl& d = *impl_;
  // From here on options.schemes must not change, because scheme_slots holds pointers into it.
  d.options = std::move(options);

  GObjectPtr<WebKitWebsiteDataManager> manager;
  // An empty data_directory gives an ephemeral manager; otherwise the one directory holds both
  // data and cache.
  if (d.options.data_directory.empty()) {
    manager = GObjectPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new_ephemeral());
  } else {
    const char* dir = d.options.data_directory.c_str();
    manager = GObjectPtr<WebKitWebsiteDataManager>(
        webkit_website_data_manager_new("base-data-directory", dir, "base-cache-directory", dir, nullptr));
  }
  if (!d.options.http_proxy.empty()) {
    // A single proxy address with no ignore list, applied through CUSTOM mode.
    WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(d.options.http_proxy.c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(manager.get(), WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
  }
  if (d.options.ignore_tls_errors) {
    webkit_website_data_manager_set_tls_errors_policy(manager.get(), WEBKIT_TLS_ERRORS_POLICY_IGNORE);
  }
  d.context = GObjectPtr<WebKitWebContext>(webkit_web_context_new_with_website_data_manager(manager.get()));
  if (d.options.embedded_pages) {
    shell::gtk::register_embedded_scheme(d.context.get(), config::build::EMBEDDED_SCHEME, d.options.embedded_pages);
  }

  for (SchemeRegistration& registration : d.options.schemes) {
    // Each pair is heap-allocated, so the pointer handed to WebKit stays valid as the vector
    // grows.
    d.scheme_slots.push_back(std::make_unique<std::pair<Impl*, SchemeRegistration*>>(&d, &registration));
    webkit_web_context_register_uri_scheme(d.context.get(), registration.scheme.c_str(), &Impl::on_scheme_request,
                                           d.scheme_slots.back().get(), nullptr);
    // Marks the scheme as secure in the context's security manager, for schemes whose registration
    // asks for it.
    if (registration.secure) {
      webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(d.context.get()),
                                                            registration.scheme.c_str());
    }
  }

  // The view as the backend builds a window's: the window's properties that shape the view.
  shell::WindowProperties properties;
  properties.transparent = d.options.transparent;
  // The script property is set only when a script was given, and left unset otherwise.
  if (!d.options.document_start_script.empty()) properties.document_start_script = d.options.document_start_script;
  d.view = shell::gtk::make_web_view(d.context.get(), properties);
  // Every handler gets &d as data, which the destructor uses to disconnect them all at once.
  g_signal_connect(d.view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), &d);
  g_signal_connect(d.view, "load-changed", G_CALLBACK(&Impl::on_load_changed), &d);
  g_signal_connect(d.view, "load-failed", G_CALLBACK(&Impl::on_load_failed), &d);

  d.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(d.window), d.options.width, d.options.height);
  // A fixed window, together with the view's size request, keeps the visible area at width ×
  // height.
  gtk_window_set_resizable(GTK_WINDOW(d.window), FALSE);
  gtk_widget_set_size_request(GTK_WIDGET(d.view), d.options.width, d.options.height);
  if (d.options.transparent) {
    shell::gtk::make_window_transparent(GTK_WINDOW(d.window));
    // Undecorated, so the whole transparent window is the view.
    gtk_window_set_decorated(GTK_WINDOW(d.window), FALSE);
  }
  gtk_container_add(GTK_CONTAINER(d.window), GTK_WIDGET(d.view));
  gtk_window_move(GTK_WINDOW(d.window), d.options.x, d.options.y);
  gtk_widget_show_all(d.window);
}

PageHarness::~PageHarness() {
  // Disconnecting first keeps signals emitted during teardown from reaching Impl after it is
  // freed.
  g_signal_handlers_disconnect_by_data(impl_->view, impl_.get());
  gtk_widget_destroy(impl_->window);
  // Let the view's teardown run before the context and scheme slots go.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

bool PageHarness::wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                             std::chrono::milliseconds poll) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // A periodic wake-up so conditions that no event signals (page state read by script) are rechecked.
  guint ticker = g_timeout_add(
      static_cast<guint>(poll.count()), [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  // The condition is checked before any iteration, so one that is already true returns at once,
  // even with a zero timeout.
  bool met = condition();
  while (!met && std::chrono::steady_clock::now() < deadline) {
    // Blocks until some source is ready, and the ticker bounds that wait to one poll interval; the
    // deadline can therefore be passed by up to one interval, or by longer if a handler is slow.
    g_main_context_iteration(nullptr, TRUE);
    met = condition();
  }
  // The ticker is removed on every exit from the loop, so no source outlives the call.
  g_source_remove(ticker);
  return met;
}

Result<void> PageHarness::load(const std::string& uri, std::chrono::milliseconds timeout) {
  Impl& d = *impl_;
  // Counters are captured before the load so that only events from this load are counted.
  const int finished_before = d.finished;
  const std::size_t failures_before = d.failures.size();
  d.callback_error.clear();
  // The tracker learns of uri before the load starts, because the decide-policy handler consults
  // the same tracker.
  d.tracker.program_navigation(uri);
  webkit_web_view_load_uri(d.view, uri.c_str());
  // A failed load is still followed by a finished event, so failures are told apart afterwards by
  // the counter rather than here.
  if (!wait_until([&] { return d.finished > finished_before || !d.callback_error.empty(); }, timeout)) {
    return Error("timed out loading " + uri);
  }
  // A callback error takes precedence over a load failure.
  if (!d.callback_error.empty()) return Error(d.callback_error);
  if (d.failures.size() > failures_before) return Error("load of " + uri + " failed: " + d.failures.back().message);
  return success();
}

Result<std::string> PageHarness::evaluate(const std::string& script, std::chrono::milliseconds timeout) {
  Impl& d = *impl_;
  PendingCall call;
  webkit_web_view_evaluate_javascript(d.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      call.cancellable.get(), &on_async_done, call.pending);
  if (!d.wait_async(call, timeout, *this)) return Error("timed out evaluating script");
  GError* error = nullptr;
  // Reached only once done is set, so result holds the completed call.
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(d.view, call.pending->result.get(), &error);
  return value_to_json(value, error);
}

Result<std::string> PageHarness::call_async(const std::string& body,
                                            const std::vector<std::pair<std::string, std::string>>& string_arguments,
                                            std::chrono::milliseconds timeout) {
  Impl& d = *impl_;
  GVariantBuilder builder;
  // Each pair becomes a named string argument of the function body; the finished variant is handed
  // straight to WebKit.
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  for (const auto& [name, value] : string_arguments) {
    g_variant_builder_add(&builder, "{sv}", name.c_str(), g_variant_new_string(value.c_str()));
  }
  GVariant* arguments = g_variant_builder_end(&builder);
  PendingCall call;
  webkit_web_view_call_async_javascript_function(d.view, body.c_str(), static_cast<gssize>(body.size()), arguments,
                                                 nullptr, nullptr, call.cancellable.get(), &on_async_done,
                                                 call.pending);
  if (!d.wait_async(call, timeout, *this)) return Error("timed out calling script");
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(d.view, call.pending->result.get(), &error);
  return value_to_json(value, error);
}

Result<void> PageHarness::wait_for_script(const std::string& expression, std::chrono::milliseconds timeout) {
  std::optional<Error> failure;
  // Coercing to a boolean makes the JSON exactly "true" or "false": when document.title is "x",
  // "!!(document.title)" gives "true".
  const std::string script = "!!(" + expression + ")";
  bool met = wait_until(
      [&] {
        auto value = evaluate(script);
        // A failing evaluation ends the wait and is returned rather than retried.
        if (!value) failure = value.error();
        return !value || *value == "true";
      },
      timeout, 50ms);
  if (failure) return *failure;
  if (!met) return Error("timed out waiting for " + expression);
  return success();
}

Result<void> PageHarness::wait_for_paint(std::chrono::milliseconds timeout) {
  // Waiting for two animation frames resolves only after the frame following the next one has been
  // produced.
  auto painted = call_async(
      "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))); return true;", {}, timeout);
  if (!painted) return painted.error();
  return success();
}

const std::vector<NavigationRequest>& PageHarness::navigations() const { return impl_->navigations; }
const std::vector<LoadFailure>& PageHarness::load_failures() const { return impl_->failures; }
int PageHarness::finished_loads() const { return impl_->finished; }

std::string PageHarness::current_uri() const {
  const char* uri = webkit_web_view_get_uri(impl_->view);
  return uri != nullptr ? uri : "";
}

std::vector<std::string> PageHarness::history() const {
  WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(impl_->view);
  std::vector<std::string> uris;
  // The back list runs nearest first, and inserting at the front reverses it: after visiting A, B
  // and C, the back list [B, A] becomes [A, B], then the current item C is appended.
  GList* back = webkit_back_forward_list_get_back_list(list);  // nearest first
  for (GList* it = back; it != nullptr; it = it->next) {
    uris.insert(uris.begin(), webkit_back_forward_list_item_get_uri(WEBKIT_BACK_FORWARD_LIST_ITEM(it->data)));
  }
  g_list_free(back);
  if (WebKitBackForwardListItem* current = webkit_back_forward_list_get_current_item(list)) {
    uris.emplace_back(webkit_back_forward_list_item_get_uri(current));
  }
  return uris;
}

Result<ScreenImage> PageHarness::snapshot(std::chrono::milliseconds timeout) {
  Impl& d = *impl_;
  PendingCall call;
  // A transparent harness keeps its transparent background in the snapshot.
  auto options = d.options.transparent ? WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND : WEBKIT_SNAPSHOT_OPTIONS_NONE;
  webkit_web_view_get_snapshot(d.view, WEBKIT_SNAPSHOT_REGION_VISIBLE, options, call.cancellable.get(), &on_async_done,
                               call.pending);
  if (!d.wait_async(call, timeout, *this)) return Error("timed out taking a snapshot");
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(d.view, call.pending->result.get(), &error);
  if (surface == nullptr) {
    std::string message = error != nullptr ? error->message : "snapshot failed";
    if (error != nullptr) g_error_free(error);
    return Error(message);
  }
  ScreenImage image = ScreenImage::from_surface(surface);
  cairo_surface_destroy(surface);
  return image;
}

Result<void> PageHarness::snapshot_png(const std::string& path, std::chrono::milliseconds timeout) {
  auto image = snapshot(timeout);
  if (!image) return image.error();
  // The error from save_png is returned as it stands.
  return image->save_png(path);
}

// Both pointers belong to the harness and stay valid only until it is destroyed.
WebKitWebView* PageHarness::web_view() const { return impl_->view; }
WebKitWebContext* PageHarness::web_context() const { return impl_->context.get(); }

}  // namespace ordavo::test
