#include "lib/update/updater_settings.h"

#include <gtest/gtest.h>

namespace ordavo::update {
namespace {

TEST(UpdaterSettings, TheShippedRecordAllowsItsPlainHttpEndpoint) {
  const auto settings = configured_updater_settings();
  ASSERT_TRUE(settings.ok()) << settings.error().text;
  ASSERT_EQ(settings->endpoints.size(), 1u);
  EXPECT_EQ(settings->endpoints[0].scheme(), "http");
  EXPECT_EQ(settings->endpoints[0].pathname(), "/OrdavoAPP/latest.json");
  EXPECT_TRUE(settings->dangerous_insecure_transport_protocol);
  EXPECT_FALSE(settings->pubkey.empty());
}

TEST(UpdaterSettings, SchemeRuleAndShape) {
  struct {
    const char* json;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {R"({"pubkey":"k","endpoints":["https://u.example/{{target}}/latest.json"]})", nullptr},
      {R"({"pubkey":"k","endpoints":["http://u.example/latest.json"]})",
       "The configured updater endpoint must use a secure protocol like `https`."},
      {R"({"pubkey":"k","dangerousInsecureTransportProtocol":false,"endpoints":["https://a/","ftp://b/"]})",
       "The configured updater endpoint must use a secure protocol like `https`."},
      {R"({"pubkey":"k","dangerousInsecureTransportProtocol":true,"endpoints":["http://a/","ftp://b/"]})", nullptr},
      {R"({"pubkey":"k"})", nullptr},
      {R"({"pubkey":"k","endpoints":["latest.json"]})", "relative URL without a base"},
      {R"({"pubkey":"k","endpoints":"https://a/"})", "invalid updater settings: `endpoints` must be an array"},
      {R"({"endpoints":[]})", "invalid updater settings: `pubkey` must be a string"},
      {R"({"pubkey":"k","dangerousInsecureTransportProtocol":"yes"})",
       "invalid updater settings: `dangerousInsecureTransportProtocol` must be a boolean"},
  };
  for (const auto& c : cases) {
    const auto settings = read_updater_settings(nlohmann::json::parse(c.json));
    if (!c.error) {
      EXPECT_TRUE(settings.ok()) << c.json << ": " << settings.error().text;
    } else {
      ASSERT_FALSE(settings.ok()) << c.json;
      EXPECT_EQ(settings.error().text, c.error) << c.json;
    }
  }
}

}  // namespace
}  // namespace ordavo::update
