#include "shell/gtk/gtk_bridge.h"

#include <memory>

#include "shell/bridge/bridge_scripts.h"
#include "shell/bridge/bridge_wire.h"
#include "shell/gtk/callback_guard.h"

namespace ordavo::shell::gtk {
namespace {

using nlohmann::json;

// Events for one document of one view. Delivery evaluates the bridge's deliver() in the view's top
// frame (the only frame the engine runs the shell's scripts in), which takes an event for its own
// document and hands one for a frame of its own origin on to that frame; every other document
// ignores an id that is not its own.
class ViewPageChannel final : public bridge::PageChannel {
 public:
  ViewPageChannel(WebKitWebView* view, std::string page, std::string origin)
      : page_(std::move(page)), origin_(std::move(origin)) {
    g_weak_ref_init(&view_, view);
  }
  ~ViewPageChannel() override { g_weak_ref_clear(&view_); }

  void deliver(const std::string& event, const json& payload) override {
    if (page_.empty()) return;
    auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&view_));
    if (!view) return;
    std::string script = bridge::bridge_event_script(page_, event, payload, origin_);
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    g_object_unref(view);
  }

 private:
  GWeakRef view_;
  std::string page_;
  std::string origin_;  // of the frame that made the call
};

void finish_with_error(WebKitURISchemeRequest* request, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Answers the request with the call's result. The request is referenced until then.
void finish_with_answer(WebKitURISchemeRequest* request, const std::string& origin, const Result<json>& answer) {
  std::string body = bridge::encode_bridge_answer(answer);
  gsize size = body.size();
  GInputStream* stream =
      g_memory_input_stream_new_from_data(g_memdup2(body.data(), size), static_cast<gssize>(size), g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(response, "application/json");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// The request's body, or nothing when it is missing or larger than a call may be.
std::optional<std::string> read_body(WebKitURISchemeRequest* request) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return std::nullopt;
  std::string body;
  char chunk[16384];
  std::optional<std::string> out;
  for (;;) {
    gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
    if (n < 0) break;
    if (n == 0) {
      out = std::move(body);
      break;
    }
    body.append(chunk, static_cast<std::size_t>(n));
    if (body.size() > bridge::MAX_CALL_BYTES) break;
  }
  g_object_unref(stream);
  return out;
}

// The calling frame's origin as the engine set it; "null" when there is none.
std::string request_origin(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  return origin && *origin ? origin : "null";
}

}  // namespace

GtkBridge::GtkBridge(const bridge::BridgeDispatcher& dispatcher, WindowOfView window_of_view)
    : dispatcher_(dispatcher), window_of_view_(std::move(window_of_view)) {}

void GtkBridge::register_scheme(WebKitWebContext* context) {
  std::string scheme(bridge::BRIDGE_SCHEME);
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer self) {
        guarded([&] { static_cast<GtkBridge*>(self)->handle(request); });
      },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void GtkBridge::add_scripts(WebKitUserContentManager* content, const std::vector<std::string>& facilities) {
  for (std::string_view text : bridge::ordered_bridge_scripts(facilities)) {
    std::string source(text);
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
}

void GtkBridge::handle(WebKitURISchemeRequest* request) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!method || std::string_view(method) != "POST") return finish_with_error(request, "not a bridge call");
  std::string origin = request_origin(request);
  auto body = read_body(request);
  if (!body) return finish_with_answer(request, origin, Error("invalid bridge call: no body or too large"));
  auto call = bridge::parse_bridge_call(*body);
  if (!call) return finish_with_answer(request, origin, call.error());

  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  bridge::Caller caller;
  caller.window_label = view ? window_of_view_(view).value_or("") : "";
  caller.origin = origin;
  if (view) caller.page = std::make_shared<ViewPageChannel>(view, call->page, origin);

  g_object_ref(request);
  auto pending = std::shared_ptr<WebKitURISchemeRequest>(request, [](WebKitURISchemeRequest* r) {
    // Never answered (a handler dropped its reply): the page's call fails instead of hanging.
    if (g_object_get_data(G_OBJECT(r), "ordavo-answered") == nullptr) finish_with_error(r, "the shell did not answer");
    g_object_unref(r);
  });
  dispatcher_.dispatch(*call, caller, [pending, origin](Result<json> answer) {
    if (g_object_get_data(G_OBJECT(pending.get()), "ordavo-answered")) return;
    g_object_set_data(G_OBJECT(pending.get()), "ordavo-answered", GINT_TO_POINTER(1));
    finish_with_answer(pending.get(), origin, answer);
  });
}

void deny_permission_requests(WebKitWebView* view) {
  g_signal_connect(view, "permission-request",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer) -> gboolean {
                     webkit_permission_request_deny(request);
                     return TRUE;
                   }),
                   nullptr);
}

}  // namespace ordavo::shell::gtk
