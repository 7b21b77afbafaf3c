#pragma once
// A real HTTP/1.1 server on 127.0.0.1 for tests and benchmarks. Each target answers from a script
// (status, headers, body, framing, pauses between pieces, a connection dropped mid-body) or from a
// handler, and every request is recorded. One thread accepts; each connection gets its own thread
// and is closed after one response. Tests may call every member from any thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ordavo::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequestRecord {
  std::string method;
  std::string target;  // the request-target exactly as sent: path and query
  HeaderList headers;  // in the order received
  std::string body;

  // The first header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
  std::string path() const;  // the target without its query
};

struct HttpResponse {
  enum class Framing {
    content_length,  // a Content-Length header with the body's size, unless `headers` has one
    chunked,         // Transfer-Encoding: chunked, one chunk per piece
    until_close,     // neither header: the body ends when the connection closes
  };

  int status = 200;
  std::string reason;  // empty: the usual phrase for `status`
  HeaderList headers;
  std::string body;
  std::string body_file;  // when set, the body is streamed from this file instead of `body`
  Framing framing = Framing::content_length;
  std::size_t piece_size = 0;                // the body is written in pieces of this size (0: 64 KiB)
  std::chrono::milliseconds piece_delay{0};  // pause before each piece but the first
  std::optional<std::size_t> close_after;    // drop the connection after this many body bytes

  static HttpResponse with_body(int status, std::string body, std::string content_type = "text/plain");
  static HttpResponse json(std::string body) { return with_body(200, std::move(body), "application/json"); }
  static HttpResponse redirect(std::string location, int status = 302);
};

using HttpHandler = std::function<HttpResponse(const HttpRequestRecord&)>;

class HttpTestServer {
 public:
  // Listens on an ephemeral loopback port at once; serves until destroyed.
  HttpTestServer();
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:<port>" followed by `target`.
  std::string url(std::string_view target = "/") const;

  // A request whose whole target equals `target` gets this answer; failing that, one whose path
  // does. Anything else gets 404 with an empty body. A later route for the same target replaces
  // the earlier one.
  void route(std::string target, HttpResponse response);
  void route(std::string target, HttpHandler handler);

  std::vector<HttpRequestRecord> requests() const;
  std::size_t request_count() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A loopback port that nothing listens on: connecting to it is refused.
std::uint16_t closed_loopback_port();

}  // namespace ordavo::testing
