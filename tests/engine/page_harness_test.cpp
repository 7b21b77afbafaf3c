// The harness itself, on what other tests rely on: document-start scripts in the top frame only,
// navigation decisions, script results and errors, and the intercepting proxy.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>

#include "support/engine/intercepting_proxy.h"
#include "support/engine/page_harness.h"

namespace ordavo::test {
namespace {

// A test scheme with two real pages, one page whose handler throws, and nullopt for any other
// address.
SchemeRegistration test_pages() {
  return {"harness-test", [](const std::string& uri) -> std::optional<SchemeReply> {
            std::string html;
            if (uri == "harness-test://localhost/top.html") {
              // The inline script copies window.early while the page is still parsing, so the test
              // can see whether the document-start script ran before it.
              html =
                  "<script>window.seenAtParse = window.early;</script><iframe src='frame.html'></iframe>"
                  "<a id='out' href='https://example.invalid/away'>away</a>";
            } else if (uri == "harness-test://localhost/frame.html") {
              html = "<p>frame</p>";
            } else if (uri == "harness-test://localhost/throw.html") {
              // Shows that an exception in a scheme handler reaches load as an error carrying its
              // message.
              throw std::runtime_error("no such page");
            } else {
              return std::nullopt;
            }
            return SchemeReply{200, "text/html", std::vector<std::uint8_t>(html.begin(), html.end())};
          }};
}

TEST(PageHarness, DocumentStartScriptRunsFirstAndInTheTopFrameOnly) {
  PageHarness page({.schemes = {test_pages()}, .document_start_script = "window.early = document.readyState;"});
  ASSERT_TRUE(page.load("harness-test://localhost/top.html"));
  EXPECT_EQ(*page.evaluate("window.seenAtParse"), "\"loading\"");
  // Waits for the frame to finish loading so that a script injected into it would have run before
  // the check below.
  ASSERT_TRUE(page.wait_for_script("document.querySelector('iframe').contentDocument.readyState === 'complete'", 5s));
  EXPECT_EQ(*page.evaluate("document.querySelector('iframe').contentWindow.early === undefined"), "true");
}

TEST(PageHarness, DecisionsScriptResultsAndErrors) {
  // Only harness-test addresses are allowed, so the https link clicked below is recorded as a
  // navigation but refused.
  PageHarness page({.schemes = {test_pages()}, .decide_navigation = [](const NavigationRequest& r) {
                      return r.uri.starts_with("harness-test:");
                    }});
  ASSERT_TRUE(page.load("harness-test://localhost/top.html"));
  ASSERT_TRUE(page.evaluate("document.getElementById('out').click(); true").ok());
  ASSERT_TRUE(page.wait_until([&] { return page.navigations().back().uri == "https://example.invalid/away"; }, 5s));
  EXPECT_EQ(page.navigations().back().type, "link-clicked");
  // The refused navigation leaves the page where it was.
  EXPECT_EQ(page.current_uri(), "harness-test://localhost/top.html");

  EXPECT_EQ(nlohmann::json::parse(*page.evaluate("({a: [1, 'x'], b: null})")),
            nlohmann::json::parse(R"({"a":[1,"x"],"b":null})"));
  // undefined has no JSON form and comes back as an empty string.
  EXPECT_EQ(*page.evaluate("undefined"), "");
  EXPECT_FALSE(page.evaluate("throw new Error('boom')").ok());
  // The named argument greeting is bound as a variable inside the async body.
  EXPECT_EQ(*page.call_async("await new Promise(r => setTimeout(r, 10)); return greeting + '!';", {{"greeting", "hi"}}),
            "\"hi!\"");
  // A script that never finishes times out, and the view stays usable.
  EXPECT_FALSE(page.call_async("await new Promise(() => {});", {}, 300ms).ok());
  EXPECT_EQ(*page.evaluate("1 + 1"), "2");

  auto thrown = page.load("harness-test://localhost/throw.html");
  ASSERT_FALSE(thrown.ok());
  EXPECT_NE(thrown.error().text.find("no such page"), std::string::npos) << thrown.error().text;
}

TEST(PageHarness, ProxyServesHttpAndHttpsOfAnyHost) {
  InterceptingProxy proxy([](const ProxiedRequest& r) {
    // Echoes the method and full URL in the title, so the test can see that https and http of any
    // host and port reach the proxy unchanged.
    return ProxiedReply{200, "text/html", "<title>" + r.method + " " + r.url + "</title>"};
  });
  ASSERT_FALSE(proxy.url().empty()) << proxy.error();
  PageHarness page({.http_proxy = proxy.url(), .ignore_tls_errors = true});
  ASSERT_TRUE(page.load("https://service.example.com/a/b?c=1"));
  EXPECT_EQ(*page.evaluate("document.title"), "\"GET https://service.example.com/a/b?c=1\"");
  ASSERT_TRUE(page.load("http://plain.example.com:8080/x"));
  EXPECT_EQ(*page.evaluate("document.title"), "\"GET http://plain.example.com:8080/x\"");
  EXPECT_GE(proxy.requests().size(), 2u);
}

}  // namespace
}  // namespace ordavo::test
