// The script bridge in the real engine: the bridge scripts and the ordavo-ipc scheme of the
// WebKitGTK backend, the program's capability rules and libnotify, with pages of the service's
// real addresses served by a loopback proxy and a notification daemon (dunst) on the session bus
// that scripts/xvfb-session.sh starts.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "config/capability_table.h"
#include "shell/bridge/capability_check.h"
#include "shell/bridge/notification_commands.h"
#include "shell/gtk/gtk_bridge.h"
#include "shell/gtk/libnotify_notifier.h"
#include "support/command_output.h"
#include "support/engine/intercepting_proxy.h"
#include "support/engine/page_harness.h"

namespace ordavo::test {
namespace {

using nlohmann::json;
using namespace shell;

// Script names handed to GtkBridge::add_scripts at the end of the constructor, so each page the
// rig loads gets these bridge scripts in its user content manager.
const std::vector<std::string> BRIDGE_SCRIPTS = {"core",   "deep-link", "dialog",      "notification",
                                                 "opener", "updater",   "window-state"};

// The notification daemon's view: every notification shown (then closed) as (summary, body),
// with the daemon's id. dunst keeps closed notifications in its history and has no way to clear it,
// so a test compares with what was there before it started.
struct DesktopNote {
  std::string summary, body;
  bool operator==(const DesktopNote&) const = default;
};
// Reads the daemon's history as a map keyed by daemon id, so a test can set aside the ids that
// were there before it started; the map is ordered by id.
std::map<long long, DesktopNote> notification_history() {
  // A notification still on screen is not yet in the history, so everything is closed first to
  // move fresh notifications into it.
  testing::command_output("dunstctl close-all");
  std::map<long long, DesktopNote> out;
  // Parsing without exceptions turns unreadable output into a discarded value, so the check below
  // returns an empty map instead of throwing inside SetUp.
  auto history = json::parse(testing::command_output("dunstctl history"), nullptr, false);
  if (!history.is_object()) return out;
  // The history is a "data" array of groups, each an array of notes; a missing "data" key gives an
  // empty array and no entries.
  for (const auto& group : history.value("data", json::array())) {
    for (const auto& note : group) {
      // Each field of a note is an object that keeps its value under "data"; a missing value falls
      // back to id 0 or an empty text.
      out[note["id"].value("data", 0LL)] = {note["summary"].value("data", ""), note["body"].value("data", "")};
    }
  }
  return out;
}

const char* SERVICE_PAGE = R"html(<!DOCTYPE html><meta charset="utf-8"><title>service</title>
<body><a id="web" href="https://www.example.org/elsewhere" style="display:block;font-size:40px">a web link</a>
<script>
  window.__frameResults = null;
  window.addEventListener("message", function (e) { window.__frameResults = e.data; });
</script></body>)html";

// Served for ".../framed"; its iframe address ends in "/frame", so the proxy fills it with
// FOREIGN_FRAME, and the frame's report lands in __frameResults for the test to poll.
const char* FRAMED_PAGE = R"html(<!DOCTYPE html><meta charset="utf-8"><body>
<script>window.addEventListener("message", function (e) { window.__frameResults = e.data; });</script>
<iframe src="https://evil.example.net/frame"></iframe></body>)html";

// A frame of another origin tries everything and reports to its parent.
const char* FOREIGN_FRAME = R"html(<!DOCTYPE html><meta charset="utf-8"><body><script>
  function attempt(p) { return p.then(function (v) { return "ok " + JSON.stringify(v); }, function (e) { return String(e); }); }
  var b = window.__ORDAVO_BRIDGE__;
  Promise.all([
    attempt(b.invoke("notification", "is_permission_granted")),
    attempt(b.invoke("notification", "notify", { id: 1, title: "from the frame", body: "x" })),
    attempt(b.invoke("window", "title")),
    Notification.requestPermission(),
    new Promise(function (r) { var n = new Notification("frame note"); n.onerror = function () { r("error"); }; n.onshow = function () { r("show"); }; })
  ]).then(function (results) { parent.postMessage(JSON.stringify(results), "*"); });
