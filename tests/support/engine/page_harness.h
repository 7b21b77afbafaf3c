#pragma once
// A real WebKitGTK web view for tests of page scripts and page rendering.
//
// One PageHarness is one toplevel GTK window holding one WebKitWebView with a web context of its
// own, so custom schemes, the document-start script, proxy and storage settings never leak from
// one harness to the next. The view, its document-start script, transparency, navigation
// decisions and the embedded-pages scheme are set up by the backend's own code
// (shell/gtk/web_view.h), so a page behaves here as it does in the program's windows. It needs an X display: run the
// test binary under scripts/xvfb-session.sh (Xvfb, compositor and session bus).
//
// Threading: create, use and destroy a harness on the thread that runs GTK (the test's main
// thread). Every waiting call runs the default GLib main context until its condition holds or its
// timeout passes; callbacks (scheme handlers, navigation deciders) run inside those waits, on the
// same thread. Nothing is thrown out of a GLib callback: an exception in a callback is caught and
// makes the load() during which it happened fail (a refused navigation, a 404 for the request).
//
// Typical use:
//   PageHarness page({.embedded_pages = windows::serve_embedded_asset,
//                     .decide_navigation = [](const NavigationRequest& r) { return r.uri.starts_with("ordavo-app:");
//                     }});
//   ASSERT_TRUE(page.load("ordavo-app://localhost/update-progress.html"));
//   auto json = page.evaluate("setProgress(33.7, 1024, 2097152); document.getElementById('pct').textContent");
//   EXPECT_EQ(*json, "\"33%\"");

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "shell/backend.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _cairo_surface cairo_surface_t;

namespace ordavo::test {

using namespace std::chrono_literals;

// One answer of a custom-scheme handler.
struct SchemeReply {
  int status = 200;
  std::string content_type = "text/html";
  std::vector<std::uint8_t> body{};
};
// Receives the full request address; nothing answers 404 with an empty body.
using SchemeHandler = std::function<std::optional<SchemeReply>(const std::string& uri)>;

struct SchemeRegistration {
  std::string scheme;
  SchemeHandler handler{};
  bool secure = false;  // treat the scheme's pages as a secure context (like https)
};

// A navigation the view asked about, as the decision callback sees it.
struct NavigationRequest {
  std::string uri;
  std::string type;         // "link-clicked", "form-submitted", "back-forward", "reload", "form-resubmitted", "other"
  bool new_window = false;  // target="_blank" and the like
  bool redirect = false;
  bool user_gesture = false;
};
// Returns true to let the navigation go ahead, false to drop it.
using NavigationDecider = std::function<bool(const NavigationRequest&)>;

struct LoadFailure {
  std::string uri;
  std::string message;
};

struct PageHarnessOptions {
  int width = 800;  // inner size of the window, logical pixels
  int height = 600;
  int x = 0;  // window position; honoured as given when no window manager runs
  int y = 0;
  bool transparent = false;                   // RGBA visual, no decorations, web view background cleared
  std::vector<SchemeRegistration> schemes{};  // test schemes of the harness's own
  // The program's embedded-pages origin (its build's scheme), served as the backend serves it.
  std::function<std::optional<shell::EmbeddedResponse>(const std::string& url)> embedded_pages{};
  std::string document_start_script{};    // injected into the top frame at document start
  NavigationDecider decide_navigation{};  // unset: every navigation goes ahead
  std::string data_directory{};           // empty: ephemeral website data (nothing written to disk)
  std::string http_proxy{};               // e.g. "http://127.0.0.1:8080" for http and https; empty: none
  bool ignore_tls_errors = false;         // accept self-signed certificates of a local test server
};

// An RGBA copy of part of the screen.
struct ScreenImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel

  struct Pixel {
    int r, g, b, a;
  };
  Pixel pixel(int x, int y) const;
  // A copy of a Cairo ARGB32 image surface (premultiplied, native-endian).
  static ScreenImage from_surface(cairo_surface_t* surface);
  Result<void> save_png(const std::string& path) const;
};

class PageHarness {
 public:
  explicit PageHarness(PageHarnessOptions options = {});
  ~PageHarness();
  PageHarness(const PageHarness&) = delete;
  PageHarness& operator=(const PageHarness&) = delete;

  // Starts loading `uri` and waits for the load to finish. Fails if the load failed (not for an
  // HTTP error status: that page loads), a callback threw meanwhile, or `timeout` passed.
  Result<void> load(const std::string& uri, std::chrono::milliseconds timeout = 15s);

  // Evaluates `script` in the page (main world) and returns its completion value as JSON text;
  // undefined gives "" (which is not JSON). A thrown exception is an error with its message.
  // The value crosses from the web process as a copy whose object keys may come in another order,
  // so parse the JSON to compare objects (arrays keep their order).
  Result<std::string> evaluate(const std::string& script, std::chrono::milliseconds timeout = 10s);

  // Runs `body` as the body of an async function and returns what it resolves to, as JSON text.
  // Each argument is visible to the body as a string variable of that name.
  Result<std::string> call_async(const std::string& body,
                                 const std::vector<std::pair<std::string, std::string>>& string_arguments = {},
                                 std::chrono::milliseconds timeout = 10s);

  // Runs the main loop until `condition` holds (true) or `timeout` passes (false). The condition
  // is checked after every dispatched event and at least every `poll`.
  bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                  std::chrono::milliseconds poll = 20ms);

  // Waits until the JavaScript `expression` is truthy in the current page.
  Result<void> wait_for_script(const std::string& expression, std::chrono::milliseconds timeout);

  // Every navigation asked about since the harness was created, in order.
  const std::vector<NavigationRequest>& navigations() const;
  // Every failed load (provisional or committed) since the harness was created, in order.
  const std::vector<LoadFailure>& load_failures() const;
  // How many loads have finished (successful or not).
  int finished_loads() const;

  std::string current_uri() const;
  // The back-forward list: every back item, oldest first, then the current item.
  std::vector<std::string> history() const;

  // The view's own rendering of its visible area, straight from the engine (transparent where the
  // page is, if the harness is transparent); unpremultiplied RGBA.
  Result<ScreenImage> snapshot(std::chrono::milliseconds timeout = 10s);
  Result<void> snapshot_png(const std::string& path, std::chrono::milliseconds timeout = 10s);

  // What the screen shows over the window's rectangle: the compositor's result, including
  // whatever is visible through transparent parts.
  Result<ScreenImage> capture_screen() const;

  // Waits until the screen shows, inside `region` (window coordinates), what the engine renders
  // there now, then returns the whole window's rectangle of the screen. The compositor repaints a
  // moment after the page does, so a plain capture can show an older frame. Pick a region without
  // animation; pixels the page leaves transparent are not compared.
  struct Region {
    int x, y, width, height;
  };
  Result<ScreenImage> capture_screen_when_painted(Region region, std::chrono::milliseconds timeout = 10s);

  // Waits for the page to have painted its current state: two animation frames.
  Result<void> wait_for_paint(std::chrono::milliseconds timeout = 10s);

  // Escape hatches for what this class does not wrap.
  WebKitWebView* web_view() const;
  WebKitWebContext* web_context() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A plain window of one solid colour, to see through transparent windows placed above it (without
// a window manager, a later mapped window is stacked above an earlier one).
class SolidWindow {
 public:
  SolidWindow(int x, int y, int width, int height, std::uint32_t rgb);
  ~SolidWindow();
  SolidWindow(const SolidWindow&) = delete;
  SolidWindow& operator=(const SolidWindow&) = delete;

 private:
  void* window_;
};

}  // namespace ordavo::test
