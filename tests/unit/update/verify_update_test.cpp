/*
 * Tests verify_update and check_signed_release against signatures made by the real minisign tool.
 * A suite-wide setup creates two key pairs in one scratch directory, writes a single archive and
 * signs it four ways, and every test reuses these files. verify_update takes the archive bytes, a
 * base64 signature file, the base64 public key and an ExpectedRelease. The tests check that it
 * accepts both signing algorithms, rejects any change to the archive, signature or trusted
 * comment, and gives exact decoding errors. They also check that it refuses a genuine older
 * release offered as newer, then test the trusted-comment rules alone and the form of the build's
 * key.
 */
#include "lib/update/verify.h"

#include <gtest/gtest.h>

#include "config/build_settings.h"
#include "core/base64.h"
#include "core/minisign.h"
#include "lib/update/update_target.h"
#include "support/minisign_tool.h"
#include "support/scratch_dir.h"

namespace ordavo::update {
namespace {

using test::ScratchDir;

// Views the string's bytes in place, so the span is usable only while the string lives.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// One archive signed by the real minisign tool with the release key (pre-hashed and legacy) and
// with a second key.
class VerifyUpdate : public ::testing::Test {
 protected:
  // Runs once for the whole suite; the scratch directory is held through a static pointer so it
  // outlives each test until TearDownTestSuite deletes it.
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    auto release = test::make_minisign_keys(dir_->path(), "release");
    auto other = test::make_minisign_keys(dir_->path(), "other");
    // The explicit length 11 takes the whole literal prefix; 4096 filler bytes follow, so index
    // 2000, flipped below, lies in the filler.
    archive_ = std::string("\x1f\x8b archive ", 11) + std::string(4096, 'x');
    test::write_file(*dir_ / "update.tar.gz", archive_);
    pubkey_ = base64_encode(test::read_file(release.public_key));
    // false and true select the pre-hashed and legacy algorithms; downgrade_ is a real release-key
    // signature naming 1.0.0, and other_key_ is made with the second key.
    prehashed_ = test::minisign_sign(release, *dir_ / "update.tar.gz", false, comment("2.0.0"));
    legacy_ = test::minisign_sign(release, *dir_ / "update.tar.gz", true, comment("2.0.0"));
    downgrade_ = test::minisign_sign(release, *dir_ / "update.tar.gz", false, comment("1.0.0"));
    other_key_ = test::minisign_sign(other, *dir_ / "update.tar.gz", false, comment("2.0.0"));
  }
  static void TearDownTestSuite() { delete dir_; }

  // What the release tool signs: this build's platform key and the version.
  static std::string comment(const std::string& version) {
    // Fields are tab-separated key:value pairs; the SignedRelease cases below show that version
    // and platform are required and that other fields such as timestamp and file are allowed
    // alongside.
    return "timestamp:1765000000\tfile:update.tar.gz\tversion:" + version + "\tplatform:" + platform_key();
  }
  // Index 0 is this build's first platform key; the SignedRelease cases show that index 1 is a
  // second key that is also accepted.
  static std::string platform_key() { return build_update_target()->platform_keys()[0]; }
  static ExpectedRelease offered(const std::string& version, const std::string& running = "1.9.9") {
    // Callers pass only versions that expected_release accepts, since its result is dereferenced
    // directly.
    return *expected_release(version, running);
  }

  static Result<void> verify(const std::string& archive, const std::string& signature_text,
                             const ExpectedRelease& expected = offered("2.0.0")) {
    // The signature file text is base64 encoded, as it arrives in a manifest; by default the
    // expectation is 2.0.0 offered over a running 1.9.9.
    return verify_update(bytes_of(archive), base64_encode(signature_text), pubkey_, expected);
  }