</script></body>)html";

// A service page with a frame of its own origin and one of the demo host (both may notify).
const char* TWO_FRAMES_PAGE = R"html(<!DOCTYPE html><meta charset="utf-8"><body>
<script>window.__messages = []; window.addEventListener("message", function (e) { window.__messages.push(e.data); });</script>
<iframe src="https://app.ordavo.com/inner"></iframe><iframe src="https://demo.ordavo.com/inner"></iframe></body>)html";

// Shows a notification when its parent asks; tells the parent when it is shown and clicked.
const char* NOTIFYING_FRAME = R"html(<!DOCTYPE html><meta charset="utf-8"><body><script>
  var where = location.host;
  window.addEventListener("message", async function () {
    await Notification.requestPermission();
    var n = new Notification("框架通知 " + where);
    n.onshow = function () { parent.postMessage("shown " + where, "*"); };
    n.onclick = function () { parent.postMessage("clicked " + where, "*"); };
  });
  parent.postMessage("ready " + where, "*");
</script></body>)html";

// Served for every address of the ordavo-app scheme, because the handler ignores the path;
// error.html and index.html both get this page.
const char* EMBEDDED_PAGE = "<!DOCTYPE html><meta charset=\"utf-8\"><title>embedded</title><p>embedded page</p>";

// One window's web view with the bridge of the backend: the program's rules for a service whose
// demo host is demo.ordavo.com and whose .com domain is ordavo.com.
class BridgeRig {
 public:
  // Members are built in declaration order, so table_ exists before dispatcher_ takes it; handlers
  // are added before the bridge is created and before any page loads.
  explicit BridgeRig(std::string label)
      : label_(std::move(label)),
        table_(config::make_capability_table("demo.ordavo.com", "ordavo.com")),
        dispatcher_(table_, bridge::embedded_pages_origin("ordavo-app")),
        notifier_("ordavo-bridge-test"),
        proxy_([](const ProxiedRequest& r) { return serve(r); }) {
    // The callback counts bring-forward requests; the click tests expect one per clicked
    // notification that a page of the main window showed.
    bridge::add_notification_commands(dispatcher_, notifier_, [this] { ++brought_forward; });
    // A window query of the backend's own set, so that a granted call has something to run.
    dispatcher_.add("window.title", [this](const bridge::BridgeCall&, const bridge::Caller&, bridge::Reply reply) {
      reply(json("title of " + label_));
    });
    // Only counts; tests assert it stays at 0, so any call that got past the ACL would show up
    // here.
    dispatcher_.add("opener.open_url", [this](const bridge::BridgeCall&, const bridge::Caller&, bridge::Reply reply) {
      ++opener_ran;
      reply(json());
    });
    // The resolver maps every web view to this rig's label and counts each request, so the
    // Ctrl-click test can see that a request reached the backend even when it is refused.
    bridge_ = std::make_unique<gtk::GtkBridge>(dispatcher_, [this](WebKitWebView*) -> std::optional<std::string> {
      ++calls;
      return label_;
    });
    // The window sits at the screen origin so that the page coordinates computed in the Ctrl-click
    // test can be passed straight to xdotool.
    PageHarnessOptions options;
    options.x = 0;
    options.y = 0;
    options.schemes = {
        {"ordavo-app",
         [](const std::string&) {
           // The reply body is a copy of the page's bytes; strlen leaves out the terminating zero.
           return SchemeReply{200, "text/html", {EMBEDDED_PAGE, EMBEDDED_PAGE + std::strlen(EMBEDDED_PAGE)}};
         },
         true}};
    // Every http and https request goes through the proxy, which answers with serve; TLS errors
    // are ignored so https addresses of real hosts load from it.
    options.http_proxy = proxy_.url();
    options.ignore_tls_errors = true;
    page_ = std::make_unique<PageHarness>(options);
    // Registers the bridge's scheme on the page's web context, the one ForgedOriginChangesNothing
    // posts to directly.
    bridge_->register_scheme(page_->web_context());
    gtk::GtkBridge::add_scripts(webkit_web_view_get_user_content_manager(page_->web_view()), BRIDGE_SCRIPTS);
    // The engine's own permission prompts are refused, as TheEnginesOwnPermissionRequestsAreDenied
    // checks with geolocation.
    gtk::deny_permission_requests(page_->web_view());
  }

