#include "core/url_idna.h"

#include <unicode/uidna.h>

#include <memory>

#include "core/url_percent.h"

namespace ordavo::url_detail {
namespace {

struct UidnaClose {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// ICU's UTS #46 processor. libidn2 was the first choice, but it applies IDNA2008's code point
// table on top of UTS #46, so it refuses hosts that browsers accept ("https://☃.net/").
const UIDNA* processor() {
  static const std::unique_ptr<UIDNA, UidnaClose> idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    // Non-transitional, CheckBidi and CheckJoiners on; UseSTD3ASCIIRules off (the default).
    UIDNA* opened = uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status);
    if (U_FAILURE(status)) opened = nullptr;
    return std::unique_ptr<UIDNA, UidnaClose>(opened);
  }();
  return idna.get();
}

// CheckHyphens and VerifyDnsLength are off in the URL Standard, so these findings do not fail.
constexpr std::uint32_t kIgnoredErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                         UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && (label[0] == 'x' || label[0] == 'X') && (label[1] == 'n' || label[1] == 'N') &&
         label[2] == '-' && label[3] == '-';
}

bool has_ace_label(std::string_view domain) {
  for (std::size_t start = 0; start <= domain.size();) {
    std::size_t dot = domain.find('.', start);
    if (dot == std::string_view::npos) dot = domain.size();
    if (starts_with_ace_prefix(domain.substr(start, dot - start))) return true;
    start = dot + 1;
  }
  return false;
}

template <typename Convert>
std::optional<std::string> run(Convert convert, std::string_view input, UIDNAInfo& info) {
  std::string out(input.size() + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    info = UIDNA_INFO_INITIALIZER;
    const std::int32_t length = convert(processor(), input.data(), static_cast<std::int32_t>(input.size()), out.data(),
                                        static_cast<std::int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

// An A-label must not decode to a label that itself begins "xn--" (UTS #46 when CheckHyphens
// is off); ICU reports that only as a hyphen finding, which is ignored above.
bool decodes_to_ace_prefix(std::string_view domain) {
  for (std::size_t start = 0; start <= domain.size();) {
    std::size_t dot = domain.find('.', start);
    if (dot == std::string_view::npos) dot = domain.size();
    std::string_view label = domain.substr(start, dot - start);
    if (starts_with_ace_prefix(label)) {
      UIDNAInfo info;
      std::optional<std::string> unicode = run(uidna_labelToUnicodeUTF8, label, info);
      if (!unicode || starts_with_ace_prefix(*unicode)) return true;
    }
    start = dot + 1;
  }
  return false;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  if (is_ascii(domain) && !has_ace_label(domain)) {
    // All that UTS #46 would do to such a domain is lower-case it.
    std::string out(domain);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
  }
  if (processor() == nullptr) return std::nullopt;
  UIDNAInfo info;
  std::optional<std::string> ascii = run(uidna_nameToASCII_UTF8, domain, info);
  if (!ascii || (info.errors & ~kIgnoredErrors) != 0) return std::nullopt;
  if (decodes_to_ace_prefix(*ascii)) return std::nullopt;
  return ascii;
}

}  // namespace ordavo::url_detail
