#pragma once
// Unix-domain stream sockets as the single-instance facility needs them: owned descriptors, the
// user at the other end, and a listening socket that only its owner can reach.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace ordavo::shell {

// "what: " and the system's text for error_number.
std::string system_error_text(const std::string& what, int error_number);

// Owns a file descriptor; closes it once.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release();
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// The user id of the process at the other end of a connected socket.
Result<uid_t> peer_user(int fd);

// Connecting to a path. `error_number` is errno of the failed connect (0 when connected), so the
// caller can tell "nobody there" (ENOENT, ECONNREFUSED) from other failures.
struct ConnectAttempt {
  UniqueFd socket;
  int error_number = 0;
};
// Blocks at most `timeout` (a listener whose queue is full makes connect wait); the same bound
// then applies to each write on the socket. The broken-pipe signal is suppressed for it.
ConnectAttempt connect_local(const std::filesystem::path& path, std::chrono::milliseconds timeout);

// Writes all of data; never raises SIGPIPE.
Result<void> send_all(int fd, std::string_view data);

// Where a listening socket was published, to recognise the file later.
struct PublishedSocket {
  UniqueFd socket;
  dev_t device = 0;
  ino_t inode = 0;
};
enum class PublishFailure { PathTaken, Other };
struct PublishAttempt {
  PublishedSocket published;  // valid when failure is unset
  bool ok = false;
  PublishFailure failure = PublishFailure::Other;
  std::string reason;
};
// Creates a listening socket (backlog: the system maximum) whose file is readable and writable by
// its owner only, and puts it at path without replacing anything there (PathTaken if a file
// appeared meanwhile). The socket is bound inside a private directory first, so no other user
// can reach it before its mode is set.
PublishAttempt publish_listening_socket(const std::filesystem::path& path);

// True when the file at path is still the one that was published.
bool is_same_file(const std::filesystem::path& path, dev_t device, ino_t inode);

}  // namespace ordavo::shell