  PageHarness& page() { return *page_; }

  // Runs an async function body; its value, or "error: ..." when it could not run.
  std::string run(const std::string& body) {
    auto result = page_->call_async(body);
    // A script that threw or timed out turns into "error: " and the harness's text instead of
    // failing the test here.
    if (!result) return "error: " + result.error().text;
    auto value = json::parse(*result, nullptr, false);
    // JSON strings are unwrapped so tests compare plain text; other values stay as JSON text.
    return value.is_string() ? value.get<std::string>() : *result;
  }

  // The bridge call's value as JSON text, or its failure text.
  std::string invoke(const std::string& plugin, const std::string& command, const json& args = json::object()) {
    // Plugin and command are written as JSON literals so they are quoted as script strings. A
    // resolved call gives "ok " plus its JSON value; a rejection gives the error's text, e.g.
    // "Command window.title not allowed by ACL".
    return run("try { return 'ok ' + JSON.stringify(await window.__ORDAVO_BRIDGE__.invoke(" + json(plugin).dump() +
               ", " + json(command).dump() + ", " + args.dump() + ")); } catch (e) { return String(e); }");
  }

  int brought_forward = 0;
  int opener_ran = 0;
  int calls = 0;  // bridge requests the backend received

 private:
  // Chooses the page by the end of the URL; a URL that matches none of the suffixes gets
  // SERVICE_PAGE.
  static ProxiedReply serve(const ProxiedRequest& request) {
    ProxiedReply reply;
    if (request.url.ends_with("/framed"))
      reply.body = FRAMED_PAGE;
    else if (request.url.ends_with("/two-frames"))
      reply.body = TWO_FRAMES_PAGE;
    else if (request.url.ends_with("/inner"))
      reply.body = NOTIFYING_FRAME;
    else if (request.url.ends_with("/frame"))
      reply.body = FOREIGN_FRAME;
    else
      reply.body = SERVICE_PAGE;
    return reply;
  }

  std::string label_;
  config::CapabilityTable table_;
  bridge::BridgeDispatcher dispatcher_;
  gtk::LibnotifyNotifier notifier_;
  InterceptingProxy proxy_;
  std::unique_ptr<gtk::GtkBridge> bridge_;
  std::unique_ptr<PageHarness> page_;  // destroyed first: its context uses the bridge
};

// Makes a notification and resolves with the event it got first ("show" or "error").
const char* NOTIFY_SCRIPT = R"js(
  const state = await Notification.requestPermission();
  const outcome = await new Promise(resolve => {
    const n = new Notification("录取结果", { body: "请登录查看" });
    window.__note = n;
    n.onclick = () => { window.__clicked = (window.__clicked || 0) + 1; };
    n.onshow = () => resolve("show");
    n.onerror = () => resolve("error");
  });
  return state + " " + Notification.permission + " " + outcome;
)js";

class Bridge : public ::testing::Test {
 protected:
  // dunst cannot clear its history, so each test snapshots it before it starts and compares
  // against that later.
  void SetUp() override { before_ = notification_history(); }

  // The notifications shown since the test started, oldest first.
  std::vector<DesktopNote> shown_notifications() {
    std::vector<DesktopNote> out;
    for (const auto& [id, note] : notification_history()) {
      // Only ids absent from the snapshot count as shown by this test.
      if (!before_.count(id)) out.push_back(note);
    }
    return out;
  }

