/*
 * Tests find_update, which goes through a list of update addresses in order, expands placeholders
 * in each one, fetches a JSON manifest and returns an AvailableUpdate, nothing, or an error. The
 * urls and query_for helpers build the address list and a query for a given running version.
 * Judging by the request targets, that query asks for darwin, aarch64 and bundle type app. A local
 * HTTP test server serves each case, and its request count shows how far the loop went. The cases
 * cover placeholder expansion, version encoding, the manifest size bound, which responses end the
 * search, version ordering, the choice of platform entry, redirects, insecure addresses and the
 * configured query.
 */
#include "lib/update/find_update.h"

#include <gtest/gtest.h>

#include "lib/update/update_limits.h"
#include "support/http_test_server.h"
#include "update_test_support.h"

namespace ordavo::update {
namespace {

using test::query_for;
using test::urls;
using testing::HttpResponse;
using testing::HttpTestServer;

const std::string kDynamic =
    R"({"version":"1.5.0","notes":"Fixes","pub_date":"2024-05-01T10:00:00Z",
        "url":"https://dl.example/app-1.5.0.tar.gz","signature":"c2ln","min_version":"1.0.0"})";

TEST(FindUpdate, ReplacesTheAddressVariablesInBothForms) {
  // Both routes answer 204, which find_update treats as success with nothing offered, so the test
  // only inspects the requests that were sent.
  HttpTestServer server;
  server.route("/check/darwin/aarch64/1.4.0", HttpResponse::with_body(204, ""));
  server.route("/q", HttpResponse::with_body(204, ""));

  // Braces in the path reach the request percent-encoded by the URL parser, those in the query
  // literally; both are replaced.
  ASSERT_TRUE(
      find_update(urls({server.url("/check/{{target}}/{{arch}}/{{current_version}}")}), query_for("1.4.0")).ok());
  // The running version holds a '+', which must reach the server as %2B.
  auto result = find_update(urls({server.url("/q?v={{current_version}}&t={{target}}-{{arch}}-{{bundle_type}}")}),
                            query_for("2.0.0+build.7"));
  ASSERT_TRUE(result.ok()) << result.error().text;
  EXPECT_FALSE(result->has_value());

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/check/darwin/aarch64/1.4.0");
  // The placeholders expand to the query's target, arch and bundle type, here darwin, aarch64 and
  // app.
  EXPECT_EQ(requests[1].target, "/q?v=2.0.0%2Bbuild.7&t=darwin-aarch64-app");
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
  EXPECT_EQ(requests[0].header("User-Agent"), "ordavo-updater/0.2.15");
}

TEST(FindUpdate, EncodesTheRunningVersionAndExpandsInOrder) {
  // Only '+' is escaped among the printable characters shown. Control bytes, 0x7f and bytes at or
  // above 0x80 become uppercase %XX, while '-', '.', letters, digits and the space stay as they
  // are.
  EXPECT_EQ(encode_version_for_address("2.0.0+build.7"), "2.0.0%2Bbuild.7");
  EXPECT_EQ(encode_version_for_address("1.0.0-rc.1"), "1.0.0-rc.1");
  EXPECT_EQ(encode_version_for_address(std::string("a\x01\x7f\xc3\xa9 b", 7)), "a%01%7F%C3%A9 b");
  const UpdateTarget target{"linux", "x86_64", "app"};
  // Placeholders are replaced both in their percent-encoded form and literally, and each
  // occurrence is replaced, so the doubled {{arch}} gives x86_64x86_64.
  EXPECT_EQ(expand_address("http://h/%7B%7Btarget%7D%7D/{{target}}/{{arch}}{{arch}}/{{bundle_type}}", "1.0.0", target),
            "http://h/linux/linux/x86_64x86_64/app");
  // Each replacement works on the text the ones before it left, in the fixed order.
  EXPECT_EQ(expand_address("http://h/{{current_version}}", "{{target}}", target), "http://h/linux");
  // target is replaced before arch, so an arch that reads "{{target}}" is left literal in the
  // result.
  EXPECT_EQ(expand_address("http://h/{{arch}}", "x", UpdateTarget{"linux", "{{target}}", "b"}), "http://h/{{target}}");
}

