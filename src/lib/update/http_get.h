#pragma once
// One HTTP GET over libcurl, with the body handed on piece by piece as it arrives. TLS
// certificates and host names are always verified; only http and https are spoken, also after a
// redirect. Blocking: runs on the calling thread, which may be any thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace ordavo::update {

inline constexpr const char* TRANSFER_STOPPED_ERROR = "the transfer was stopped";

struct HttpHead {
  long status = 0;
  std::string reason;                                        // as the server wrote it; HTTP/2 has none
  std::vector<std::pair<std::string, std::string>> headers;  // of the final response, in order

  // The first header of that name, compared without regard to case, without surrounding blanks.
  std::optional<std::string> header(std::string_view name) const;
};

// "ordavo-updater/<version>": how the updater names itself to the update server.
std::string updater_user_agent();

struct HttpGet {
  std::string url;
  std::vector<std::string> headers;  // extra request headers, "Name: value"
  std::string user_agent = updater_user_agent();
  // Called for every piece of the final response's body, in order, after its head is complete.
  // Returning false ends the transfer quietly; http_get then still returns the head.
  std::function<bool(const HttpHead& head, std::string_view piece)> on_body;
  // Only https, also after a redirect: where plain HTTP is not allowed, a redirect must not lead
  // to it either.
  bool https_only = false;
  // Called once the final head is known, also when there is no body; may be empty.
  std::function<void(const HttpHead& head)> on_head;
  // A successful (2xx) response whose body would exceed this many bytes is refused: at once when
  // its Content-Length announces more, else as soon as more has arrived. http_get then fails with
  // `too_large_error`.
  std::optional<std::uint64_t> max_body;
  std::string too_large_error = "the response is larger than allowed";
  // No timeout is set, but a connection that carries less than one byte a second for this long
  // is taken as dead, so a check or a download cannot hang for ever.
  std::chrono::seconds stall_limit{120};
  // Once a stop is requested the transfer ends within about a second (libcurl asks at least that
  // often, also while nothing arrives), and http_get fails with TRANSFER_STOPPED_ERROR.
  std::stop_token stop;
};

// The head of the final response (redirects are followed), or the HTTP client's error text for a
// connection, TLS, protocol or read failure.
Result<HttpHead> http_get(const HttpGet& request);

}  // namespace ordavo::update
