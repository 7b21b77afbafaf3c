/*
 * Reads and writes whole files and reports failures as errors that carry the action, the path and
 * the strerror text of errno. The atomic write uses write_file on a sibling temporary file, then
 * renames it over the target.
 */
#include "core/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ordavo {
namespace {

// Reads errno when called, so every caller builds the error right after the failing call, before
// close or remove can change errno.
Error system_error(const std::string& what, const std::filesystem::path& path) {
  return Error(what + " " + path.string() + ": " + std::strerror(errno));
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return system_error("cannot open", path);
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return system_error("cannot read", path);
  return out.str();
}

Result<void> write_file(const std::filesystem::path& path, std::string_view text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return system_error("cannot open", path);
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    // An interrupted write is retried, and a short write just advances p and left until every byte
    // is written.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      auto error = system_error("cannot write", path);
      ::close(fd);
      return error;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // Delayed write errors can surface at close, so a failing close is reported as a write failure.
  if (::close(fd) != 0) return system_error("cannot write", path);
  return success();
}

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::path temp = path;
  // The process id in the name keeps two processes writing the same target from sharing a
  // temporary file; rename within one directory replaces the target in one step.
  temp += ".tmp-" + std::to_string(::getpid());
  if (auto written = write_file(temp, text); !written) return written;
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    auto error = system_error("cannot replace", path);
    std::remove(temp.c_str());
    return error;
  }
  return success();
}

}  // namespace ordavo
