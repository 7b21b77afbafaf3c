// Download throughput of download_update against the `curl` command for the same archive on
// loopback (writing to /dev/null, and to a file on a tmpfs), printed as ratios, and the peak memory of one download
// against the archive size. Usage: download_bench [size in MiB, default 256]. The server runs in a child process, so
// neither its memory nor its CPU time counts towards the download measured here.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

#include "lib/update/download_update.h"
#include "support/http_test_server.h"

namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::stoull(line.substr(std::strlen(field)));
  }
  return 0;
}

void write_archive(const std::filesystem::path& path, std::size_t bytes) {
  // Random bytes, like a compressed archive: nothing on the way can shrink them.
  std::mt19937_64 random(42);
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> block(1 << 16);
  for (std::size_t written = 0; written < bytes;) {
    for (auto& word : block) word = random();
    const std::size_t n = std::min(bytes - written, block.size() * sizeof(std::uint64_t));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    written += n;
  }
}

// Starts the server in a child process; returns its pid and port.
pid_t serve_in_child(const std::filesystem::path& archive, std::uint16_t* port) {
  int ready[2];
  if (::pipe(ready) != 0) std::exit(1);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    ordavo::testing::HttpTestServer server;
    ordavo::testing::HttpResponse response;
    response.body_file = archive.string();
    response.headers.emplace_back("Content-Type", "application/gzip");
    server.route("/app.tar.gz", response);
    response.framing = ordavo::testing::HttpResponse::Framing::chunked;  // no announced size
    server.route("/chunked.tar.gz", response);
    const std::uint16_t own_port = server.port();
    if (::write(ready[1], &own_port, sizeof own_port) != sizeof own_port) std::_Exit(1);
    ::pause();  // until the parent ends it
    std::_Exit(0);
  }
  ::close(ready[1]);
  if (::read(ready[0], port, sizeof *port) != sizeof *port) std::exit(1);
  ::close(ready[0]);
  return pid;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// `curl` writing to `target`: /dev/null pays nothing for the bytes; a file on a tmpfs pays for its
// memory (fresh pages) as the download into memory does.
double time_curl_command(const std::string& url, const std::string& target) {
  const auto start = Clock::now();
  const std::string command = "curl -sS --fail -o '" + target + "' '" + url + "'";
  if (std::system(command.c_str()) != 0) {
    std::cerr << "the curl command failed\n";
    std::exit(1);
  }
  return seconds_since(start);
}

double time_download(const ordavo::update::AvailableUpdate& update, std::size_t expected) {
  std::uint64_t received = 0;
  const auto start = Clock::now();
  auto archive = ordavo::update::download_update(
      update, [&](std::size_t length, std::optional<std::uint64_t>) { received += length; }, [] {});
  const double elapsed = seconds_since(start);
  if (!archive || archive->size() != expected || received != expected) {
    std::cerr << "download failed: " << (archive ? "wrong size" : archive.error().text) << "\n";
    std::exit(1);
  }
  return elapsed;
}

// Writing the same number of bytes into fresh memory: the part of a download that holds the
// archive in memory and that `curl -o /dev/null` never pays (first-touch page faults).
double time_fresh_memory(std::size_t bytes) {
  const std::string piece(512 * 1024, 'x');
  const auto start = Clock::now();
  ordavo::update::UpdateArchive buffer;
  buffer.reserve(bytes);
  for (std::size_t offset = 0; offset < bytes; offset += piece.size()) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(piece.data());
    buffer.insert(buffer.end(), data, data + std::min(piece.size(), bytes - offset));
  }
  const double elapsed = seconds_since(start);
  if (buffer.size() != bytes) std::exit(1);
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::stoul(argv[1]) : 256;
  const std::size_t bytes = mib << 20;
  const auto dir = std::filesystem::temp_directory_path() / ("ordavo-download-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto archive_path = dir / "app.tar.gz";
  write_archive(archive_path, bytes);

  std::uint16_t port = 0;
  const pid_t server = serve_in_child(archive_path, &port);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/app.tar.gz";
  const ordavo::update::AvailableUpdate update{
      "0.2.15", "9.9.9", {}, {}, *ordavo::Url::parse(url), "", nlohmann::json::object()};

  // Memory first, on a fresh heap: reset the peak, download once, read the peak again.
  const auto peak_growth = [&](const ordavo::update::AvailableUpdate& download, double* elapsed) {
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const std::uint64_t before = status_kib("VmRSS:");
    *elapsed = time_download(download, bytes);
    return status_kib("VmHWM:") - before;
  };
  double first = 0;
  double unused = 0;
  const std::uint64_t rss_before = status_kib("VmRSS:");
  const std::uint64_t growth = peak_growth(update, &first);
  auto unannounced = update;
  unannounced.download_url = *ordavo::Url::parse("http://127.0.0.1:" + std::to_string(port) + "/chunked.tar.gz");
  const std::uint64_t unannounced_growth = peak_growth(unannounced, &unused);

  constexpr int kRounds = 5;
  const std::string tmpfs_file = "/dev/shm/ordavo-download-bench-" + std::to_string(::getpid());
  double best_curl = 1e9;
  double best_curl_tmpfs = 1e9;
  double best_ours = first;
  double best_fill = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    best_curl = std::min(best_curl, time_curl_command(url, "/dev/null"));
    best_curl_tmpfs = std::min(best_curl_tmpfs, time_curl_command(url, tmpfs_file));
    std::filesystem::remove(tmpfs_file);
    best_ours = std::min(best_ours, time_download(update, bytes));
    best_fill = std::min(best_fill, time_fresh_memory(bytes));
  }

  const double mb = static_cast<double>(bytes) / 1e6;
  std::printf("archive                         %zu MiB on loopback, best of %d rounds\n", mib, kRounds);
  std::printf("curl command (-o /dev/null)     %.3f s  %8.1f MB/s\n", best_curl, mb / best_curl);
  std::printf("download_update (in memory)     %.3f s  %8.1f MB/s\n", best_ours, mb / best_ours);
  std::printf("curl command (-o tmpfs file)    %.3f s  %8.1f MB/s\n", best_curl_tmpfs, mb / best_curl_tmpfs);
  std::printf("throughput ratio ours/curl      %.2f (/dev/null)  %.2f (tmpfs file)\n", best_curl / best_ours,
              best_curl_tmpfs / best_ours);
  std::printf("of which filling fresh memory   %.3f s (page faults; the archive is kept in memory)\n", best_fill);
  const auto print_growth = [&](const char* what, std::uint64_t kib) {
    std::printf("peak RSS growth, %-17s %.1f MiB = %.2f x archive size\n", what, static_cast<double>(kib) / 1024.0,
                static_cast<double>(kib) * 1024.0 / static_cast<double>(bytes));
  };
  std::printf("RSS before the downloads        %.1f MiB\n", static_cast<double>(rss_before) / 1024.0);
  print_growth("size announced", growth);
  print_growth("no size announced", unannounced_growth);

  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  std::filesystem::remove_all(dir);
  return 0;
}