 private:
  std::map<long long, DesktopNote> before_;
};

TEST_F(Bridge, ServicePageOfMainShowsADesktopNotificationAndNothingElse) {
  BridgeRig rig("main");
  ASSERT_TRUE(rig.page().load("https://app.ordavo.com/new-web/home"));
  // The three words are the requestPermission result, Notification.permission afterwards, and the
  // first event the notification got.
  EXPECT_EQ(rig.run(NOTIFY_SCRIPT), "granted granted show");
  EXPECT_EQ(shown_notifications(), (std::vector<DesktopNote>{{"录取结果", "请登录查看"}}));
  EXPECT_EQ(rig.invoke("window", "title"), "Command window.title not allowed by ACL");
  EXPECT_EQ(rig.invoke("opener", "open_url", {{"url", "https://www.example.org/"}}),
            "Command opener.open_url not allowed by ACL");
  // An unknown command of a known plugin gives "not found" for the command, while an unknown
  // plugin gives a different text, as the next line shows.
  EXPECT_EQ(rig.invoke("app", "launch_missiles"), "Command app.launch_missiles not found");
  EXPECT_EQ(rig.invoke("shell", "execute"), "plugin shell not found");
  EXPECT_EQ(rig.opener_ran, 0);
}

TEST_F(Bridge, DemoHostMayNotifyToo) {
  BridgeRig rig("main");
  ASSERT_TRUE(rig.page().load("https://demo.ordavo.com/"));
  EXPECT_EQ(rig.run(NOTIFY_SCRIPT), "granted granted show");
}

TEST_F(Bridge, ClickOnTheNotificationBringsMainForwardAndFiresOnclick) {
  BridgeRig rig("main");
  ASSERT_TRUE(rig.page().load("https://app.ordavo.com/new-web/home"));
  ASSERT_EQ(rig.run(NOTIFY_SCRIPT), "granted granted show");
  // Asks the daemon to run the action of the notification just shown, which should fire onclick in
  // the page and bring the main window forward.
  testing::command_output("dunstctl action 0");
  ASSERT_TRUE(rig.page().wait_for_script("window.__clicked === 1", 10s));
  EXPECT_EQ(rig.brought_forward, 1);
}

TEST_F(Bridge, EventsOfAnEarlierPageNeverReachALaterOne) {
  BridgeRig rig("main");
  ASSERT_TRUE(rig.page().load("https://app.ordavo.com/first"));
  ASSERT_EQ(rig.run(NOTIFY_SCRIPT), "granted granted show");
  // A new document replaces the one that made the notification before the click arrives.
  ASSERT_TRUE(rig.page().load("https://app.ordavo.com/second"));
  ASSERT_TRUE(
      rig.page()
          .evaluate("window.__seen = []; window.__ORDAVO_BRIDGE__.on('notification', m => window.__seen.push(m)); true")
          .ok());
  testing::command_output("dunstctl action 0");
  // The click still brings the window forward; the paint wait gives any event time to reach the
  // new page before __seen is checked.
  ASSERT_TRUE(rig.page().wait_until([&] { return rig.brought_forward == 1; }, 10s));
  ASSERT_TRUE(rig.page().wait_for_paint().ok());
  // evaluate returns the JSON of the string that stringify produced, hence the extra quotes around
  // "[]".
  EXPECT_EQ(*rig.page().evaluate("JSON.stringify(window.__seen)"), "\"[]\"");
}

