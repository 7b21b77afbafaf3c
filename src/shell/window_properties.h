#pragma once
// The property set a window is built from. Defaults are the shell's defaults.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/geometry.h"
#include "shell/navigation_request.h"
#include "shell/page_snapshot.h"

namespace ordavo::shell {

class Window;

// Where a window's web view starts: a page of the embedded-pages origin (a path relative to it,
// such as "index.html") or an external address.
struct WindowContent {
  enum class Kind { Embedded, External };
  Kind kind = Kind::Embedded;
  std::string address;

  static WindowContent embedded(std::string path) { return {Kind::Embedded, std::move(path)}; }
  static WindowContent external(std::string url) { return {Kind::External, std::move(url)}; }
};

enum class PageLoadEvent { Started, Finished };

// Asked before every navigation of the web view (top frame and subframes alike, whoever started
// it), and again when its response arrives if the frame was not known at first (see
// NavigationRequest). True lets it proceed; false cancels it and the page stays. Called on the
// main thread.
using NavigationDecision = std::function<bool(const NavigationRequest& request)>;

// Told when a page of the web view starts and when it has finished loading. Called on the main
// thread with the window the page belongs to.
using PageLoadCallback = std::function<void(Window& window, PageLoadEvent event)>;

// Given a fresh picture of the window's page (main thread).
using SnapshotCallback = std::function<void(const PageSnapshot& snapshot)>;

struct WindowProperties {
  std::string label;
  WindowContent content;
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  bool resizable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool closable = true;
  bool decorations = true;
  bool transparent = false;  // window and web view
  bool shadow = true;
  bool always_on_top = false;
  bool visible = true;
  bool focused = true;
  bool center = false;  // centred on its monitor at creation
  std::optional<std::string> user_agent;
  std::optional<std::string> document_start_script;  // runs in the top frame before page scripts
  NavigationDecision on_navigation;                  // empty: every navigation proceeds
  PageLoadCallback on_page_load;                     // empty: not told

  // Painted natively in the web view's place from the moment the window is shown until the web
  // view has painted its first frame, so the window is never empty meanwhile. Painted only when
  // its scale factor and size are exactly the window's; otherwise the window waits for the page.
  std::shared_ptr<const PageSnapshot> placeholder;
  // When set, and the page had to be shown without a usable placeholder, the page is pictured
  // once it has loaded and painted (its animations at their start) and the picture handed here.
  // The window then uses it as its placeholder itself.
  SnapshotCallback on_snapshot;
  // A hidden window holds no web view (and so no web process): the view is dropped when the
  // window is hidden and built again, on its content, behind the placeholder when it is shown.
  bool release_web_view_when_hidden = false;

  // A small card window over everything else (the splash, the update progress): no frame, no
  // toolkit shadow, transparent so the embedded page draws its own rounded card and shadow, fixed
  // size, always on top, shown at creation.
  static WindowProperties card(std::string label, std::string embedded_page, std::string title, LogicalSize size) {
    WindowProperties p;
    p.label = std::move(label);
    p.content = WindowContent::embedded(std::move(embedded_page));
    p.title = std::move(title);
    p.inner_size = size;
    p.resizable = false;
    p.minimizable = false;
    p.maximizable = false;
    p.decorations = false;
    p.transparent = true;
    p.shadow = false;
    p.always_on_top = true;
    return p;
  }
};

}  // namespace ordavo::shell
