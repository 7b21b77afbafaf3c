// The release tool's output, taken through the updater's own verification and installation.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include "core/base64.h"
#include "lib/update/bundle.h"
#include "lib/update/install.h"
#include "lib/update/verify.h"
#include "support/minisign_tool.h"
#include "support/scratch_dir.h"

namespace ordavo::update {
namespace {

namespace fs = std::filesystem;
using test::shell_quote;

// Debian's interpreter where there is one: a version manager's shim on PATH costs seconds a run.
std::string tool() {
  // Falls back to whatever python3 is on PATH when the fixed path does not exist.
  std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  return python + " " + ORDAVO_RELEASE_TOOL;
}

class ReleaseTool : public ::testing::Test {
 protected:
  // Builds a release tree to publish and an installed bundle of the previous version for the
  // release tool's output to replace.
  void SetUp() override {
    ::umask(022);
    keys_ = test::make_minisign_keys(dir_.path(), "release");
    release_ = dir_ / "staging/Ordavo";
    test::write_file(release_ / "ordavo-desktop", "program 0.2.16");
    fs::permissions(release_ / "ordavo-desktop", fs::perms(0755));
    test::write_file(release_ / BUNDLE_MARKER_NAME, BUNDLE_MARKER_CONTENT);
    test::write_file(release_ / "lib/libordavo.so.1", "library");
    fs::create_symlink("libordavo.so.1", release_ / "lib/libordavo.so");
    test::write_file(dir_ / "installed/Ordavo/ordavo-desktop", "program 0.2.15");
    test::write_file(dir_ / "installed/Ordavo" / BUNDLE_MARKER_NAME, BUNDLE_MARKER_CONTENT);
  }

  // Runs the tool with fixed version, URL, key and notes plus the case's extra flags, discards its
  // standard output and returns the parsed latest.json it wrote.
  nlohmann::json run_tool(const std::string& extra) {
    std::string command = tool() + " --install-dir " + shell_quote(release_) +
                          " --version v0.2.16 --url https://updates.test/ordavo/" + " --secret-key " +
                          shell_quote(keys_.secret_key) + " --out-dir " + shell_quote(dir_ / "out") +
                          " --notes '修复若干问题' " + extra + " >/dev/null";
    EXPECT_EQ(test::run_shell(command), 0) << command;
    return nlohmann::json::parse(test::read_file(dir_ / "out/latest.json"));
  }

  // bytes_ is a member because the span handed to verify_update points into it, and
  // verify_and_install reuses the same bytes for installing.
  Result<void> verify(const std::string& archive_name, const std::string& signature) {
    bytes_ = test::read_file(dir_ / "out" / archive_name);
    std::span<const std::uint8_t> archive(reinterpret_cast<const std::uint8_t*>(bytes_.data()), bytes_.size());
    // The public key file's content is base64-encoded before being passed; the expected release is
    // version 0.2.16 above running 0.2.15.
    return verify_update(archive, signature, base64_encode(test::read_file(keys_.public_key)),
                         *expected_release("0.2.16", "0.2.15"));
  }

  // Verifies the archive against the signature text the manifest carries, then installs it.
  void verify_and_install(const std::string& url, const std::string& signature) {
    const std::string archive_name = "Ordavo-0.2.16-linux-x86_64-app.tar.gz";
    // The archive URL is the --url prefix plus a name built from the program, the version without
    // its leading v and the platform.
    EXPECT_EQ(url, "https://updates.test/ordavo/" + archive_name);
    auto verified = verify(archive_name, signature);
    ASSERT_TRUE(verified.ok()) << verified.error().display();
    std::span<const std::uint8_t> archive(reinterpret_cast<const std::uint8_t*>(bytes_.data()), bytes_.size());
    auto installed = install_update(archive, dir_ / "installed/Ordavo/ordavo-desktop", {});
    ASSERT_TRUE(installed.ok()) << installed.error().display();
    // After installing, the installed bundle must describe exactly like the release tree that was
    // published.
    EXPECT_EQ(test::describe_tree(dir_ / "installed/Ordavo"), test::describe_tree(release_));
  }

  std::string bytes_;

  test::ScratchDir dir_;
  test::MinisignKeys keys_;
  fs::path release_;
};

TEST_F(ReleaseTool, StaticManifestCarriesAnArchiveTheUpdaterAcceptsAndInstalls) {
  auto manifest = run_tool("--pub-date 2026-12-01T08:00:00Z --min-version 0.2.10");
  // The leading v of --version is dropped in the manifest.
  EXPECT_EQ(manifest["version"], "0.2.16");
  EXPECT_EQ(manifest["notes"], "修复若干问题");
  EXPECT_EQ(manifest["pub_date"], "2026-12-01T08:00:00Z");
  EXPECT_EQ(manifest["min_version"], "0.2.10");
  // The static form keeps URL and signature per platform, with a single entry for this build.
  EXPECT_FALSE(manifest.contains("url"));
  ASSERT_EQ(manifest["platforms"].size(), 1u);
  const auto& entry = manifest["platforms"]["linux-x86_64-app"];
  verify_and_install(entry["url"], entry["signature"]);
}

TEST_F(ReleaseTool, DynamicManifestCarriesUrlAndSignatureAtTheTop) {
  auto manifest = run_tool("--form dynamic");
  EXPECT_FALSE(manifest.contains("platforms"));
  // Without --pub-date the tool writes a date in UTC, ending with Z.
  EXPECT_TRUE(manifest["pub_date"].get<std::string>().ends_with("Z"));
  verify_and_install(manifest["url"], manifest["signature"]);
}

// The signature names its platform, and verify_update refuses one made for another platform even
// though the key and archive are valid.
TEST_F(ReleaseTool, AnotherPlatformsReleaseIsRefusedByThisBuild) {
  auto manifest = run_tool("--platform darwin-aarch64-app");
  const auto& entry = manifest["platforms"]["darwin-aarch64-app"];
  auto verified = verify("Ordavo-0.2.16-darwin-aarch64-app.tar.gz", entry["signature"]);
  ASSERT_FALSE(verified.ok());
  EXPECT_TRUE(verified.error().display().starts_with(
      "The update signature is for platform `darwin-aarch64-app`, not for this build"))
      << verified.error().display();
}

// A two-part version makes the tool exit with an error before it creates the output directory.
TEST_F(ReleaseTool, RefusesAVersionThatTheUpdaterCouldNotRead) {
  std::string command = tool() + " --install-dir " + shell_quote(release_) +
                        " --version 0.2 --url https://x/ --secret-key " + shell_quote(keys_.secret_key) +
                        " --out-dir " + shell_quote(dir_ / "out") + " 2>/dev/null";
  EXPECT_NE(test::run_shell(command), 0);
  EXPECT_FALSE(fs::exists(dir_ / "out"));
}

}  // namespace
}  // namespace ordavo::update