// The engine runs the shell's scripts in the top frame only: it hands an event on to a frame of
// its own origin, and never to a frame of another.
TEST_F(Bridge, EventsReachFramesOfTheTopPagesOriginOnly) {
  BridgeRig rig("main");
  ASSERT_TRUE(rig.page().load("https://app.ordavo.com/two-frames"));
  auto seen = [&](const std::string& message) {
    return "window.__messages.indexOf(" + json(message).dump() + ") >= 0";
  };
  // Both frames post "ready" once their listeners are installed, so asking them to notify earlier
  // could be missed.
  ASSERT_TRUE(rig.page().wait_for_script(seen("ready app.ordavo.com") + " && " + seen("ready demo.ordavo.com"), 10s));

  ASSERT_TRUE(rig.page().evaluate("frames[0].postMessage('notify', '*'); true").ok());
  ASSERT_TRUE(rig.page().wait_for_script(seen("shown app.ordavo.com"), 10s));
  testing::command_output("dunstctl action 0");
  EXPECT_TRUE(rig.page().wait_for_script(seen("clicked app.ordavo.com"), 10s));
  // Closing the first notification makes the next action target the demo frame's notification.
  testing::command_output("dunstctl close-all");

  ASSERT_TRUE(rig.page().evaluate("frames[1].postMessage('notify', '*'); true").ok());
  ASSERT_TRUE(rig.page().wait_for_script(seen("shown demo.ordavo.com"), 10s));
  testing::command_output("dunstctl action 0");
  // The demo frame's click still brings main forward (count 2), but its onclick must never fire,
  // which the filter below checks.
  ASSERT_TRUE(rig.page().wait_until([&] { return rig.brought_forward == 2; }, 10s));
  ASSERT_TRUE(rig.page().wait_for_paint().ok());
  auto clicked = rig.page().evaluate("window.__messages.filter(m => m.startsWith('clicked')).join(' | ')");
  ASSERT_TRUE(clicked.ok());
  EXPECT_EQ(json::parse(*clicked), "clicked app.ordavo.com");
  EXPECT_EQ(shown_notifications().size(), 2u);
}

TEST_F(Bridge, EmbeddedPageOfMainMayQueryTheWindow) {
  BridgeRig rig("main");
  ASSERT_TRUE(rig.page().load("ordavo-app://localhost/error.html"));
  EXPECT_EQ(rig.invoke("window", "title"), "ok \"title of main\"");
  ASSERT_TRUE(rig.page().wait_for_script("Notification.permission === 'granted'", 10s));
  // The ACL answer comes even though the rig registers no window.set_size handler.
  EXPECT_EQ(rig.invoke("window", "set_size", {{"width", 10}}), "Command window.set_size not allowed by ACL");
}

TEST_F(Bridge, SplashAndProgressWindowsCanCallNothing) {
  for (const char* label : {"splash", "update-progress"}) {
    SCOPED_TRACE(label);
    // A fresh rig per label, so every call is made with that window's label.
    BridgeRig rig(label);
    ASSERT_TRUE(rig.page().load("ordavo-app://localhost/index.html"));
    for (const auto& [plugin, command] :
         std::vector<std::pair<std::string, std::string>>{{"notification", "is_permission_granted"},
                                                          {"notification", "notify"},
                                                          {"window", "title"},
                                                          {"app", "name"}}) {
      EXPECT_EQ(rig.invoke(plugin, command), "Command " + plugin + "." + command + " not allowed by ACL");
    }
    // Refused notifications keep the permission at "default" and fire onerror.
    EXPECT_EQ(rig.run(NOTIFY_SCRIPT), "denied default error");
  }
  EXPECT_TRUE(shown_notifications().empty());
}

TEST_F(Bridge, FrameOfAnotherOriginInAServicePageCallsNothing) {
  BridgeRig rig("main");
  ASSERT_TRUE(rig.page().load("https://app.ordavo.com/framed"));
  ASSERT_TRUE(rig.page().wait_for_script("window.__frameResults !== null && window.__frameResults !== undefined", 10s));
  // The frame posted a JSON string, so the evaluated value is a JSON string holding JSON and is
  // parsed twice.
  auto results = json::parse(*json::parse(*rig.page().evaluate("window.__frameResults")).get_ptr<const std::string*>());
  EXPECT_EQ(results, json({"Command notification.is_permission_granted not allowed by ACL",
                           "Command notification.notify not allowed by ACL", "Command window.title not allowed by ACL",
                           "denied", "error"}));
  // The page around it still may.
  EXPECT_EQ(rig.invoke("notification", "is_permission_granted"), "ok true");
  EXPECT_TRUE(shown_notifications().empty());
}

