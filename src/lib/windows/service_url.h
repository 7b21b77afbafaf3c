#pragma once
// Which addresses belong to the service, and where its pages start. Pure functions of a parsed
// address and the build's settings; safe on any thread.

#include <string>
#include <string_view>
#include <vector>

#include "core/url.h"

namespace ordavo::config {
struct ClientConfig;
}

namespace ordavo::windows {

inline constexpr std::string_view MAIN_URL_PATH = "/new-web/userlogin";

// Host names under which the shell serves the embedded pages; compared exactly with a target's host.
inline constexpr std::string_view EMBEDDED_PAGES_HOSTS[] = {"localhost", "ordavo.localhost"};

// "https://" + the application host + "/new-web/userlogin".
std::string main_url(const config::ClientConfig& config);

// True for an http or https address whose host is one of the domains or a subdomain of one, at
// any depth. A look-alike host ("evilordavo.com"), a trailing dot or an IP address never matches.
bool is_service_url(const Url& url, const std::vector<std::string>& service_domains);
// The same against the program's own SERVICE_DOMAINS.
bool is_service_url(const Url& url);

bool is_embedded_pages_host(std::string_view host);
bool is_web_scheme(std::string_view scheme);  // exactly "http" or "https"

}  // namespace ordavo::windows
