#pragma once
// URLs as web browsers read them: the basic URL parser, serialiser and component getters of the
// WHATWG URL Standard, so that the client decides about an address exactly as the web engine
// that loads it does. A Url is immutable once parsed and may be shared between threads.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace ordavo {

class Url {
 public:
  // An absolute URL. A relative input fails with "relative URL without a base"; any other
  // validation failure gives a short English text naming the problem.
  static Result<Url> parse(std::string_view input);
  // An absolute or relative URL, resolved against `base`.
  static Result<Url> parse(std::string_view input, const Url& base);

  // The serialisation; parsing it again gives the same URL.
  const std::string& href() const { return href_; }

  // Getters with the values and spelling of the standard's URL interface.
  std::string protocol() const;     // "https:"
  std::string_view scheme() const;  // "https" (lower case, no colon)
  std::string username() const;
  std::string password() const;
  std::string host() const;                          // hostname plus ":port" when a non-default port is set
  std::string hostname() const;                      // "" when there is no host; IPv6 in brackets
  std::string port() const;                          // "" when absent or default
  std::optional<std::uint16_t> port_number() const;  // explicit non-default port
  std::string pathname() const;
  std::string search() const;  // "?query", or "" when the query is absent or empty
  std::string hash() const;    // "#fragment", or "" when absent or empty

  bool has_host() const { return host_.has_value(); }
  // http, https, ws, wss, ftp and file: the schemes with hierarchical paths and hosts.
  bool is_special() const;
  // mailto:, about:blank, data: and the like: a path that is one opaque string.
  bool has_opaque_path() const { return opaque_path_.has_value(); }
  // The port to connect to: the explicit one, else the scheme's default, if it has one.
  std::optional<std::uint16_t> effective_port() const;

  struct Origin {
    bool opaque = true;
    std::string scheme;                 // lower case, empty when opaque
    std::string host;                   // serialised host, empty when opaque
    std::optional<std::uint16_t> port;  // explicit non-default port only
    // "https://example.com:8443", or "null" for an opaque origin.
    std::string serialize() const;
    // Same-origin: tuple equality; an opaque origin equals no other origin.
    bool same_origin(const Origin& other) const;
  };
  Origin origin() const;

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  friend class UrlParser;
  Url() = default;
  void serialize();

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;    // serialised host; may be empty for file: and others
  std::optional<std::uint16_t> port_;  // never the scheme's default
  std::optional<std::string> opaque_path_;
  std::vector<std::string> path_;  // segments of a hierarchical path
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
  std::string href_;
};

}  // namespace ordavo
