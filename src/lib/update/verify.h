#pragma once
// Verification of a downloaded update archive against its minisign signature.
// May be called from any thread; it blocks for the time of one pass over the archive.

#include <cstdint>
#include <span>
#include <string_view>

#include "core/result.h"

namespace ordavo::update {

// `signature` is the base64 of the signature file's text (as the manifest carries it), `pubkey`
// the base64 of the public key file's text (the configuration's "pubkey"). Succeeds only when the
// signature was made over exactly `archive` by that key and its trusted comment is intact.
Result<void> verify_update(std::span<const std::uint8_t> archive, std::string_view signature,
                           std::string_view pubkey);

}  // namespace ordavo::update