TEST(FindUpdate, AManifestAboveTheBoundIsRefused) {
  HttpTestServer server;
  HttpResponse endless;  // /dev/zero, chunk after chunk: never ends by itself
  endless.body_file = "/dev/zero";
  endless.framing = HttpResponse::Framing::chunked;
  server.route("/endless", endless);
  HttpResponse announced = HttpResponse::json(kDynamic);
  // The announced length alone exceeds the bound, so the response is refused even though its real
  // body is small.
  announced.headers = {{"Content-Type", "application/json"}, {"Content-Length", std::to_string(MAX_MANIFEST_SIZE + 1)}};
  server.route("/announced", announced);
  // A manifest padded with spaces to exactly MAX_MANIFEST_SIZE bytes is accepted, which makes the
  // bound inclusive.
  std::string exactly(MAX_MANIFEST_SIZE, ' ');
  exactly.replace(0, kDynamic.size(), kDynamic);
  server.route("/exactly", HttpResponse::json(exactly));

  for (const char* path : {"/endless", "/announced"}) {
    auto found = find_update(urls({server.url(path)}), query_for("1.4.0"));
    ASSERT_FALSE(found.ok()) << path;
    EXPECT_EQ(found.error().display(), MANIFEST_TOO_LARGE_ERROR) << path;
  }
  auto found = find_update(urls({server.url("/exactly")}), query_for("1.4.0"));
  ASSERT_TRUE(found.ok()) << found.error().display();
  EXPECT_TRUE(found->has_value());
}

// The table shows the loop's rules. A refused connection, a cut body, a 404 or a manifest that
// fails validation all move on to the next address. A valid manifest or a 204 ends the search, and
// so does a body that is not JSON, which ends it with an error. If no address delivers, the last
// connect, read or validation error is reported; if only non-2xx responses were seen, a generic
// message is reported.
TEST(FindUpdate, AddressLoop) {
  HttpTestServer server;
  server.route("/404", HttpResponse::with_body(404, "{\"version\":\"9.0.0\"}", "application/json"));
  server.route("/204", HttpResponse::with_body(204, ""));
  server.route("/dynamic", HttpResponse::json(kDynamic));
  server.route("/html", HttpResponse::with_body(200, "<html>busy</html>", "text/html"));
  server.route("/date-only", HttpResponse::json(R"({"version":"1.5.0","pub_date":"2024-05-01",
                                                    "url":"https://dl.example/a","signature":"s"})"));
  HttpResponse cut = HttpResponse::json(kDynamic);
  cut.close_after = 20;
  server.route("/cut", cut);
  // The requests column counts what the server received, so an address at this refused port adds
  // nothing to it.
  const std::string refused = "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port()) + "/";

  struct {
    const char* name;
    std::vector<std::string> addresses;
    const char* error_start;  // nullptr: success
    bool offered;
    std::size_t requests;
  } cases[] = {
      {"transport error, then 404: the transport error",
       {refused, server.url("/404")},
       "Failed to connect to 127.0.0.1 port",
       false,
       1},
      {"404, then a manifest", {server.url("/404"), server.url("/dynamic")}, nullptr, true, 2},
      {"transport error, then a manifest", {refused, server.url("/dynamic")}, nullptr, true, 1},
      {"cut mid-body, then 404: the read error",
       {server.url("/cut"), server.url("/404")},
       "transfer closed with",
       false,
       2},
      {"cut mid-body, then a manifest", {server.url("/cut"), server.url("/dynamic")}, nullptr, true, 2},
      {"204 stops", {server.url("/204"), server.url("/dynamic")}, nullptr, false, 1},
      {"not JSON ends the search",
       {server.url("/html"), server.url("/dynamic")},
       "error decoding response body: ",
       false,
       1},
      {"a bad manifest, then a good one", {server.url("/date-only"), server.url("/dynamic")}, nullptr, true, 2},
      {"a manifest stops the search", {server.url("/dynamic"), server.url("/date-only")}, nullptr, true, 1},
      {"only a bad manifest",
       {server.url("/date-only")},
       "invalid value for `pub_date`: a time is required after the date",
       false,
       1},
      {"a bad manifest, then a transport error",
       {server.url("/date-only"), refused},
       "Failed to connect to 127.0.0.1 port",
       false,
       1},
      {"no address delivers",
       {server.url("/404"), server.url("/missing")},
       "Could not fetch a valid release JSON from the remote",
       false,
       2},
  };
  for (const auto& c : cases) {
    // The server lives across every case, so each case checks only the requests it added.
    const std::size_t before = server.request_count();
    std::vector<Url> addresses;
    for (const auto& address : c.addresses) addresses.push_back(*Url::parse(address));
    const auto result = find_update(addresses, query_for("1.4.0"));
    if (c.error_start) {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_TRUE(result.error().text.starts_with(c.error_start)) << c.name << ": " << result.error().text;
    } else {
      ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().text;
      EXPECT_EQ(result->has_value(), c.offered) << c.name;
    }
    EXPECT_EQ(server.request_count() - before, c.requests) << c.name;
  }
}

