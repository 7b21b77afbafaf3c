/*
 * Tests download_update against a local HTTP test server and records what its two callbacks saw in
 * a Received. The download helper builds a minimal AvailableUpdate that points at one server route
 * and wires the progress and finish callbacks into the same Received. Each test then checks the
 * returned archive or error together with that trail. On success the chunk lengths add up to the
 * body, the total announced with each chunk is as expected, and finish runs exactly once with no
 * chunk after it. On failure finish never runs. The cases cover the archive size bound,
 * Content-Length parsing, status outside 2xx, cut connections, redirects and refused connections.
 */
#include "lib/update/download_update.h"

#include <gtest/gtest.h>

#include "lib/update/update_limits.h"
#include "support/http_test_server.h"

namespace ordavo::update {
namespace {

using testing::HttpResponse;
using testing::HttpTestServer;

// Trail of one download: chunks holds the length passed to each progress call, totals holds the
// announced total passed alongside it, finished counts finish calls, and chunk_after_finish flags
// any progress call that came after a finish.
struct Received {
  std::vector<std::size_t> chunks;
  std::vector<std::optional<std::uint64_t>> totals;
  int finished = 0;
  bool chunk_after_finish = false;
};

// Only the download address matters here; the versions, signature and manifest are placeholders,
// and Url::parse is dereferenced without a check, so the address must parse.
Result<UpdateArchive> download(const std::string& address, Received& received) {
  AvailableUpdate update{"1.0.0", "2.0.0", {}, {}, *Url::parse(address), "sig", nlohmann::json::object()};
  return download_update(
      update,
      [&](std::size_t length, std::optional<std::uint64_t> total) {
        // The |= keeps the flag set once any chunk has followed a finish, even if later chunks
        // arrive.
        received.chunk_after_finish |= received.finished > 0;
        received.chunks.push_back(length);
        received.totals.push_back(total);
      },
      [&] { ++received.finished; });
}

// The byte at each position depends on the index, so a dropped, repeated or reordered piece
// changes the text compared against the served body.
std::string pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i * 7 + i / 251);
  return text;
}

TEST(DownloadUpdate, StreamsEveryPieceInOrderThenFinishes) {
  HttpTestServer server;
  HttpResponse response = HttpResponse::with_body(200, pattern(300000), "application/gzip");
  // 300000 bytes in pieces of 40000 make 8 pieces (seven full ones and one of 20000), which is
  // where the minimum of eight chunks checked below comes from.
  response.piece_size = 40000;
  response.piece_delay = std::chrono::milliseconds(5);
  server.route("/app.tar.gz", response);

  Received received;
  const auto archive = download(server.url("/app.tar.gz"), received);
  ASSERT_TRUE(archive.ok()) << archive.error().text;
  EXPECT_EQ(std::string(archive->begin(), archive->end()), response.body);
  EXPECT_GE(received.chunks.size(), 8u);  // the pauses keep pieces apart
  std::size_t sum = 0;
  for (std::size_t length : received.chunks) sum += length;
  EXPECT_EQ(sum, response.body.size());
  // Every chunk, not just the first, must carry the 300000 announced by the server.
  for (const auto& total : received.totals) EXPECT_EQ(total, 300000u);
  EXPECT_EQ(received.finished, 1);
  EXPECT_FALSE(received.chunk_after_finish);

  // The request was recorded by the server, so these checks see the headers download_update
  // actually sent.
  const auto request = server.requests().at(0);
  EXPECT_EQ(request.header("Accept"), "application/octet-stream");
  EXPECT_EQ(request.header("User-Agent"), "ordavo-updater/0.2.15");
}

