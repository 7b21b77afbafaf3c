#include "shell/bridge/capability_check.h"

#include <algorithm>
#include <optional>
#include <string>

#include "core/url.h"

namespace ordavo::shell::bridge {
namespace {

struct RemoteOrigin {
  std::string scheme;
  std::string host;
  std::string port;  // "" for the scheme's default port
};

// Only a tuple origin ("scheme://host[:port]", no path, no user) is remote; an opaque origin
// ("null") and anything else the engine might send match no pattern.
std::optional<RemoteOrigin> parse_origin(std::string_view origin) {
  auto url = Url::parse(origin);
  if (!url || url->hostname().empty()) return std::nullopt;
  // The parser normalises case, the default port and IDNA; a serialised origin is its own
  // normal form, so anything else (a path, a query, credentials) is not an origin.
  if (url->origin().serialize() != origin) return std::nullopt;
  return RemoteOrigin{std::string(url->scheme()), url->hostname(), url->port()};
}

bool host_matches(std::string_view pattern, std::string_view host) {
  if (pattern.starts_with("*.")) {
    std::string_view domain = pattern.substr(1);  // ".example.com"
    return host.size() > domain.size() && host.ends_with(domain);
  }
  return host == pattern;
}

bool remote_rule_matches(const OriginRule& rule, const RemoteOrigin& origin) {
  // The path component is "/*" in every row and an origin has no path of its own to test.
  return rule.path == "/*" && rule.scheme == origin.scheme && rule.port == origin.port &&
         host_matches(rule.host, origin.host);
}

}  // namespace

std::string embedded_pages_origin(std::string_view scheme) { return std::string(scheme) + "://localhost"; }

bool is_command_allowed(const CapabilityTable& table, std::string_view command, std::string_view window_label,
                        std::string_view origin, std::string_view embedded_origin) {
  bool embedded = !origin.empty() && origin == embedded_origin;
  std::optional<RemoteOrigin> remote = embedded ? std::nullopt : parse_origin(origin);
  return std::any_of(table.begin(), table.end(), [&](const CommandGrant& row) {
    if (row.command != command) return false;
    if (std::find(row.windows.begin(), row.windows.end(), window_label) == row.windows.end()) return false;
    if (row.origin.kind == OriginRule::Kind::EmbeddedPages) return embedded;
    return remote && remote_rule_matches(row.origin, *remote);
  });
}

}  // namespace ordavo::shell::bridge
