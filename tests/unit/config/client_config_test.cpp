/*
 * Checks the values the shared client configuration returns: the package info derived from its
 * version string, the deep-link and updater settings, and the identity and packaging fields, all
 * read through client_config() with no setup.
 */
#include "config/client_config.h"

#include <gtest/gtest.h>

namespace ordavo::config {
namespace {

TEST(ClientConfig, PackageInfoCarriesTheParsedVersion) {
  const auto& c = client_config();
  auto info = c.package_info();
  ASSERT_TRUE(info);
  // The parsed version must print back to the raw version string, so any change to c.version has
  // to be matched by the component checks below.
  EXPECT_EQ(info->version.to_string(), c.version);
  EXPECT_EQ(info->version.major, 0u);
  EXPECT_EQ(info->version.minor, 2u);
  EXPECT_EQ(info->version.patch, 15u);
  EXPECT_TRUE(info->version.pre_release.empty());
  EXPECT_TRUE(info->version.build.empty());
  EXPECT_EQ(info->product_name, "Ordavo智能升学");
  EXPECT_EQ(info->package_name, "ordavo-desktop");
  EXPECT_EQ(info->description, "Ordavo 桌面客户端");
}

TEST(ClientConfig, FacilitySettingsOfDeepLinkAndUpdater) {
  const auto& s = client_config().facility_settings;
  EXPECT_EQ(s.deep_link.desktop_schemes, std::vector<std::string>{"ordavo"});
  EXPECT_TRUE(s.updater.dangerous_insecure_transport_protocol);
  EXPECT_EQ(s.updater.endpoints,
            std::vector<std::string>{"http://" + client_config().update_host + "/OrdavoAPP/latest.json"});
  EXPECT_EQ(s.updater.pubkey.size(), 152u);
}

TEST(ClientConfig, IdentityAndPackagingValues) {
  const auto& c = client_config();
  EXPECT_EQ(c.identifier, "com.ordavo.desktop");
  EXPECT_EQ(c.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                      "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_EQ(c.bridge_scripts.size(), 7u);
  EXPECT_EQ(c.service_domains.size(), 2u);
  EXPECT_TRUE(c.declared_windows.empty());
  EXPECT_FALSE(c.content_security_policy);
}

}  // namespace
}  // namespace ordavo::config