// The size bound is enforced in two ways: a Content-Length above it fails from the header alone,
// and a body with no length fails once it grows past the bound.
TEST(DownloadUpdate, AnArchiveAboveTheBoundIsRefusedBeforeItsBody) {
  HttpTestServer server;
  HttpResponse announced = HttpResponse::with_body(200, pattern(1000), "application/gzip");
  // Assigning the vector replaces every hand-written header, so the response announces
  // MAX_ARCHIVE_SIZE + 1 while the actual body is only 1000 bytes.
  announced.headers = {{"Content-Length", std::to_string(MAX_ARCHIVE_SIZE + 1)}};
  server.route("/announced", announced);
  HttpResponse endless;
  // Zero bytes served until the connection closes give no length and no end, so only the running
  // byte count can stop the download.
  endless.body_file = "/dev/zero";
  endless.framing = HttpResponse::Framing::until_close;
  // 4 << 20 is 4194304 bytes per piece.
  endless.piece_size = 4 << 20;
  server.route("/endless", endless);

  Received announced_received;
  auto refused = download(server.url("/announced"), announced_received);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().display(), ARCHIVE_TOO_LARGE_ERROR);
  EXPECT_TRUE(announced_received.chunks.empty()) << "not one byte of the body is taken";

  Received endless_received;
  auto stopped = download(server.url("/endless"), endless_received);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().display(), ARCHIVE_TOO_LARGE_ERROR);
  std::uint64_t sum = 0;
  for (std::size_t length : endless_received.chunks) sum += length;
  // Bytes past the bound are never reported as progress, so the reported sum stays at or below
  // MAX_ARCHIVE_SIZE.
  EXPECT_LE(sum, MAX_ARCHIVE_SIZE);
  EXPECT_EQ(endless_received.finished, 0);
}

