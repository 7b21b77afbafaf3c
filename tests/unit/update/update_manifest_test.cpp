/*
 * Checks read_update_manifest, which turns a parsed JSON document into a manifest record or an
 * error with a reason. The first test reads both accepted shapes: a dynamic one, whose top-level
 * url and signature form a single archive, and a static one keyed by platforms, where archive
 * stays unset. The second drives a table of malformed documents through the reader. It matches
 * each error by prefix, so a message may carry trailing detail after the part the test fixes.
 */
#include "lib/update/update_manifest.h"

#include <gtest/gtest.h>

namespace ordavo::update {
namespace {

TEST(UpdateManifest, ReadsBothShapes) {
  // With no version key, the version comes from name with its leading v dropped, prerelease and
  // build parts kept; a null notes reads as absent and the unknown extra key is ignored.
  const auto dynamic = read_update_manifest(nlohmann::json::parse(
      R"({"name":"v2.1.0-rc.1+b5","notes":null,"url":"https://dl.example/a.tar.gz","signature":"s",
          "extra":{"anything":[1,2]}})"));
  ASSERT_TRUE(dynamic.ok()) << dynamic.error().text;
  EXPECT_EQ(dynamic->version.to_string(), "2.1.0-rc.1+b5");
  EXPECT_FALSE(dynamic->notes.has_value());
  EXPECT_FALSE(dynamic->platforms.has_value());
  ASSERT_TRUE(dynamic->archive.has_value());
  EXPECT_EQ(dynamic->archive->url.href(), "https://dl.example/a.tar.gz");

  // A static manifest: the top-level url is not even read.
  const auto fixed = read_update_manifest(nlohmann::json::parse(
      R"({"version":"2.1.0","name":"Ordavo","notes":"","pub_date":"2024-05-01T10:00:00+08:00",
          "url":"not a url","platforms":{"linux-x86_64-app":{"url":"https://dl.example/l","signature":"ls"}}})"));
  ASSERT_TRUE(fixed.ok()) << fixed.error().text;
  EXPECT_EQ(fixed->version.to_string(), "2.1.0");
  // An empty notes string stays present, unlike the null in the first manifest.
  EXPECT_EQ(fixed->notes, "");
  // The +08:00 offset of pub_date is kept as 480 minutes, 8 x 60.
  EXPECT_EQ(fixed->pub_date->offset_minutes, 480);
  // A platforms object gives the static shape, so archive stays unset even though a top-level url
  // is present.
  EXPECT_FALSE(fixed->archive.has_value());
  ASSERT_EQ(fixed->platforms->size(), 1u);
  EXPECT_EQ(fixed->platforms->at("linux-x86_64-app").signature, "ls");
}

TEST(UpdateManifest, RejectsWithAReason) {
  struct {
    const char* json;
    const char* error;
  } cases[] = {
      {R"([1,2])", "the updater response is not a JSON object"},
      {R"({"url":"https://a/","signature":"s"})", "the `version` field was not set on the updater response"},
      {R"({"version":1,"url":"https://a/","signature":"s"})", "invalid type for `version`: expected a string"},
      {R"({"version":"1.2","url":"https://a/","signature":"s"})", "invalid value for `version`: "},
      {R"({"version":" 1.2.3","url":"https://a/","signature":"s"})", "invalid value for `version`: "},
      {R"({"version":"1.2.3","notes":5,"url":"https://a/","signature":"s"})",
       "invalid type for `notes`: expected a string"},
      {R"({"version":"1.2.3","pub_date":"2024-05-01","url":"https://a/","signature":"s"})",
       "invalid value for `pub_date`: a time is required after the date (\"T\" then hh:mm:ss)"},
      {R"({"version":"1.2.3","pub_date":20240501,"url":"https://a/","signature":"s"})",
       "invalid type for `pub_date`: expected a string"},
      {R"({"version":"1.2.3","signature":"s"})", "the `url` field was not set on the updater response"},
      {R"({"version":"1.2.3","url":"https://a/"})", "the `signature` field was not set on the updater response"},
      {R"({"version":"1.2.3","url":"latest.tar.gz","signature":"s"})",
       "invalid value for `url`: relative URL without a base"},
      {R"({"version":"1.2.3","url":"https://a/","signature":["s"]})",
       "invalid type for `signature`: expected a string"},
      {R"({"version":"1.2.3","platforms":[]})", "invalid type for `platforms`: expected an object"},
      {R"({"version":"1.2.3","platforms":{"a":"https://a/"}})", "invalid type for `platforms.a`: expected an object"},
      {R"({"version":"1.2.3","platforms":{"a":{"url":"https://a/"}}})",
       "the `signature` field was not set on the updater response"},
      {R"({"version":"1.2.3","platforms":{"ok":{"url":"https://a/","signature":"s"},"bad":{"url":"x","signature":"s"}}})",
       "invalid value for `platforms.bad.url`: relative URL without a base"},
  };
  // The version cases end with whatever reason follows the fixed prefix: "1.2" has only two parts
  // and " 1.2.3" has a leading space. Nested errors name the full path, such as platforms.bad.url,
  // and one bad platform entry fails the whole manifest even beside a valid one. A platform entry
  // without a signature reports the same message as a top-level one.
  for (const auto& c : cases) {
    const auto manifest = read_update_manifest(nlohmann::json::parse(c.json));
    ASSERT_FALSE(manifest.ok()) << c.json;
    EXPECT_TRUE(manifest.error().text.starts_with(c.error)) << c.json << "\n  " << manifest.error().text;
  }
}

}  // namespace
}  // namespace ordavo::update
