/*
 * Tests http_get, the GET routine under the updater. A request carries a url, an optional
 * https_only flag, a stall limit and an on_body callback. That callback receives the final
 * response head with each body piece and returns false to stop the transfer. The get helper fills
 * in the callback and appends each piece to an optional string. The cases cover refused schemes,
 * including ones reached through redirects, https_only, the final head after a redirect, stopping
 * early, an exception thrown by the callback, a stalled transfer, and a certificate that is not
 * trusted. That last case is served by an openssl s_server child process run by
 * UntrustedTlsServer.
 */
#include "lib/update/http_get.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/http_test_server.h"

// posix_spawnp is handed this environment, so the child openssl inherits the test's environment.
extern char** environ;

namespace ordavo::update {
namespace {

using testing::HttpResponse;
using testing::HttpTestServer;

Result<HttpHead> get(const std::string& url, std::string* body = nullptr,
                     std::chrono::seconds stall_limit = std::chrono::seconds(120)) {
  HttpGet request;
  request.url = url;
  request.stall_limit = stall_limit;
  // The lambda captures the pointer by value and always returns true, so the whole body is read; a
  // null pointer simply drops the pieces.
  request.on_body = [body](const HttpHead&, std::string_view piece) {
    if (body) body->append(piece);
    return true;
  };
  return http_get(request);
}

TEST(HttpGet, SpeaksOnlyHttpAndHttps) {
  HttpTestServer server;
  server.route("/to-file", HttpResponse::redirect("file:///etc/hostname"));
  server.route("/to-ftp", HttpResponse::redirect("ftp://127.0.0.1/x"));
  // A file URL given directly and redirects to file or ftp all fail with a "not supported"
  // message.
  for (const std::string& url : {std::string("file:///etc/hostname"), server.url("/to-file"), server.url("/to-ftp")}) {
    const auto head = get(url);
    ASSERT_FALSE(head.ok()) << url;
    EXPECT_NE(head.error().text.find("not supported"), std::string::npos) << head.error().text;
  }
}

TEST(HttpGet, HttpsOnlyRefusesPlainHttp) {
  HttpTestServer server;
  server.route("/file", HttpResponse::with_body(200, "data"));
  HttpGet request;
  request.url = server.url("/file");
  request.https_only = true;
  const auto head = http_get(request);
  ASSERT_FALSE(head.ok());
  EXPECT_EQ(head.error().text, "Protocol \"http\" not supported or disabled in libcurl");
  // The server saw no request, so the http scheme is refused before any connection is made.
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(HttpGet, GivesTheFinalHeadAndStopsWhenAsked) {
  HttpTestServer server;
  HttpResponse response = HttpResponse::with_body(200, std::string(200000, 'x'));
  // The header value is sent with surrounding spaces, and lookup below uses different case, so the
  // head must match names without regard to case and trim values.
  response.headers.emplace_back("X-Test", "  spaced  ");
  server.route("/file", response);
  server.route("/redirect", HttpResponse::redirect("/file"));

  HttpGet request;
  request.url = server.url("/redirect");
  std::size_t pieces = 0;
  request.on_body = [&](const HttpHead& head, std::string_view) {
    EXPECT_EQ(head.status, 200);
    // This returns true for the first piece and false for the second. Stopping early still yields
    // an ok result carrying the head.
    return ++pieces < 2;
  };
  const auto head = http_get(request);
  ASSERT_TRUE(head.ok()) << head.error().text;
  EXPECT_EQ(pieces, 2u);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->reason, "OK");
  EXPECT_EQ(head->header("x-test"), "spaced");
  // The head describes only the final response, so the Location header from the redirect is gone.
  EXPECT_EQ(head->header("Location"), std::nullopt);  // that was the redirect's
}

TEST(HttpGet, AFailingCallbackEndsTheTransferWithItsText) {
  HttpTestServer server;
  server.route("/file", HttpResponse::with_body(200, "data"));
  HttpGet request;
  request.url = server.url("/file");
  // The exception's message becomes the error text of the failed transfer.
  request.on_body = [](const HttpHead&, std::string_view) -> bool { throw std::runtime_error("disk gone"); };
  const auto head = http_get(request);
  ASSERT_FALSE(head.ok());
  EXPECT_EQ(head.error().text, "disk gone");
}

TEST(HttpGet, AStalledTransferEnds) {
  HttpTestServer server;
  HttpResponse response = HttpResponse::with_body(200, "ab");
  response.piece_size = 1;
  // The server sends "a", then waits far longer than the one-second stall limit, so the transfer
  // ends with a "too slow" error after one byte.
  response.piece_delay = std::chrono::seconds(30);  // the server stops short of this when destroyed
  server.route("/stall", response);
  std::string body;
  const auto head = get(server.url("/stall"), &body, std::chrono::seconds(1));
  ASSERT_FALSE(head.ok());
  EXPECT_NE(head.error().text.find("too slow"), std::string::npos) << head.error().text;
  EXPECT_EQ(body, "a");
}

// A TLS server with a certificate nobody trusts: `openssl s_server` on an ephemeral port.
class UntrustedTlsServer {
 public:
  UntrustedTlsServer() {
    // The directory is named after the process id so that concurrent test processes do not share
    // files.
    dir_ = std::filesystem::temp_directory_path() / ("ordavo-tls-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    const std::string key = (dir_ / "key.pem").string();
    const std::string cert = (dir_ / "cert.pem").string();
    const std::string make_cert =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1,DNS:localhost -days 1 -keyout '" +
        key + "' -out '" + cert + "' 2>/dev/null";
    if (std::system(make_cert.c_str()) != 0) throw std::runtime_error("openssl req failed");

    // The child's stdout goes to the pipe's write end, and the parent closes its own copy after
    // spawning so that reading sees end of file if the child exits.
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // It reports every refused handshake, which is what the test expects to happen.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Port 0 lets the system pick a free port, which is then read back from the server's output.
    const char* argv[] = {"openssl",    "s_server", "-accept",   "127.0.0.1:0", "-cert",
                          cert.c_str(), "-key",     key.c_str(), "-www",        nullptr};
    const int spawned = posix_spawnp(&pid_, "openssl", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) throw std::runtime_error("cannot start openssl s_server");
    // The server prints "ACCEPT 127.0.0.1:<port>" once it listens.
    FILE* output = ::fdopen(out[0], "r");
    char line[256];
    while (port_.empty() && std::fgets(line, sizeof line, output)) {
      const std::string text(line);
      if (text.starts_with("ACCEPT "))
        port_ = text.substr(text.rfind(':') + 1, text.find_last_not_of("\r\n") - text.rfind(':'));
    }
    // The read end stays open for the server's lifetime and is closed in the destructor.
    output_ = output;
    if (port_.empty()) throw std::runtime_error("openssl s_server did not start");
  }
  // The destructor stops the child and waits for it before closing the pipe and deleting the key
  // and certificate.
  ~UntrustedTlsServer() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    std::fclose(output_);
    std::filesystem::remove_all(dir_);
  }
  std::string url(const std::string& host) const { return "https://" + host + ":" + port_ + "/"; }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  FILE* output_ = nullptr;
  std::string port_;
};

TEST(HttpGet, RefusesACertificateItDoesNotTrust) {
  UntrustedTlsServer server;
  // Both the address and the name must fail with an error that mentions the certificate.
  for (const char* host : {"127.0.0.1", "localhost"}) {
    const auto head = get(server.url(host));
    ASSERT_FALSE(head.ok()) << host;
    EXPECT_NE(head.error().text.find("certificate"), std::string::npos) << head.error().text;
  }
}

}  // namespace
}  // namespace ordavo::update
