/*
 * Parses minisign public key and signature files into fixed-size arrays and checks signatures with
 * libsodium's Ed25519. Both parsers need an exact line count and line prefixes. Each data line
 * must base64-decode to an exact length before the algorithm tag, key id and key or signature are
 * sliced out. verify_minisign needs matching key ids, then a valid data signature, made directly
 * or over a BLAKE2b-512 digest, then a valid global signature over the signature bytes followed by
 * the trusted comment.
 */
#include "core/minisign.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <sodium.h>

#include "core/base64.h"

namespace ordavo {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kEd25519 = "Ed";
constexpr std::string_view kEd25519Prehashed = "ED";
// 42 and 74 bytes: a 2-byte algorithm tag, an 8-byte key id, then a 32-byte key or a 64-byte
// signature.
constexpr std::size_t kKeyLineBytes = 2 + 8 + 32;
constexpr std::size_t kSignatureLineBytes = 2 + 8 + 64;

Error invalid_encoding() { return Error("Invalid encoding in minisign data"); }

// Splits into lines without their "\n" or "\r\n". A final line break adds no empty line; any other
// empty line is kept so that it fails the format check.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // "a\nb\n" gives {"a", "b"}, while "a\n\nb" keeps the empty middle line and so fails the exact
    // line count.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// A base64 error and a wrong decoded length both become nullopt, so callers report each as the
// same encoding error.
std::optional<std::string> decode_exact(std::string_view line, std::size_t length) {
  auto bytes = base64_decode(line);
  if (!bytes || bytes->size() != length) return std::nullopt;
  return std::move(*bytes);
}

// Copies exactly N bytes; each caller passes a slice of the right length because the decoded
// length was checked first.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, std::string_view bytes) {
  std::copy_n(bytes.begin(), N, reinterpret_cast<char*>(out.data()));
}

bool sodium_ready() {
  // Initialised once in a static; if libsodium fails to start, every verification reports failure
  // without calling it.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text) {
  auto lines = split_lines(file_text);
  // Exactly two lines: a blank line after the final break makes three and fails. The untrusted
  // comment's text is not checked beyond its prefix.
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) return invalid_encoding();
  auto bytes = decode_exact(lines[1], kKeyLineBytes);
  if (!bytes) return invalid_encoding();
  std::string_view view = *bytes;
  if (view.substr(0, 2) != kEd25519) {
    return Error("This signature algorithm is not supported by this implementation");
  }
  MinisignPublicKey key;
  copy_into(key.key_id, view.substr(2, 8));
  copy_into(key.key, view.substr(10, 32));
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view file_text) {
  auto lines = split_lines(file_text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return invalid_encoding();
  }
  auto signature_bytes = decode_exact(lines[1], kSignatureLineBytes);
  auto global_bytes = decode_exact(lines[3], 64);
  if (!signature_bytes || !global_bytes) return invalid_encoding();
  std::string_view view = *signature_bytes;
  std::string_view algorithm = view.substr(0, 2);
  if (algorithm != kEd25519 && algorithm != kEd25519Prehashed) {
    return Error("Unexpected signature algorithm");
  }
  MinisignSignature signature;
  signature.prehashed = algorithm == kEd25519Prehashed;
  copy_into(signature.key_id, view.substr(2, 8));
  copy_into(signature.signature, view.substr(10, 64));
  // Stored without its prefix, because the global signature covers only the text after it.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_into(signature.global_signature, *global_bytes);
  return signature;
}

Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                             std::span<const std::uint8_t> data) {
  // Compared before any cryptography, so a signature made with another key gets its own error.
  if (key.key_id != signature.key_id) {
    return Error("The signature was created with a different key than the one provided");
  }
  const Error failed("The signature verification failed");
  if (!sodium_ready()) return failed;

  bool data_ok;
  if (signature.prehashed) {
    // The unkeyed 64-byte BLAKE2b digest is the message that an "ED" signature covers.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest;
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    data_ok =
        crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data()) == 0;
  } else {
    data_ok = crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(), key.key.data()) == 0;
  }
  if (!data_ok) return failed;

  // The global message is the 64 signature bytes followed by the trusted comment text, checked
  // with the same public key.
  std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(), global_message.size(),
                                  key.key.data()) != 0) {
    return failed;
  }
  return success();
}

}  // namespace ordavo