  static inline ScratchDir* dir_ = nullptr;
  static inline std::string archive_, pubkey_, prehashed_, legacy_, downgrade_, other_key_;
};

TEST_F(VerifyUpdate, AcceptsSignaturesOfTheMinisignToolInBothAlgorithms) {
  auto prehashed = verify(archive_, prehashed_);
  EXPECT_TRUE(prehashed.ok()) << prehashed.error().display();
  auto legacy = verify(archive_, legacy_);
  EXPECT_TRUE(legacy.ok()) << legacy.error().display();
}

// Toggles the lowest bit of one byte in a copy of the string.
std::string flip_bit(std::string s, std::size_t index) {
  s[index] = static_cast<char>(s[index] ^ 0x01);
  return s;
}

// The signature line's bytes with one bit of the Ed25519 signature flipped, encoded again.
std::string flip_signature_bit(const std::string& signature_text) {
  std::size_t start = signature_text.find('\n') + 1;
  std::size_t end = signature_text.find('\n', start);
  std::string bytes = *base64_decode(signature_text.substr(start, end - start));
  // Byte 40 lies past the 2-byte algorithm and 8-byte key id of the minisign blob, so the key id
  // still matches and the failure comes from the signature check itself.
  bytes = flip_bit(bytes, 40);
  return signature_text.substr(0, start) + base64_encode(bytes) + signature_text.substr(end);
}

std::string with_trusted_comment(const std::string& signature_text, const std::string& comment) {
  // The search starts after the first newline so the untrusted comment line cannot match; the
  // replacement runs to the end of the trusted comment's line, keeping the global signature line
  // after it.
  std::size_t start = signature_text.find("trusted comment: ", signature_text.find('\n'));
  std::size_t end = signature_text.find('\n', start);
  return signature_text.substr(0, start) + "trusted comment: " + comment + signature_text.substr(end);
}

TEST_F(VerifyUpdate, RejectsEveryTamperedPart) {
  struct {
    const char* what;
    std::string archive;
    std::string signature;
    const char* error;
  } cases[] = {
      {"another key", archive_, other_key_, "The signature was created with a different key than the one provided"},
      {"archive bit", flip_bit(archive_, 2000), prehashed_, "The signature verification failed"},
      {"archive bit, legacy", flip_bit(archive_, 0), legacy_, "The signature verification failed"},
      {"archive truncated", archive_.substr(0, archive_.size() - 1), prehashed_, "The signature verification failed"},
      {"signature bit", archive_, flip_signature_bit(prehashed_), "The signature verification failed"},
      {"trusted comment", archive_, with_trusted_comment(prehashed_, "timestamp:1765000001"),
       "The signature verification failed"},
      {"trusted comment, legacy", archive_, with_trusted_comment(legacy_, "legacY"),
       "The signature verification failed"},
      {"untrusted line", archive_, "x" + prehashed_, "Invalid encoding in minisign data"},
      // A trusted comment rewritten to name the offered version is no longer the signed one.
      {"downgrade relabelled", archive_, with_trusted_comment(downgrade_, comment("2.0.0")),
       "The signature verification failed"},
  };
  // A different key is caught by the key id in the signature, and a character before the first
  // line breaks the file's format; every other change to a signed part, including the trusted
  // comment covered by the global signature, gives the same generic failure.
  for (const auto& c : cases) {
    auto result = verify(c.archive, c.signature);
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(result.error().display(), c.error) << c.what;
  }
}

TEST_F(VerifyUpdate, TheUntrustedCommentIsNotSigned) {
  // The first line, up to its newline, is swapped while every later line is kept, and verification
  // still passes.
  std::string signature = "untrusted comment: anything at all" + prehashed_.substr(prehashed_.find('\n'));
  EXPECT_TRUE(verify(archive_, signature).ok());
}

TEST_F(VerifyUpdate, ReportsBase64AndTextErrorsOfTheSignatureAndTheKey) {
  std::string good = base64_encode(prehashed_);
  struct {
    std::string signature;
    std::string pubkey;
    const char* error;
  } cases[] = {
      {good.substr(0, 10) + "*" + good.substr(11), pubkey_, "Invalid symbol 42, offset 10."},
      {good.substr(0, 4) + "QUJDR", pubkey_, "Invalid input length: 9"},
      {"QUJDRA", pubkey_, "Invalid padding"},
      {"QR==", pubkey_, "Invalid last symbol 82, offset 1."},
      {base64_encode("untrusted comment: \xff\xfe\n"), pubkey_,
       "The update signature could not be decoded as text; it must be the base64 string of the "
       "\".sig\" file that the release tool wrote."},
      {good, pubkey_ + "=", "Invalid padding"},
      {good, base64_encode("\xff"), "Invalid encoding in minisign data"},
      {good, base64_encode("untrusted comment: key\n"), "Invalid encoding in minisign data"},
  };
  // Offset 10 is where the asterisk, symbol 42, was placed. Four characters plus "QUJDR" make 9, a
  // length that leaves remainder 1 when divided by 4, which no base64 text can have. "QUJDRA" has
  // 6 characters and lacks its padding. In "QR==", symbol 82 carries low bits that a one-byte
  // result must leave zero. A decoded file that is not valid text gets its own message saying what
  // the signature must be.
  for (const auto& c : cases) {
    auto result = verify_update(bytes_of(archive_), c.signature, c.pubkey, offered("2.0.0"));
    ASSERT_FALSE(result.ok()) << c.signature;
    EXPECT_EQ(result.error().display(), c.error) << c.signature;
  }
}

TEST_F(VerifyUpdate, AGenuineOlderReleaseOfferedAsNewerIsRefusedAfterItsSignatureHolds) {
  // The signature itself is genuine, so the refusal comes from the version check on its trusted
  // comment, naming both versions.
  auto result = verify(archive_, downgrade_, offered("2.0.0"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().display(), "The update signature is for version 1.0.0, not for the offered 2.0.0");
  // The same release is accepted for what it is, were it newer than the running one.
  EXPECT_TRUE(verify(archive_, downgrade_, offered("1.0.0", "0.9.0")).ok());
}

TEST(SignedRelease, TheTrustedCommentMustNameTheOfferedVersionAboveTheRunningOneAndThisPlatform) {
  const std::string key = build_update_target()->platform_keys()[0];
  const std::string short_key = build_update_target()->platform_keys()[1];
  const std::string keys = "`" + key + "`, `" + short_key + "`";
  struct {
    std::string comment;
    const char* offered;
    const char* running;
    std::string error;
  } cases[] = {
      {"timestamp:1\tfile:a.tar.gz\tversion:2.0.0\tplatform:" + key, "2.0.0", "1.9.9", ""},
      {"version:2.0.0\tplatform:" + short_key, "2.0.0", "1.9.9", ""},
      {"platform:" + key + "\tversion:2.0.0+build.7", "2.0.0+build.7", "2.0.0", ""},
      {"file:a.tar.gz\tplatform:" + key, "2.0.0", "1.9.9", "The update signature does not name the release's version"},
      {"version:2.0.0", "2.0.0", "1.9.9", "The update signature does not name the release's platform"},
      {"version:1.0.0\tplatform:" + key, "2.0.0", "1.9.9",
       "The update signature is for version 1.0.0, not for the offered 2.0.0"},
      {"version:2.0.0-rc.1\tplatform:" + key, "2.0.0", "1.9.9",
       "The update signature is for version 2.0.0-rc.1, not for the offered 2.0.0"},
      {"version:2.0.0\tplatform:" + key, "2.0.0", "2.0.0",
       "The signed version 2.0.0 is not newer than the running version 2.0.0"},
      {"version:1.0.0\tplatform:" + key, "1.0.0", "1.9.9",
       "The signed version 1.0.0 is not newer than the running version 1.9.9"},
      {"version:2.0.0\tplatform:darwin-aarch64-app", "2.0.0", "1.9.9",
       "The update signature is for platform `darwin-aarch64-app`, not for this build (" + keys + ")"},
      {"version:2.0.0\tplatform:" + key + "x", "2.0.0", "1.9.9",
       "The update signature is for platform `" + key + "x`, not for this build (" + keys + ")"},
      {"xversion:2.0.0\tplatform:" + key, "2.0.0", "1.9.9", "The update signature does not name the release's version"},
  };
  // The platform must equal one of this build's two keys exactly: another platform or a trailing x
  // fails, and the message lists both keys. Field order is free, 2.0.0+build.7 is accepted over a
  // running 2.0.0, 2.0.0-rc.1 is not 2.0.0, an equal version is not newer, and field names must
  // match whole, so xversion is not version.
  for (const auto& c : cases) {
    auto result = check_signed_release(c.comment, *expected_release(c.offered, c.running));
    // Success is compared as an empty message so that one EXPECT_EQ covers both outcomes.
    EXPECT_EQ(result.ok() ? "" : result.error().display(), c.error) << c.comment;
  }
}

TEST(UpdateSigningKey, TheBuildsKeyHasTheConfiguredForm) {
  std::string pubkey = config::build::UPDATE_PUBKEY;
  EXPECT_EQ(pubkey.size(), 152u);
  // The key compiled into the build must decode from base64 and then parse as a minisign public
  // key; its encoded length is pinned as well.
  auto text = base64_decode(pubkey);
  ASSERT_TRUE(text.ok()) << text.error().display();
  auto key = parse_minisign_public_key(*text);
  EXPECT_TRUE(key.ok()) << (key ? "" : key.error().display());
}

}  // namespace
}  // namespace ordavo::update
