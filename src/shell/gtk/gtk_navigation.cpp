#include "shell/gtk/gtk_navigation.h"

namespace ordavo::shell::gtk {

bool NavigationTracker::is_user_action(const GdkEvent* event) {
  if (event->type == GDK_BUTTON_PRESS || event->type == GDK_TOUCH_BEGIN) return true;
  if (event->type != GDK_KEY_PRESS) return false;
  // Only keys that activate: typing into a form is no licence to open the browser.
  guint key = event->key.keyval;
  return key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_ISO_Enter || key == GDK_KEY_space ||
         key == GDK_KEY_KP_Space;
}

std::optional<NavigationRequest> NavigationTracker::request_for(WebKitPolicyDecision* decision,
                                                                WebKitPolicyDecisionType type) {
  NavigationRequest request;
  request.user_action = user_actions_;
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    request.target = uri ? uri : "";
    request.phase = NavigationRequest::Phase::Response;
    request.frame = webkit_response_policy_decision_is_main_frame_main_resource(response)
                        ? NavigationRequest::Frame::Main
                        : NavigationRequest::Frame::Sub;
    return request;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return std::nullopt;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  request.target = uri ? uri : "";
  request.new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  request.frame = NavigationRequest::Frame::Unknown;
  // A link the user has just clicked is taken as the page's own navigation: a foreign address then
  // goes to the system browser at once, as a browser's user expects, instead of first being
  // requested here and undone only once that site has answered (never, for one that is down). A
  // click inside a frame is taken the same way, which at worst opens the browser for that click.
  bool clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (!request.new_window && clicked && webkit_navigation_action_is_user_gesture(action)) {
    request.frame = NavigationRequest::Frame::Main;
  }
  // Should the page ask for the very same address before the engine asks about the program's load,
  // the page's request is taken for the program's: either way that address is loaded afresh.
  if (!request.new_window && !program_uri_.empty() && request.target == program_uri_ &&
      !webkit_navigation_action_is_user_gesture(action)) {
    request.by_program = true;
    request.frame = NavigationRequest::Frame::Main;
    program_uri_.clear();
  }
  return request;
}

}  // namespace ordavo::shell::gtk