TEST_F(Bridge, PagesOfOtherOriginsShowNoNotification) {
  // Near misses of the allowed origin: another top-level domain, plain http, the bare domain, and
  // a host that only starts with the service host.
  for (const char* url : {"https://app.ordavo.cn/new-web/home", "http://app.ordavo.com/new-web/home",
                          "https://ordavo.com/", "https://app.ordavo.com.evil.net/"}) {
    SCOPED_TRACE(url);
    BridgeRig rig("main");
    ASSERT_TRUE(rig.page().load(url));
    EXPECT_EQ(rig.run(NOTIFY_SCRIPT), "denied default error");
  }
  EXPECT_TRUE(shown_notifications().empty());
}

TEST_F(Bridge, ForgedOriginChangesNothing) {
  BridgeRig rig("main");
  ASSERT_TRUE(rig.page().load("https://evil.example.net/"));
  // The body's claims and an Origin header set by the script are both ignored.
  std::string answer = rig.run(R"js(
    const r = await fetch("ordavo-ipc://localhost/", {
      method: "POST", headers: { "Origin": "https://app.ordavo.com", "Content-Type": "text/plain" },
      body: JSON.stringify({ plugin: "notification", command: "notify", args: { id: 1, title: "forged" },
                             origin: "https://app.ordavo.com", window: "main", page: "x" })
    });
    return (await r.json()).error;
  )js");
  // The refusal is the same one the page's real origin gets, so neither the body's origin and
  // window fields nor the Origin header changed the decision.
  EXPECT_EQ(answer, "Command notification.notify not allowed by ACL");
  EXPECT_TRUE(shown_notifications().empty());
}

TEST_F(Bridge, CtrlClickOnAWebLinkOpensNothing) {
  BridgeRig rig("main");
  ASSERT_TRUE(rig.page().load("https://app.ordavo.com/new-web/home"));
  ASSERT_TRUE(rig.page().wait_for_paint().ok());
  // A point 20px inside the link's left edge at its vertical middle, in page coordinates.
  auto rect =
      json::parse(*rig.page().evaluate("(() => { const r = document.getElementById('web').getBoundingClientRect(); "
                                       "return [r.left + 20, r.top + r.height / 2]; })()"));
  // Snapshots so the checks below count only what the click caused.
  int calls_before = rig.calls;
  std::size_t navigations_before = rig.page().navigations().size();
  testing::command_output("xdotool mousemove --sync " + std::to_string(rect[0].get<int>()) + " " +
                          std::to_string(rect[1].get<int>()) + " keydown ctrl click 1 keyup ctrl");
  // The link-click script asked the opener, which no page may use.
  ASSERT_TRUE(rig.page().wait_until([&] { return rig.calls > calls_before; }, 10s));
  ASSERT_TRUE(rig.page().wait_for_paint().ok());
  EXPECT_EQ(rig.opener_ran, 0);
  // No navigation was asked of the engine and the page stayed where it was.
  EXPECT_EQ(rig.page().navigations().size(), navigations_before);
  EXPECT_EQ(rig.page().current_uri(), "https://app.ordavo.com/new-web/home");
}

TEST_F(Bridge, TheEnginesOwnPermissionRequestsAreDenied) {
  BridgeRig rig("main");
  ASSERT_TRUE(rig.page().load("https://app.ordavo.com/new-web/home"));
  EXPECT_EQ(rig.run(R"js(
    return await new Promise(resolve => navigator.geolocation.getCurrentPosition(
        () => resolve("granted"), e => resolve("denied " + e.code)));
  )js"),
            "denied 1");
}

}  // namespace
}  // namespace ordavo::test
