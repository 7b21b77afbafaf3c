/*
 * Tests configured_endpoints, which parses the updater's endpoint strings into URLs and applies
 * the transport rule. The first test pins the shipped record: one plain http endpoint, accepted
 * because that record allows insecure transport, and a non-empty key. The second tables the rule.
 * With insecure transport off, any endpoint that is not https fails the whole list, even after a
 * good one; with it on, http and ftp pass. An empty list is accepted, and a relative URL fails
 * either way.
 */
#include "lib/update/updater_settings.h"

#include <gtest/gtest.h>

#include "config/client_config.h"

namespace ordavo::update {
namespace {

TEST(UpdaterSettings, TheShippedRecordAllowsItsPlainHttpEndpoint) {
  const auto& settings = config::client_config().facility_settings.updater;
  const auto endpoints = configured_endpoints(settings);
  ASSERT_TRUE(endpoints.ok()) << endpoints.error().text;
  ASSERT_EQ(endpoints->size(), 1u);
  EXPECT_EQ((*endpoints)[0].scheme(), "http");
  EXPECT_EQ((*endpoints)[0].pathname(), "/OrdavoAPP/latest.json");
  EXPECT_TRUE(settings.dangerous_insecure_transport_protocol);
  EXPECT_FALSE(settings.pubkey.empty());
}

TEST(UpdaterSettings, SchemeRuleOverEveryEndpoint) {
  struct {
    bool insecure_allowed;
    std::vector<std::string> endpoints;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {false, {"https://u.example/{{target}}/latest.json"}, nullptr},
      {false, {"http://u.example/latest.json"}, INSECURE_ENDPOINT_ERROR},
      {false, {"https://a/", "ftp://b/"}, INSECURE_ENDPOINT_ERROR},
      {true, {"http://a/", "ftp://b/"}, nullptr},
      {false, {}, nullptr},
      {true, {"latest.json"}, "relative URL without a base"},
  };
  for (const auto& c : cases) {
    const std::string label = c.endpoints.empty() ? "(none)" : c.endpoints.front();
    const auto endpoints = configured_endpoints({c.insecure_allowed, c.endpoints, "k"});
    if (!c.error) {
      ASSERT_TRUE(endpoints.ok()) << label << ": " << endpoints.error().text;
      EXPECT_EQ(endpoints->size(), c.endpoints.size()) << label;
    } else {
      ASSERT_FALSE(endpoints.ok()) << label;
      EXPECT_EQ(endpoints.error().text, c.error) << label;
    }
  }
}

}  // namespace
}  // namespace ordavo::update
