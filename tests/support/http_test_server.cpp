/*
 * Serves scripted HTTP/1.1 responses on a loopback socket, with one acceptor thread and one thread
 * per connection. The acceptor polls the listening socket alongside a wake pipe, registers each
 * accepted descriptor in open_fds and starts serve(). serve() reads one request, records it and
 * picks a handler in answer(), writes the head, streams the body through send_body() and closes
 * the connection. All shared state lives in State behind one mutex. The destructor sets stopping,
 * shuts down open connections, wakes every poll and pause, and joins all threads before closing
 * descriptors.
 */
#include "support/http_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "core/http_status.h"

namespace ordavo::testing {
namespace {

// Compares after tolower; the unsigned char cast keeps negative char values out of the range
// tolower forbids.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Linear scan that returns the first match, so a repeated header yields its earliest value; an
// absent header gives nullopt.
std::optional<std::string> find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (equals_ignoring_case(key, name)) return value;
  }
  return std::nullopt;
}

// Strips spaces and tabs at both ends, plus a trailing carriage return, so a header value keeps no
// framing bytes.
std::string trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return std::string(text);
}

int listen_on_loopback(std::uint16_t* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot listen on loopback");
  }
  *port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

std::optional<std::string> HttpRequestRecord::header(std::string_view name) const { return find_header(headers, name); }

// With no '?', find gives npos and substr keeps the whole target: "/a?b=1" gives "/a", and "/a"
// stays "/a".
std::string HttpRequestRecord::path() const { return target.substr(0, target.find('?')); }

HttpResponse HttpResponse::with_body(int status, std::string body, std::string content_type) {
  HttpResponse response;
  response.status = status;
  response.body = std::move(body);
  response.headers.emplace_back("Content-Type", std::move(content_type));
  return response;
}

// Sets only the status and Location, leaving the body empty, so serve() adds "Content-Length: 0"
// under the default framing.
HttpResponse HttpResponse::redirect(std::string location, int status) {
  HttpResponse response;
  response.status = status;
  response.headers.emplace_back("Location", std::move(location));
  return response;
}

struct HttpTestServer::State {
  int listen_fd = -1;
  // The read end is polled beside every socket. The destructor's single byte is never read, so
  // after stop every later wait_readable() returns false at once.
  int wake_pipe[2] = {-1, -1};
  std::uint16_t port = 0;
  std::thread acceptor;

  std::mutex mutex;
  std::condition_variable stop_signal;
  bool stopping = false;
  std::map<std::string, HttpHandler> routes;
  std::vector<HttpRequestRecord> requests;
  std::vector<std::thread> connections;
  // Descriptors of live connections, kept so the destructor can shut them down; serve() removes
  // its own before closing it.
  std::set<int> open_fds;

