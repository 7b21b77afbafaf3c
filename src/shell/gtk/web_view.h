#pragma once
// How the backend sets up a web view and its web context: one place, used by the windows of the
// backend and by the tests' engine harness, so what the tests load pages into is what the program
// loads them into. Main thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "shell/backend.h"
#include "shell/gtk/gtk_navigation.h"
#include "shell/window_properties.h"

namespace ordavo::shell::gtk {

// Answers a request of the embedded-pages origin (the full address); nothing: not found.
using EmbeddedPages = std::function<std::optional<EmbeddedResponse>(const std::string& url)>;

// Serves `scheme` from `pages` in `context` and treats its pages as a secure context. Before any
// view of the context exists, so the first page of every view can use it.
void register_embedded_scheme(WebKitWebContext* context, const std::string& scheme, EmbeddedPages pages);

// A web view in `context` with the properties' user agent, document-start script (top frame) and,
// for a transparent window, a cleared background. Returns a floating reference, as
// webkit_web_view_new does; the container it is added to takes it.
WebKitWebView* make_web_view(WebKitWebContext* context, const WindowProperties& properties);

// A window that shows what is behind its transparent parts: an RGBA visual (with a compositor)
// and no background of its own.
void make_window_transparent(GtkWindow* window);

// The decide-policy answer of a web view: the request the view's tracker makes of the decision
// (navigations, new-window requests and the response phase) is put to `on_navigation` (empty: all
// proceed); a refused one is ignored. Returns the signal's result.
gboolean decide_navigation_policy(NavigationTracker& tracker, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, const NavigationDecision& on_navigation);

}  // namespace ordavo::shell::gtk
