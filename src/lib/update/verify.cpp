/*
 * Verifies an archive in two stages. verify_update decodes the base64 key and signature and checks
 * the minisign signature over the archive bytes. Only then does check_signed_release read the
 * trusted comment's "version:" and "platform:" fields and compare them with the ExpectedRelease
 * built by expected_release.
 */
#include "lib/update/verify.h"

#include <algorithm>

#include "core/base64.h"
#include "core/minisign.h"
#include "core/utf8.h"
#include "lib/update/update_target.h"

namespace ordavo::update {
namespace {

// Backquotes each key and joins them with ", ": {"linux-x86_64-app", "linux-x86_64"} gives
// "`linux-x86_64-app`, `linux-x86_64`", for the platform mismatch message.
std::string joined(const std::vector<std::string>& keys) {
  std::string out;
  for (const auto& key : keys) out += (out.empty() ? "`" : ", `") + key + "`";
  return out;
}

}  // namespace

Result<ExpectedRelease> expected_release(std::string_view offered_version, std::string_view running_version) {
  auto running = SemVer::parse(running_version);
  // A running version that is not valid SemVer fails before the build target is consulted.
  if (!running) return running.error();
  auto target = build_update_target();
  if (!target) return target.error();
  return ExpectedRelease{std::string(offered_version), std::move(running).value(), target->platform_keys()};
}

std::optional<std::string> trusted_comment_field(std::string_view comment, std::string_view name) {
  while (true) {
    const std::size_t tab = comment.find('\t');
    const std::string_view field = comment.substr(0, tab);
    // A field matches only when the name is followed directly by ':'. With the name "version",
    // "version:1.2.0" gives "1.2.0" and "version:" gives "", while "versionx:1" or a bare
    // "version" does not match. The first matching field wins.
    if (field.size() > name.size() && field.starts_with(name) && field[name.size()] == ':') {
      return std::string(field.substr(name.size() + 1));
    }
    // The last field has no tab after it, so the search ends there; otherwise the field and its
    // tab are skipped.
    if (tab == std::string_view::npos) return std::nullopt;
    comment.remove_prefix(tab + 1);
  }
}

Result<void> check_signed_release(std::string_view trusted_comment, const ExpectedRelease& expected) {
  const auto version_text = trusted_comment_field(trusted_comment, "version");
  if (!version_text) return Error("The update signature does not name the release's version");
  auto signed_version = SemVer::parse(*version_text);
  auto offered = SemVer::parse(expected.version);
  // Both versions are compared parsed, not as text. If either fails to parse, that counts as a
  // mismatch.
  if (!signed_version || !offered || !(*signed_version == *offered)) {
    return Error("The update signature is for version " + *version_text + ", not for the offered " + expected.version);
  }
  // The comparison is strict: a signed version equal to the running one is refused, just as an
  // older one is.
  if (!(*signed_version > expected.running)) {
    return Error("The signed version " + *version_text + " is not newer than the running version " +
                 expected.running.to_string());
  }
  const auto platform = trusted_comment_field(trusted_comment, "platform");
  if (!platform) return Error("The update signature does not name the release's platform");
  // The signed platform must equal one of the keys exactly, for example "linux-x86_64-app" or
  // "linux-x86_64".
  if (std::find(expected.platform_keys.begin(), expected.platform_keys.end(), *platform) ==
      expected.platform_keys.end()) {
    return Error("The update signature is for platform `" + *platform + "`, not for this build (" +
                 joined(expected.platform_keys) + ")");
  }
  return success();
}

Result<void> verify_update(std::span<const std::uint8_t> archive, std::string_view signature, std::string_view pubkey,
                           const ExpectedRelease& expected) {
  auto key_text = base64_decode(pubkey);
  if (!key_text) return key_text.error();
  // The decoded key bytes must be valid UTF-8 before they are parsed as the text of a minisign key
  // file.
  if (!is_valid_utf8(*key_text)) return Error("Invalid encoding in minisign data");
  auto key = parse_minisign_public_key(*key_text);
  if (!key) return key.error();

  auto signature_text = base64_decode(signature);
  if (!signature_text) return signature_text.error();
  if (!is_valid_utf8(*signature_text)) {
    return Error(
        "The update signature could not be decoded as text; it must be the base64 string of the "
        "\".sig\" file that the release tool wrote.");
  }
  auto parsed = parse_minisign_signature(*signature_text);
  if (!parsed) return parsed.error();
  // A failed signature check is returned unchanged, and the comment is never read.
  if (auto verified = verify_minisign(*key, *parsed, archive); !verified) return verified;
  // Only now is the comment known to come from the key's holder.
  return check_signed_release(parsed->trusted_comment, expected);
}

}  // namespace ordavo::update