  // Waits until `fd` can be read; false when the server stops first.
  bool wait_readable(int fd) {
    // Polls with no timeout. A readable wake pipe wins even when fd is also ready, so stopping
    // beats pending data; a poll error other than EINTR also counts as stop.
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0) {
      if (errno != EINTR) return false;
    }
    return (fds[1].revents == 0) && (fds[0].revents != 0);
  }

  // Pauses unless the server stops; false when it does.
  bool pause(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex);
    // The predicate form returns true once stopping is set, so the negation is true only when the
    // whole delay passed.
    return !stop_signal.wait_for(lock, delay, [this] { return stopping; });
  }

  // Loops until every byte is sent and retries on EINTR. MSG_NOSIGNAL makes a write to a closed
  // peer fail instead of raising SIGPIPE; a zero or negative send returns false.
  bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
      const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  std::optional<HttpRequestRecord> read_request(int fd) {
    std::string data;
    std::size_t head_end;
    char buffer[8192];
    // Reads until the blank line that ends the head; any bytes already received past it become the
    // start of the body.
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      if (!wait_readable(fd)) return std::nullopt;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return std::nullopt;
      data.append(buffer, static_cast<std::size_t>(n));
    }
    HttpRequestRecord request;
    std::string_view head(data.data(), head_end);
    std::size_t line_end = head.find("\r\n");
    const std::string_view request_line = head.substr(0, line_end);
    const std::size_t first_space = request_line.find(' ');
    const std::size_t second_space = request_line.find(' ', first_space + 1);
    // A request line without two spaces ends the connection with no response and no record.
    if (first_space == std::string_view::npos || second_space == std::string_view::npos) {
      return std::nullopt;
    }
    request.method = request_line.substr(0, first_space);
    request.target = request_line.substr(first_space + 1, second_space - first_space - 1);
    // Each pass takes the text after the previous CRLF. Lines without a colon are skipped, and the
    // last line runs to the end of the head because the terminator was cut off.
    while (line_end != std::string_view::npos) {
      const std::size_t start = line_end + 2;
      line_end = head.find("\r\n", start);
      const std::string_view line =
          head.substr(start, line_end == std::string_view::npos ? std::string_view::npos : line_end - start);
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      request.headers.emplace_back(std::string(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    request.body = data.substr(head_end + 4);
    // Reads more only while the body is shorter than Content-Length; without that header, the body
    // is whatever arrived with the head. Example: Content-Length 10 with 4 bytes after the head
    // needs at least one more recv.
    if (const auto length = request.header("Content-Length")) {
      const std::size_t wanted = std::stoul(*length);
      while (request.body.size() < wanted) {
        if (!wait_readable(fd)) return std::nullopt;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return std::nullopt;
        request.body.append(buffer, static_cast<std::size_t>(n));
      }
    }
    return request;
  }

  // Records the request before routing, so unrouted 404 requests also appear in requests(). The
  // handler is copied out and called after the lock is released, so a handler may call route() or
  // requests() without deadlocking.
  HttpResponse answer(const HttpRequestRecord& request) {
    HttpHandler handler;
    {
      std::lock_guard lock(mutex);
      requests.push_back(request);
      auto found = routes.find(request.target);
      if (found == routes.end()) found = routes.find(request.path());
      if (found != routes.end()) handler = found->second;
    }
    if (!handler) return HttpResponse::with_body(404, "");
    return handler(request);
  }

  // Writes the body piece by piece; false when the connection was dropped on purpose or failed.
  bool send_body(int fd, const HttpResponse& response) {
    std::ifstream file;
    if (!response.body_file.empty()) {
      file.open(response.body_file, std::ios::binary);
      if (!file) return false;
    }
    const std::size_t piece_size = response.piece_size ? response.piece_size : 64 * 1024;
    std::string piece;
    std::size_t offset = 0;
    // Each pass takes the next piece, from the file or from body at offset; an empty piece marks
    // the end.
    for (bool first = true;; first = false) {
      if (file.is_open()) {
        piece.resize(piece_size);
        file.read(piece.data(), static_cast<std::streamsize>(piece_size));
        piece.resize(static_cast<std::size_t>(file.gcount()));
      } else {
        piece = response.body.substr(std::min(offset, response.body.size()), piece_size);
      }
      if (piece.empty()) break;
      if (!first && response.piece_delay.count() > 0 && !pause(response.piece_delay)) return false;
      bool drop = false;
      // Cuts the piece that would cross close_after and stops after sending it. Example: with
      // piece_size 65536 and close_after 100000, the first piece goes whole, the second is cut to
      // 34464 bytes, then the connection drops. close_after 0 sends no body bytes.
      if (response.close_after && offset + piece.size() >= *response.close_after) {
        piece.resize(*response.close_after - offset);
        drop = true;
      }
      std::string wire = piece;
      // A cut piece is framed with its cut size, and no zero chunk follows a drop, so the client
      // sees a truncated chunked body.
      if (response.framing == HttpResponse::Framing::chunked && !piece.empty()) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        wire = size + piece + "\r\n";
      }
      if (!send_all(fd, wire) || drop) return false;
      offset += piece.size();
    }
    // The zero-size terminating chunk is sent only when every piece went out.
    if (response.framing == HttpResponse::Framing::chunked) return send_all(fd, "0\r\n\r\n");
    return true;
  }

  void serve(int fd) {
    if (auto request = read_request(fd)) {
      HttpResponse response = answer(*request);
      std::string head =
          "HTTP/1.1 " + std::to_string(response.status) + " " +
          (response.reason.empty() ? std::string(http_reason_phrase(response.status)) : response.reason) + "\r\n";
      for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
      const bool has_length = find_header(response.headers, "Content-Length").has_value();
      // Content-Length is added only under content_length framing, when the script set none and
      // the status allows a body (not 1xx, 204 or 304). A body_file that cannot be opened is
      // announced as 0 bytes.
      if (response.framing == HttpResponse::Framing::chunked) {
        head += "Transfer-Encoding: chunked\r\n";
      } else if (response.framing == HttpResponse::Framing::content_length && !has_length && response.status >= 200 &&
                 response.status != 204 && response.status != 304) {
        std::size_t size = response.body.size();
        if (!response.body_file.empty()) {
          std::ifstream file(response.body_file, std::ios::binary | std::ios::ate);
          size = file ? static_cast<std::size_t>(file.tellg()) : 0;
        }
        head += "Content-Length: " + std::to_string(size) + "\r\n";
      }
      head += "Connection: close\r\n\r\n";
      // HEAD gets the head only, including any Content-Length computed for the body it would have
      // had.
      if (send_all(fd, head) && request->method != "HEAD") send_body(fd, response);
    }
    {
      // Removed from open_fds before close, so the destructor never shuts down a descriptor number
      // the system may have reused.
      std::lock_guard lock(mutex);
      open_fds.erase(fd);
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }

  // A failed accept4 is retried. The stopping check and the thread start run under the mutex the
  // destructor takes to set stopping, so no connection thread starts once stop has begun.
  void accept_loop() {
    while (wait_readable(listen_fd)) {
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(mutex);
      if (stopping) {
        ::close(fd);
        break;
      }
      open_fds.insert(fd);
      connections.emplace_back([this, fd] { serve(fd); });
    }
  }
};

HttpTestServer::HttpTestServer() : state_(std::make_shared<State>()) {
  state_->listen_fd = listen_on_loopback(&state_->port);
  if (::pipe2(state_->wake_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Passes a raw pointer; the destructor joins every thread before state_ is released.
  state_->acceptor = std::thread([state = state_.get()] { state->accept_loop(); });
}

// The order matters: shutdown unblocks sends, notify_all ends pauses and the pipe byte ends every
// poll. The acceptor is joined before the connections, so the vector no longer grows while it is
// walked.
HttpTestServer::~HttpTestServer() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    // Unblocks a connection thread stuck in send() towards a client that stopped reading.
    for (const int fd : state_->open_fds) ::shutdown(fd, SHUT_RDWR);
  }
  state_->stop_signal.notify_all();
  const char wake = 1;
  [[maybe_unused]] const ssize_t written = ::write(state_->wake_pipe[1], &wake, 1);
  state_->acceptor.join();
  for (auto& connection : state_->connections) connection.join();
  ::close(state_->listen_fd);
  ::close(state_->wake_pipe[0]);
  ::close(state_->wake_pipe[1]);
}

std::uint16_t HttpTestServer::port() const { return state_->port; }

std::string HttpTestServer::url(std::string_view target) const {
  return "http://127.0.0.1:" + std::to_string(state_->port) + std::string(target);
}

void HttpTestServer::route(std::string target, HttpResponse response) {
  // The scripted response is copied into the handler and returned by value, so every matching
  // request gets the same answer.
  route(std::move(target), [response = std::move(response)](const HttpRequestRecord&) { return response; });
}

void HttpTestServer::route(std::string target, HttpHandler handler) {
  std::lock_guard lock(state_->mutex);
  // Assignment replaces any earlier handler for the same exact target.
  state_->routes[std::move(target)] = std::move(handler);
}

std::vector<HttpRequestRecord> HttpTestServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

std::size_t HttpTestServer::request_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests.size();
}

// Binds an ephemeral port and closes it at once, leaving a port number with no listener.
std::uint16_t closed_loopback_port() {
  std::uint16_t port = 0;
  ::close(listen_on_loopback(&port));
  return port;
}

}  // namespace ordavo::testing
