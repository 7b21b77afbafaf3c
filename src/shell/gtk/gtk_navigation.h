#pragma once
// What a web view's policy decisions tell the program about a navigation (NavigationRequest),
// with the two facts WebKitGTK does not report itself: whether this program started it, and the
// user's latest action in the window. One per web view; main thread only.
//
// WebKitGTK's navigation decision does not say which frame a navigation loads into; its response
// decision does. Page navigations are therefore asked with the frame Unknown (a link the user has
// just clicked excepted: that one counts as the page's own), and asked again in
// the Response phase with the frame known.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <optional>
#include <string>

#include "shell/navigation_request.h"

namespace ordavo::shell::gtk {

class NavigationTracker {
 public:
  // Just before this program loads uri into the web view (always its main frame).
  void program_navigation(const std::string& uri) { program_uri_ = uri; }
  // A click or an activation key (Return, Enter, space) in the web view.
  void user_acted() { ++user_actions_; }
  static bool is_user_action(const GdkEvent* event);

  // The request for a navigation or response decision; nothing for other decisions.
  std::optional<NavigationRequest> request_for(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);

 private:
  std::string program_uri_;  // the program's latest load whose decision has not come yet
  std::uint64_t user_actions_ = 0;
};

}  // namespace ordavo::shell::gtk
