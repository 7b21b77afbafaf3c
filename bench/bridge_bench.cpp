// Script-bridge calls per second from a page against a bare script-message round trip in the same
// engine (a script-message handler with reply, answered at once), and their ratio. Both answer a
// short string on the main thread; the bridge call also goes through the capability check.
// Needs a display: run under scripts/xvfb-session.sh.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "config/capability_table.h"
#include "shell/bridge/capability_check.h"
#include "shell/gtk/gtk_bridge.h"
#include "support/engine/page_harness.h"

namespace {

using namespace ordavo;
using nlohmann::json;

// Number of timed calls per measurement; rate divides it by the elapsed seconds, so 3000 calls
// taking 1500 ms give 2000 calls per second.
constexpr int CALLS = 3000;

const char* PAGE = "<!DOCTYPE html><title>bench</title><p>bench</p>";

// Calls per second of `call` (an async expression), measured in the page.
double rate(test::PageHarness& page, const std::string& call) {
  // Body of an async function run in the page: 100 untimed warm-up calls, then CALLS timed calls,
  // each awaited before the next so that calls never overlap; it returns the elapsed milliseconds.
  std::string body = "for (let i = 0; i < 100; ++i) await " + call +
                     ";\n"  // warm-up
                     "const start = performance.now();\n"
                     "for (let i = 0; i < " +
                     std::to_string(CALLS) + "; ++i) await " + call +
                     ";\n"
                     "return performance.now() - start;";
  // The result comes back as text and is parsed with stod below; any failure or timeout ends the
  // whole benchmark with status 1 rather than yielding a rate.
  auto ms = page.call_async(body, {}, std::chrono::minutes(5));
  if (!ms) {
    std::fprintf(stderr, "benchmark failed: %s\n", ms.error().text.c_str());
    std::exit(1);
  }
  // Milliseconds to seconds, then calls over seconds: 3000 / (1500 / 1000.0) = 2000.
  return CALLS / (std::stod(*ms) / 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  auto table = config::make_capability_table("demo.ordavo.com", "ordavo.com");
  // A bridge call goes through this dispatcher's capability check, built from the table, before
  // its handler runs.
  shell::bridge::BridgeDispatcher dispatcher(table, shell::bridge::embedded_pages_origin("ordavo-app"));
  // Answers at once with the same short string as the bare handler, so both sides do the same
  // reply work.
  dispatcher.add("window.title", [](const shell::bridge::BridgeCall&, const shell::bridge::Caller&,
                                    shell::bridge::Reply reply) { reply(json("title")); });
  shell::gtk::GtkBridge bridge(dispatcher, [](WebKitWebView*) { return std::optional<std::string>("main"); });
  {
    test::PageHarnessOptions options;
    options.schemes = {{"ordavo-app",
                        [](const std::string&) {
                          return test::SchemeReply{200, "text/html", {PAGE, PAGE + std::strlen(PAGE)}};
                        },
                        true}};
    test::PageHarness page(options);
    bridge.register_scheme(page.web_context());
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(page.web_view());
    shell::gtk::GtkBridge::add_scripts(content, {"core"});
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
    // The detail ::bench matches the handler name registered above; the handler answers
    // synchronously with a string and returns TRUE.
    g_signal_connect(content, "script-message-with-reply-received::bench",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                    gpointer) -> gboolean {
                       JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), "title");
                       webkit_script_message_reply_return_value(reply, answer);
                       g_object_unref(answer);
                       return TRUE;
                     }),
                     nullptr);
    // Measuring needs the loaded page; without it the bridge object would be absent.
    if (!page.load("ordavo-app://localhost/bench.html")) {
      std::fprintf(stderr, "the page did not load\n");
      return 1;
    }
    double bridge_rate = rate(page, "window.__ORDAVO_BRIDGE__.invoke('window', 'title')");
    double bare_rate = rate(page, "window.webkit.messageHandlers.bench.postMessage('title')");
    std::printf("bridge calls:         %10.0f per second\n", bridge_rate);
    std::printf("bare script messages: %10.0f per second\n", bare_rate);
    // Below 1 means bridge calls are slower: 20000 against 40000 gives 0.500.
    std::printf("ratio bridge / bare:  %10.3f\n", bridge_rate / bare_rate);
  }
  return 0;
}
