#pragma once
// The script bridge in WebKitGTK: the bridge scripts in every frame of a view, and the ordavo-ipc
// scheme through which their calls arrive (the wire form is in shell/bridge/bridge_wire.h).
//
// Why a scheme and not a script-message handler: a scheme request carries the Origin header the
// engine sets for the frame that made it, and it belongs to the document that made it, so the
// shell judges an iframe by the iframe's own origin and an answer never reaches a later page.
// WebKitGTK's script messages say neither which frame sent them nor which document.
//
// Threading: main thread only. The bridge must outlive every web context it is registered with.

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/bridge/bridge_dispatcher.h"

namespace ordavo::shell::gtk {

class GtkBridge {
 public:
  // The label of the window that holds a view; nothing for a view that is no window of ours
  // (such a view can call nothing).
  using WindowOfView = std::function<std::optional<std::string>(WebKitWebView*)>;

  GtkBridge(const bridge::BridgeDispatcher& dispatcher, WindowOfView window_of_view);
  GtkBridge(const GtkBridge&) = delete;
  GtkBridge& operator=(const GtkBridge&) = delete;

  // Before the context's first view: registers the bridge scheme (secure, CORS-enabled, so pages
  // of https and of the embedded-pages origin may call it).
  void register_scheme(WebKitWebContext* context);

  // Adds the bridge scripts of `facilities` (the configuration's bridge_scripts), in that order,
  // to every frame of every page of views using `content`, at document start.
  static void add_scripts(WebKitUserContentManager* content, const std::vector<std::string>& facilities);

  // Main thread. One call as it arrived; public for the scheme callback.
  void handle(WebKitURISchemeRequest* request);

 private:
  const bridge::BridgeDispatcher& dispatcher_;
  WindowOfView window_of_view_;
};

// Answers every permission request of the view's pages (notifications, geolocation, media, ...)
// with a denial: pages reach the desktop only through the bridge and its capability table.
void deny_permission_requests(WebKitWebView* view);

}  // namespace ordavo::shell::gtk