TEST(FindUpdate, OffersOnlyNewerVersionsAndKeepsTheManifest) {
  HttpTestServer server;
  server.route("/dynamic", HttpResponse::json(kDynamic));
  struct {
    const char* running;
    bool offered;
  } cases[] = {{"1.4.9", true}, {"1.5.0-rc.1", true}, {"1.5.0", false}, {"1.5.1", false}, {"2.0.0", false}};
  for (const auto& c : cases) {
    const auto result = find_update(urls({server.url("/dynamic")}), query_for(c.running));
    ASSERT_TRUE(result.ok()) << c.running << ": " << result.error().text;
    EXPECT_EQ(result->has_value(), c.offered) << c.running;
  }

  const auto result = find_update(urls({server.url("/dynamic")}), query_for("1.4.9"));
  ASSERT_TRUE(result.ok() && result->has_value());
  const AvailableUpdate& update = **result;
  EXPECT_EQ(update.current_version, "1.4.9");
  EXPECT_EQ(update.version, "1.5.0");
  EXPECT_EQ(update.notes, "Fixes");
  ASSERT_TRUE(update.pub_date.has_value());
  EXPECT_EQ(update.pub_date->to_string(), "2024-05-01T10:00:00Z");
  EXPECT_EQ(update.download_url.href(), "https://dl.example/app-1.5.0.tar.gz");
  EXPECT_EQ(update.signature, "c2ln");
  // raw_manifest holds the whole parsed JSON, not just the fields copied into the update.
  EXPECT_EQ(update.raw_manifest, nlohmann::json::parse(kDynamic));
}

// Leading 'v's are stripped, even repeated ones, before versions are compared. When the rest of
// the version is equal, build metadata decides: any metadata beats none, build.2 beats build.1,
// and the numeric "1" ranks below the alphanumeric "a".
TEST(FindUpdate, VersionsAreComparedWithBuildMetadataAsTieBreak) {
  HttpTestServer server;
  struct {
    const char* offered;
    const char* running;
    const char* version;  // nullptr: nothing offered
  } cases[] = {
      {"v1.5.0", "1.4.9", "1.5.0"},
      {"vv1.5.0", "1.4.9", "1.5.0"},
      {"1.4.0+build.2", "1.4.0+build.1", "1.4.0+build.2"},
      {"1.4.0+build.1", "1.4.0", "1.4.0+build.1"},
      {"1.4.0", "1.4.0+build.1", nullptr},
      {"1.4.0+1", "1.4.0+a", nullptr},
  };
  for (const auto& c : cases) {
    // The manifest has no notes or pub_date, so both fields are optional.
    server.route(
        "/m", HttpResponse::json(
                  nlohmann::json{{"version", c.offered}, {"url", "https://dl.example/a"}, {"signature", "s"}}.dump()));
    const auto result = find_update(urls({server.url("/m")}), query_for(c.running));
    ASSERT_TRUE(result.ok()) << c.offered << ": " << result.error().text;
    ASSERT_EQ(result->has_value(), c.version != nullptr) << c.offered << " vs " << c.running;
    if (c.version) {
      EXPECT_EQ((*result)->version, c.version);
    }
  }
}

