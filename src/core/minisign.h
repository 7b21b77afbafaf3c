#pragma once
// Verification of minisign signatures (Ed25519; verify only, no key generation or signing).
//
// Public key file: an "untrusted comment: " line, then the base64 of 42 bytes: the algorithm tag
// "Ed", the 8-byte key id and the 32-byte Ed25519 public key.
// Signature file: an "untrusted comment: " line; the base64 of 74 bytes: the algorithm tag ("Ed":
// the data itself is signed, "ED": its BLAKE2b-512 hash is), the 8-byte key id and the 64-byte
// signature; a "trusted comment: " line; the base64 of the 64-byte global signature over the
// signature bytes followed by the trusted comment text.
// Lines end with "\n" or "\r\n"; the last line break may be missing.
// Thread-safe: pure functions (libsodium is initialised once, thread-safely).

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace ordavo {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // algorithm "ED"
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// Errors: "Invalid encoding in minisign data" for any malformed line, prefix or length;
// "This signature algorithm is not supported by this implementation" for a key that is not Ed25519.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text);

// Errors: "Invalid encoding in minisign data"; "Unexpected signature algorithm" for a tag other
// than "Ed" and "ED".
Result<MinisignSignature> parse_minisign_signature(std::string_view file_text);

// Checks, in this order: the key id ("The signature was created with a different key than the one
// provided"), the signature over `data`, then the global signature over the signature bytes and the
// trusted comment (both "The signature verification failed").
Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                             std::span<const std::uint8_t> data);

}  // namespace ordavo
