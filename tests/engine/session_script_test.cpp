// The main window's session script in the real engine, on pages of a loopback HTTP server under a
// *.localhost name: restore, the entry redirect, the snapshot throttle, links and pop-ups.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "lib/windows/init_script.h"
#include "support/engine/page_harness.h"
#include "support/http_test_server.h"

namespace ordavo::test {
namespace {

// This is the freshness limit the entry redirect is tested against: an activity time exactly this
// old still redirects, and one millisecond older does not.
constexpr long long FRESH_MS = 34200000;
// This is the value the prelude makes Date.now return, so activity times written by the script can
// be compared as exact strings.
constexpr long long NOW = 1800000000000;  // the pages' Date.now()

// Runs before the session script: fixes Date.now, keeps the 3-second snapshot timer for the test
// to call by hand, and leaves the /setup page without the script, so that the test can prepare
// storage there without a snapshot overwriting it when the page is left.
const std::string PRELUDE = R"js(
  Date.now = function () { return )js" +
                            std::to_string(NOW) + R"js(; };
  (function () {
    var realSetInterval = window.setInterval;
    window.setInterval = function (fn, ms) {
      if (ms === 3000) { window.__snapTimer = fn; return 0; }
      return realSetInterval.apply(window, arguments);
    };
  })();
)js";

// The prelude runs first so that Date.now and setInterval are already replaced when the session
// script reads them. The script itself is wrapped in a path check, so /setup runs only the
// prelude.
std::string document_start_script() {
  return PRELUDE + "if (location.pathname !== '/setup') {\n" + std::string(windows::INIT_SCRIPT) + "\n}\n";
}

// The clicks land on child elements and not on the anchors. The page's own listener cancels the
// click on framed-child, so that link's target must stay "side".
const char* LINKS_PAGE = R"html(<!DOCTYPE html><body>
  <a id="blank" href="/new-web/welcome/page" target="_blank"><span id="child">child of a link</span></a>
  <a id="framed" href="/elsewhere" target="side"><b id="framed-child">other target</b></a>
  <script>
    document.addEventListener("click", function (e) {
      if (e.target.id === "framed-child") e.preventDefault();
    });
  </script>
</body>)html";

// Each test gets its own server and harness, so request counts and history start empty.
class SessionScript : public ::testing::Test {
 protected:
  SessionScript() {
    for (const char* path : {"/setup", "/new-web/userlogin", "/new-web/welcome/page", "/other/userlogin-b", "/plain"}) {
      server.route(path, testing::HttpResponse::with_body(200, "<!DOCTYPE html><p>page</p>", "text/html"));
    }
    server.route("/links", testing::HttpResponse::with_body(200, LINKS_PAGE, "text/html"));
  }

  // The name under .localhost resolves to loopback, and the port comes from the running server.
  std::string origin() const { return "http://app.ordavo-test.localhost:" + std::to_string(server.port()); }

  // Storage of the origin as given; sessionStorage belongs to this view and so lasts across loads.
  void prepare(const nlohmann::json& local, const nlohmann::json& session = nlohmann::json::object()) {
    // Storage is written from /setup because the session script does not run there, so no snapshot
    // or restore touches it while it is prepared.
    ASSERT_TRUE(page.load(origin() + "/setup"));
    std::string script = "localStorage.clear(); sessionStorage.clear();";
    for (const auto& [k, v] : local.items()) {
      // dump turns both the key and the value into JavaScript literals. A value given as JSON
      // text, such as the mirror, is therefore stored as that text.
      script += "localStorage.setItem(" + nlohmann::json(k).dump() + ", " + v.dump() + ");";
    }
    for (const auto& [k, v] : session.items()) {
      script += "sessionStorage.setItem(" + nlohmann::json(k).dump() + ", " + v.dump() + ");";
    }
    // The trailing true gives the script a value to return, so that only a thrown error makes ok()
    // false.
    ASSERT_TRUE(page.evaluate(script + "true").ok());
  }

  std::string eval(const std::string& script) {
    auto result = page.evaluate(script);
    // A failed evaluation becomes an "error: ..." string, so the comparisons that follow fail with
    // the message instead of dereferencing an error.
    return result ? *result : "error: " + result.error().text;
  }

  // This counts requests the server received for the path. The redirect cases use it to show that
  // no request for the welcome page was made.
  std::size_t hits(const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path() == path;
    return n;
  }

  testing::HttpTestServer server;
  PageHarness page{{.document_start_script = document_start_script()}};
};