// The total given to progress is the parsed Content-Length when one is sent, and nullopt when the
// body is framed by connection close or by chunked encoding.
TEST(DownloadUpdate, AnnouncedTotal) {
  HttpTestServer server;
  const std::string body = pattern(123);
  struct {
    const char* name;
    HttpResponse::Framing framing;
    const char* content_length;  // nullptr: none written by hand
    std::optional<std::uint64_t> total;
  } cases[] = {
      {"plain", HttpResponse::Framing::content_length, nullptr, 123},
      {"plus sign", HttpResponse::Framing::content_length, "+123", 123},
      {"no length, ends with the connection", HttpResponse::Framing::until_close, nullptr, std::nullopt},
      {"chunked", HttpResponse::Framing::chunked, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    HttpResponse response = HttpResponse::with_body(200, body);
    response.framing = c.framing;
    // Only the plus-sign case writes its header by hand, so a "+123" value must still be read as
    // 123.
    if (c.content_length) response.headers.emplace_back("Content-Length", c.content_length);
    server.route("/a", response);
    Received received;
    const auto archive = download(server.url("/a"), received);
    ASSERT_TRUE(archive.ok()) << c.name << ": " << archive.error().text;
    EXPECT_EQ(archive->size(), 123u) << c.name;
    ASSERT_FALSE(received.totals.empty()) << c.name;
    // Every progress call carries the same total, so checking them all catches a total that
    // changes between chunks.
    for (const auto& total : received.totals) EXPECT_EQ(total, c.total) << c.name;
  }
}

// A malformed length announces no total. How the body is framed then is the HTTP client's call:
// it reads "12a" as 12 bytes (the archive then fails verification) and refuses "-1" outright.
TEST(DownloadUpdate, MalformedContentLengthAnnouncesNothing) {
  HttpTestServer server;
  HttpResponse response = HttpResponse::with_body(200, pattern(12));
  response.headers.emplace_back("Content-Length", "12a");
  server.route("/letters", response);
  response.headers.back().second = "-1";
  server.route("/negative", response);

  Received received;
  const auto archive = download(server.url("/letters"), received);
  ASSERT_TRUE(archive.ok()) << archive.error().text;
  ASSERT_FALSE(received.totals.empty());
  // "12a" yields no total, yet the download still succeeds with the 12 bytes the client framed.
  for (const auto& total : received.totals) EXPECT_EQ(total, std::nullopt);

  Received refused;
  const auto failed = download(server.url("/negative"), refused);
  ASSERT_FALSE(failed.ok());
  // This text comes from the HTTP client, and the download fails before finish runs.
  EXPECT_EQ(failed.error().text, "Invalid Content-Length: value");
  EXPECT_EQ(refused.finished, 0);
}

// parse_content_length accepts only decimal digits with at most one leading plus, up to
// 18446744073709551615 (2^64 − 1). One more than that overflows and yields nullopt, and so do an
// empty string, a lone or doubled plus, a minus, an inner space, trailing letters and a hex
// prefix.
TEST(DownloadUpdate, ContentLengthRule) {
  struct {
    const char* value;
    std::optional<std::uint64_t> total;
  } cases[] = {
      {"123", 123},
      {"+123", 123},
      {"0", 0},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},
      {"12a", std::nullopt},
      {"-1", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"++1", std::nullopt},
      {"1 2", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_content_length(c.value), c.total) << c.value;
}

// Any status outside 2xx fails before a chunk or finish, and 304 counts as such a status too. The
// expected texts show that a known code gets its standard reason phrase even when the server sends
// another one (418 with "Whatever"), while an unknown code (599) keeps the server's reason.
TEST(DownloadUpdate, StatusOutside2xxFailsBeforeAnyChunk) {
  HttpTestServer server;
  server.route("/missing", HttpResponse::with_body(404, "no such file"));
  HttpResponse odd = HttpResponse::with_body(599, "odd");
  odd.reason = "Odd Gateway";
  server.route("/odd", odd);
  HttpResponse teapot = HttpResponse::with_body(418, "short and stout");
  teapot.reason = "Whatever";
  server.route("/teapot", teapot);
  server.route("/loop", HttpResponse::with_body(304, ""));

  struct {
    const char* target;
    const char* error;
  } cases[] = {
      {"/missing", "`Download request failed with status: 404 Not Found`"},
      {"/odd", "`Download request failed with status: 599 Odd Gateway`"},
      {"/teapot", "`Download request failed with status: 418 I'm a teapot`"},
      {"/loop", "`Download request failed with status: 304 Not Modified`"},
  };
  for (const auto& c : cases) {
    Received received;
    const auto archive = download(server.url(c.target), received);
    ASSERT_FALSE(archive.ok()) << c.target;
    EXPECT_EQ(archive.error().text, c.error);
    EXPECT_TRUE(received.chunks.empty()) << c.target;
    EXPECT_EQ(received.finished, 0) << c.target;
  }
}

// The server closes after 4500 of 10000 bytes. With either Content-Length or chunked framing the
// short body must be an error, not a smaller archive.
TEST(DownloadUpdate, ConnectionClosedMidBodyFails) {
  HttpTestServer server;
  for (auto framing : {HttpResponse::Framing::content_length, HttpResponse::Framing::chunked}) {
    HttpResponse response = HttpResponse::with_body(200, pattern(10000));
    response.framing = framing;
    response.piece_size = 1000;
    response.close_after = 4500;
    server.route("/cut", response);
    Received received;
    const auto archive = download(server.url("/cut"), received);
    ASSERT_FALSE(archive.ok());
    EXPECT_FALSE(archive.error().text.empty());
    EXPECT_EQ(received.finished, 0);
  }
}

TEST(DownloadUpdate, FollowsRedirectsAndReportsTransportErrors) {
  HttpTestServer server;
  server.route("/latest", HttpResponse::redirect("/files/app.tar.gz"));
  server.route("/files/app.tar.gz", HttpResponse::with_body(200, "archive bytes"));
  Received received;
  const auto archive = download(server.url("/latest"), received);
  ASSERT_TRUE(archive.ok()) << archive.error().text;
  EXPECT_EQ(std::string(archive->begin(), archive->end()), "archive bytes");
  // "archive bytes" is 13 bytes long, so a total of 13 shows that progress reports the final
  // response's length rather than the redirect's.
  EXPECT_EQ(received.totals.back(), 13u);  // the final response's length, not the redirect's

  Received refused;
  // Nothing accepts on this loopback port, so the connection is refused and the client's connect
  // error text is passed through unchanged.
  const auto failed = download("http://127.0.0.1:" + std::to_string(testing::closed_loopback_port()) + "/a", refused);
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().text.starts_with("Failed to connect to 127.0.0.1 port")) << failed.error().text;
  EXPECT_EQ(refused.finished, 0);
}

}  // namespace
}  // namespace ordavo::update
