#pragma once
// Hosts of URLs: domains (through domain-to-ASCII), IPv4 addresses in all their numeric forms,
// bracketed IPv6 addresses and the opaque hosts of non-special schemes. Internal to the URL
// parser; every result is the host's serialisation.

#include <string>
#include <string_view>

#include "core/result.h"

namespace ordavo::url_detail {

// `input` is the host as written (UTF-8, possibly percent-encoded). `is_opaque` is true for
// non-special schemes, whose hosts are kept (percent-encoded) rather than read as domains.
Result<std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace ordavo::url_detail