// The live value of a survives, b is restored, c (null in the mirror) stays absent, and the number
// 7 comes back as the string "7".
TEST_F(SessionScript, RestoresMissingEntriesWithoutOverwriting) {
  prepare({{"token", "t"}, {"__afSessionMirror", R"({"a":"mirror","b":"mirror","c":null,"n":7})"}}, {{"a", "live"}});
  ASSERT_TRUE(page.load(origin() + "/plain"));
  EXPECT_EQ(eval("sessionStorage.getItem('a')"), "\"live\"");
  EXPECT_EQ(eval("sessionStorage.getItem('b')"), "\"mirror\"");
  EXPECT_EQ(eval("sessionStorage.getItem('c')"), "null");
  EXPECT_EQ(eval("sessionStorage.getItem('n')"), "\"7\"");

  // Without the token nothing comes back.
  prepare({{"__afSessionMirror", R"({"a":"mirror"})"}});
  ASSERT_TRUE(page.load(origin() + "/plain"));
  EXPECT_EQ(eval("sessionStorage.length"), "0");
}

TEST_F(SessionScript, EntryRedirectCases) {
  const std::string logged_in = R"({"isLogin":"1","user":"u"})";
  struct {
    const char* name;
    nlohmann::json local;
    const char* path;
    bool redirects;
  } cases[] = {
      {"exactly FRESH_MS old",
       {{"token", "t"}, {"__afSessionMirror", logged_in}, {"__afLastActive", std::to_string(NOW - FRESH_MS)}},
       "/new-web/userlogin",
       true},
      {"one millisecond older",
       {{"token", "t"}, {"__afSessionMirror", logged_in}, {"__afLastActive", std::to_string(NOW - FRESH_MS - 1)}},
       "/new-web/userlogin",
       false},
      {"in the future",
       {{"token", "t"}, {"__afSessionMirror", logged_in}, {"__afLastActive", std::to_string(NOW + 3600000)}},
       "/new-web/userlogin",
       true},
      {"another userlogin path",
       {{"token", "t"}, {"__afSessionMirror", logged_in}, {"__afLastActive", std::to_string(NOW - 1000)}},
       "/other/userlogin-b",
       true},
      {"not a login page",
       {{"token", "t"}, {"__afSessionMirror", logged_in}, {"__afLastActive", std::to_string(NOW - 1000)}},
       "/plain",
       false},
      {"not a number",
       {{"token", "t"}, {"__afSessionMirror", logged_in}, {"__afLastActive", "yesterday"}},
       "/new-web/userlogin",
       false},
      {"isLogin the number 1",
       {{"token", "t"}, {"__afSessionMirror", R"({"isLogin":1})"}, {"__afLastActive", std::to_string(NOW - 1000)}},
       "/new-web/userlogin",
       false},
      {"no token",
       {{"__afSessionMirror", logged_in}, {"__afLastActive", std::to_string(NOW - 1000)}},
       "/new-web/userlogin",
       false},
      {"malformed mirror",
       {{"token", "t"}, {"__afSessionMirror", "{isLogin"}, {"__afLastActive", std::to_string(NOW - 1000)}},
       "/new-web/userlogin",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case rewrites storage from /setup, which is also the history entry that a replacing
    // redirect must leave behind.
    prepare(c.local);
    std::size_t welcomes = hits("/new-web/welcome/page");
    if (c.redirects) {
      (void)page.load(origin() + c.path);  // replaced while it loads
      // Both waits are needed: first the address must change, then the welcome page must finish
      // loading before history is read.
      ASSERT_TRUE(page.wait_until([&] { return page.current_uri() == origin() + "/new-web/welcome/page"; }, 10s));
      ASSERT_TRUE(page.wait_for_script("document.readyState === 'complete'", 10s));
      auto history = page.history();
      ASSERT_GE(history.size(), 2u);
      // If the login page were kept in history, the entry before the welcome page would be the
      // login path instead of /setup.
      EXPECT_EQ(history[history.size() - 2], origin() + "/setup") << "the login page is replaced, not kept";
    } else {
      ASSERT_TRUE(page.load(origin() + c.path));
      EXPECT_EQ(eval("location.pathname"), nlohmann::json(c.path).dump());
      EXPECT_EQ(hits("/new-web/welcome/page"), welcomes);
    }
  }
}

// The prelude captured the 3000 ms timer callback, so the test runs each snapshot by hand and can
// count calls exactly.
TEST_F(SessionScript, SnapshotThrottleAndActivityTime) {
  prepare({{"token", "t"}}, {{"isLogin", "1"}, {"a", "xy"}});
  ASSERT_TRUE(page.load(origin() + "/plain"));
  ASSERT_EQ(eval("typeof window.__snapTimer"), "\"function\"") << "snapshots every 3000 ms";
  // One snapshot call, as the timer would make it: the mirror it wrote (null: none) and the
  // activity time it wrote (null: none).
  struct Snap {
    nlohmann::json mirror;
    nlohmann::json active;
  };
  // Both keys are removed before each call, so whatever is present afterwards was written by that
  // call and not by an earlier one. The parse is non-throwing, so a malformed answer becomes "bad
  // answer" instead of an exception.
  auto snap = [&]() -> Snap {
    auto out = nlohmann::json::parse(
        eval("localStorage.removeItem('__afSessionMirror'); localStorage.removeItem('__afLastActive');"
             "window.__snapTimer();"
             "[localStorage.getItem('__afSessionMirror'), localStorage.getItem('__afLastActive')]"),
        nullptr, false);
    if (!out.is_array() || out.size() != 2) return {"bad answer", nullptr};
    // The mirror is stored as JSON text and is parsed here so it can be compared as an object.
    return {out[0].is_string() ? nlohmann::json::parse(out[0].get<std::string>()) : out[0], out[1]};
  };
  const nlohmann::json active = std::to_string(NOW);
  const nlohmann::json none = nullptr;
  Snap first = snap();
  EXPECT_EQ(first.mirror, (nlohmann::json{{"isLogin", "1"}, {"a", "xy"}})) << "the first call writes";
  EXPECT_EQ(first.active, active);
  // Calls 2 to 10 see the same total size and skip the mirror. The 11th call, checked below,
  // writes it again.
  for (int call = 2; call <= 10; ++call) {
    Snap s = snap();
    EXPECT_EQ(s.mirror, none) << "call " << call << " of an unchanged size";
    EXPECT_EQ(s.active, active) << "the activity time is written by every call";
  }
  EXPECT_EQ(snap().mirror, (nlohmann::json{{"isLogin", "1"}, {"a", "xy"}}))
      << "every tenth call after the first writes";

  // Changing xy to xyz changes the size by one, so the very next call writes the mirror.
  ASSERT_EQ(eval("sessionStorage.setItem('a', 'xyz'); true"), "true");
  EXPECT_EQ(snap().mirror, (nlohmann::json{{"isLogin", "1"}, {"a", "xyz"}})) << "a size change writes at the next call";
  // abc has the same length as xyz, so the size check sees no change and the mirror is not
  // written.
  ASSERT_EQ(eval("sessionStorage.setItem('a', 'abc'); true"), "true");
  EXPECT_EQ(snap().mirror, none) << "a change of the same size waits";

  // pagehide calls it too, under the same throttle.
  EXPECT_EQ(eval("sessionStorage.setItem('a', 'longer'); localStorage.removeItem('__afSessionMirror');"
                 "window.dispatchEvent(new Event('pagehide')); localStorage.getItem('__afSessionMirror') !== null"),
            "true");

  // Logged out: the activity time is no longer written, the mirror still is.
  ASSERT_EQ(eval("localStorage.removeItem('token'); sessionStorage.setItem('b', '1'); true"), "true");
  // With the token gone, the mirror is still written and now includes b, but the activity time is
  // not.
  Snap out = snap();
  EXPECT_EQ(out.mirror, (nlohmann::json{{"isLogin", "1"}, {"a", "longer"}, {"b", "1"}}));
  EXPECT_EQ(out.active, none);
}

TEST_F(SessionScript, LinksOfChildElementsAndPopUpsStayInTheWindow) {
  prepare({});
  ASSERT_TRUE(page.load(origin() + "/links"));
  // The script defines window.chrome with an empty runtime object.
  EXPECT_EQ(eval("JSON.stringify(window.chrome)"), "\"{\\\"runtime\\\":{}}\"");
  // None of these names may show up on window, so the script must keep its own state out of the
  // global scope.
  EXPECT_EQ(eval("['MIRROR', 'restore', 'snap', 'entryRedirect', 'tick', 'lastSnapshotSize', 'FRESH_MS']"
                 ".filter(function (n) { return n in window; }).length"),
            "0");

  ASSERT_EQ(eval("document.getElementById('framed-child').click(); document.getElementById('framed').target"),
            "\"side\"");
  // The count is taken before the click, so the wait below can tell that a new load has finished.
  int finished = page.finished_loads();
  // Clicking the span inside the _blank link changes the anchor's target to _self, so the page
  // opens in this view.
  ASSERT_EQ(eval("document.getElementById('child').click(); document.getElementById('blank').target"), "\"_self\"");
  ASSERT_TRUE(page.wait_until([&] { return page.finished_loads() > finished; }, 10s));
  EXPECT_EQ(page.current_uri(), origin() + "/new-web/welcome/page");
  EXPECT_FALSE(page.navigations().back().new_window);

  ASSERT_TRUE(page.load(origin() + "/links"));
  std::size_t before = page.navigations().size();
  // An open with no address, an empty address or null gives null and starts no navigation, so both
  // the navigation count and the path stay the same.
  EXPECT_EQ(eval("[window.open(), window.open(''), window.open(null)]"), "[null,null,null]");
  EXPECT_EQ(eval("location.pathname"), "\"/links\"");
  EXPECT_EQ(page.navigations().size(), before);
  // A relative address with a name and features still gives null, but it loads in this view,
  // resolved against /links.
  EXPECT_EQ(eval("window.open('plain', 'name', 'width=10')"), "null");
  ASSERT_TRUE(page.wait_until([&] { return page.current_uri() == origin() + "/plain"; }, 10s));
  EXPECT_FALSE(page.navigations().back().new_window);
}

}  // namespace
}  // namespace ordavo::test
