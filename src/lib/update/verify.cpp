#include "lib/update/verify.h"

#include "core/base64.h"
#include "core/minisign.h"
#include "core/utf8.h"

namespace ordavo::update {

Result<void> verify_update(std::span<const std::uint8_t> archive, std::string_view signature,
                           std::string_view pubkey) {
  auto key_text = base64_decode(pubkey);
  if (!key_text) return key_text.error();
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
  return verify_minisign(*key, *parsed, archive);
}

}  // namespace ordavo::update