// The full key with the bundle type is tried before the short key without it. If neither key is
// present, the error lists both in that order.
TEST(FindUpdate, ChoosesThePlatformEntry) {
  HttpTestServer server;
  const auto entry = [](const char* name) {
    return nlohmann::json{{"url", std::string("https://dl.example/") + name}, {"signature", name}};
  };
  struct {
    const char* name;
    nlohmann::json platforms;
    const char* chosen;  // nullptr: fails naming both keys
  } cases[] = {
      {"full key first", {{"darwin-aarch64", entry("short")}, {"darwin-aarch64-app", entry("full")}}, "full"},
      {"short key", {{"darwin-aarch64", entry("short")}, {"linux-x86_64", entry("linux")}}, "short"},
      {"neither", {{"darwin-x86_64", entry("intel")}}, nullptr},
  };
  for (const auto& c : cases) {
    // The top-level url and signature of a static manifest play no part.
    server.route("/m", HttpResponse::json(nlohmann::json{
                           {"version", "2.0.0"}, {"url", "https://dl.example/top"}, {"platforms", c.platforms}}
                                              .dump()));
    const auto result = find_update(urls({server.url("/m")}), query_for("1.0.0"));
    if (!c.chosen) {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error().text,
                "None of the fallback platforms `[\"darwin-aarch64-app\", \"darwin-aarch64\"]` were "
                "found in the response `platforms` object");
      continue;
    }
    ASSERT_TRUE(result.ok() && result->has_value()) << c.name;
    EXPECT_EQ((*result)->signature, c.chosen) << c.name;
    EXPECT_EQ((*result)->download_url.href(), std::string("https://dl.example/") + c.chosen);
  }
}

TEST(FindUpdate, FollowsRedirects) {
  HttpTestServer server;
  // The chain uses a relative 301 followed by an absolute 307, and both must be followed to reach
  // the manifest.
  server.route("/old", HttpResponse::redirect("/moved", 301));
  server.route("/moved", HttpResponse::redirect(server.url("/dynamic"), 307));
  server.route("/dynamic", HttpResponse::json(kDynamic));
  const auto result = find_update(urls({server.url("/old")}), query_for("1.0.0"));
  ASSERT_TRUE(result.ok()) << result.error().text;
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ((*result)->version, "1.5.0");
}

TEST(FindUpdate, RefusesNoAddressesAndInsecureOnesUnlessAllowed) {
  // An empty address list fails before any request is made.
  EXPECT_EQ(find_update({}, query_for("1.0.0")).error().text, "Updater does not have any endpoints set.");

  HttpTestServer server;
  server.route("/dynamic", HttpResponse::json(kDynamic));
  auto strict = query_for("1.0.0");
  strict.allow_insecure_transport = false;
  // The first address is https, but the http one after it still fails the whole call. The request
  // count of zero shows that every address is checked before any of them is contacted.
  EXPECT_EQ(find_update(urls({"https://127.0.0.1:1/", server.url("/dynamic")}), strict).error().text,
            "The configured updater endpoint must use a secure protocol like `https`.");
  EXPECT_EQ(server.request_count(), 0u);
  // The default query from query_for allows insecure transport, which is what lets the other tests
  // use the plain http server.
  EXPECT_TRUE(find_update(urls({server.url("/dynamic")}), query_for("1.0.0")).ok());
}

TEST(FindUpdate, ThisBuildAsksForItsOwnPlatform) {
  // build_update_target and configured_update_query describe this build itself: linux, x86_64,
  // bundle app, running 0.2.15, with insecure transport allowed.
  const auto target = build_update_target();
  ASSERT_TRUE(target.ok()) << target.error().text;
  EXPECT_EQ(target->platform_keys(), (std::vector<std::string>{"linux-x86_64-app", "linux-x86_64"}));

  const auto query = configured_update_query();
  ASSERT_TRUE(query.ok()) << query.error().text;
  EXPECT_EQ(query->current_version.to_string(), "0.2.15");
  EXPECT_TRUE(query->allow_insecure_transport);

  HttpTestServer server;
  server.route("/OrdavoAPP/linux/x86_64/app/0.2.15/latest.json", HttpResponse::json(R"({"version":"0.3.0","platforms":{
                   "darwin-aarch64-app":{"url":"https://dl.example/mac","signature":"m"},
                   "linux-x86_64-app":{"url":"https://dl.example/linux","signature":"l"}}})"));
  const auto result =
      find_update(urls({server.url("/OrdavoAPP/{{target}}/{{arch}}/{{bundle_type}}/{{current_version}}/latest.json")}));
  ASSERT_TRUE(result.ok()) << result.error().text;
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ((*result)->current_version, "0.2.15");
  EXPECT_EQ((*result)->download_url.href(), "https://dl.example/linux");
}

}  // namespace
}  // namespace ordavo::update
