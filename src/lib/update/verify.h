#pragma once
// Verification of a downloaded update archive against its minisign signature, and of the release
// its signed (trusted) comment names.
//
// The manifest travels over plain HTTP, so what it says is not trusted: its version and its choice
// of archive are believed only where the signature confirms them. The release tool signs
// "version:<version>" and "platform:<platform key>" into the trusted comment; an archive is taken
// only when that version is the one offered and above the running one, and the platform is this
// build's. Without this, a genuine old release offered as a new version (a downgrade) or another
// platform's archive would pass.
// May be called from any thread; it blocks for the time of one pass over the archive.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/semver.h"

namespace ordavo::update {

// What the signed comment must name.
struct ExpectedRelease {
  std::string version;                     // the offered version, as the manifest gave it
  SemVer running;                          // the signed version must order strictly above it
  std::vector<std::string> platform_keys;  // the signed platform must be one of them
};

// The release a running program of `running_version` accepts when `offered_version` is offered:
// this build's platform keys.
Result<ExpectedRelease> expected_release(std::string_view offered_version, std::string_view running_version);

// The value of a "name:value" field of a trusted comment (fields are separated by tabs).
std::optional<std::string> trusted_comment_field(std::string_view comment, std::string_view name);

// Checks the fields of an already verified trusted comment.
Result<void> check_signed_release(std::string_view trusted_comment, const ExpectedRelease& expected);

// `signature` is the base64 of the signature file's text (as the manifest carries it), `pubkey`
// the base64 of the public key file's text (the configuration's "pubkey"). Succeeds only when the
// signature was made over exactly `archive` by that key, its trusted comment is intact and names
// the expected release.
Result<void> verify_update(std::span<const std::uint8_t> archive, std::string_view signature, std::string_view pubkey,
                           const ExpectedRelease& expected);

}  // namespace ordavo::update
