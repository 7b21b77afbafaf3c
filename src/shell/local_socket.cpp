#include "shell/local_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace ordavo::shell {
namespace {

#ifdef MSG_NOSIGNAL
constexpr int SEND_FLAGS = MSG_NOSIGNAL;
#else
constexpr int SEND_FLAGS = 0;  // SO_NOSIGPIPE is set on the socket instead
#endif

bool fill_address(const std::filesystem::path& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.empty() || text.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

UniqueFd stream_socket() {
#ifdef SOCK_CLOEXEC
  // Close-on-exec: programs the client starts (browser, restart) must not inherit the socket.
  return UniqueFd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
#else
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM, 0));
  if (fd) fcntl(fd.get(), F_SETFD, FD_CLOEXEC);
  return fd;
#endif
}

// A directory only this user can enter, next to path, so the socket can get its mode before
// anyone can connect to it. Removed with what is left in it when this goes.
class PrivateDirectory {
 public:
  explicit PrivateDirectory(const std::filesystem::path& beside) {
    // Named after the socket, so what belongs to which instance is plain to see; a shorter name
    // where the socket's own would make the staged path too long for an address.
    std::string pattern = (beside.parent_path() / ("." + beside.filename().native() + ".XXXXXX")).native();
    if (pattern.size() + 2 >= sizeof(sockaddr_un::sun_path)) pattern = (beside.parent_path() / ".si-XXXXXX").native();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~PrivateDirectory() {
    if (path_.empty()) return;
    unlink((path_ / "s").c_str());
    rmdir(path_.c_str());
  }
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

PublishAttempt publish_failure(PublishFailure failure, std::string reason) {
  PublishAttempt attempt;
  attempt.failure = failure;
  attempt.reason = std::move(reason);
  return attempt;
}

}  // namespace

std::string system_error_text(const std::string& what, int error_number) {
  return what + ": " + std::strerror(error_number);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

int UniqueFd::release() { return std::exchange(fd_, -1); }

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

Result<uid_t> peer_user(int fd) {
#if defined(SO_PEERCRED)
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
    return Error(system_error_text("peer credentials", errno));
  }
  return credentials.uid;
#else
  uid_t uid = 0;
  gid_t gid = 0;
  if (getpeereid(fd, &uid, &gid) != 0) return Error(system_error_text("peer credentials", errno));
  return uid;
#endif
}

ConnectAttempt connect_local(const std::filesystem::path& path, std::chrono::milliseconds timeout) {
  ConnectAttempt attempt;
  sockaddr_un address;
  if (!fill_address(path, address)) {
    attempt.error_number = ENAMETOOLONG;
    return attempt;
  }
  UniqueFd fd = stream_socket();
  if (!fd) {
    attempt.error_number = errno;
    return attempt;
  }
#ifdef SO_NOSIGPIPE
  int on = 1;
  setsockopt(fd.get(), SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof(on));
#endif
  timeval bound{};
  bound.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  bound.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof(bound));

  int rc;
  do {
    rc = connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    attempt.error_number = errno;
    return attempt;
  }
  attempt.socket = std::move(fd);
  return attempt;
}

Result<void> send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t sent = send(fd, data.data(), data.size(), SEND_FLAGS);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return Error(system_error_text("write", errno));
    }
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return success();
}

PublishAttempt publish_listening_socket(const std::filesystem::path& path) {
  sockaddr_un final_address;
  if (!fill_address(path, final_address)) return publish_failure(PublishFailure::Other, "socket path too long");

  PrivateDirectory directory(path);
  if (directory.path().empty()) {
    return publish_failure(PublishFailure::Other, system_error_text("private directory", errno));
  }
  const auto staged = directory.path() / "s";
  sockaddr_un address;
  if (!fill_address(staged, address)) return publish_failure(PublishFailure::Other, "socket path too long");

  UniqueFd fd = stream_socket();
  if (!fd) return publish_failure(PublishFailure::Other, system_error_text("socket", errno));
  if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return publish_failure(PublishFailure::Other, system_error_text("bind", errno));
  }
  if (chmod(staged.c_str(), S_IRUSR | S_IWUSR) != 0) {
    return publish_failure(PublishFailure::Other, system_error_text("chmod", errno));
  }
  if (listen(fd.get(), SOMAXCONN) != 0) {
    return publish_failure(PublishFailure::Other, system_error_text("listen", errno));
  }

  struct stat staged_status {};
  if (lstat(staged.c_str(), &staged_status) != 0) {
    return publish_failure(PublishFailure::Other, system_error_text("stat", errno));
  }
  // A hard link never replaces an existing file: of two instances that start at the same moment
  // only one gets the path, and the other connects to it.
  if (link(staged.c_str(), path.c_str()) != 0) {
    int error_number = errno;
    return publish_failure(error_number == EEXIST ? PublishFailure::PathTaken : PublishFailure::Other,
                           system_error_text("link", error_number));
  }

  // What is at the path now must be this socket, this user's, and closed to everyone else.
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0 || status.st_dev != staged_status.st_dev ||
      status.st_ino != staged_status.st_ino || status.st_uid != geteuid() ||
      (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    if (is_same_file(path, staged_status.st_dev, staged_status.st_ino)) unlink(path.c_str());
    return publish_failure(PublishFailure::Other, "the published socket is not private");
  }

  PublishAttempt attempt;
  attempt.ok = true;
  attempt.published.socket = std::move(fd);
  attempt.published.device = status.st_dev;
  attempt.published.inode = status.st_ino;
  return attempt;
}

bool is_same_file(const std::filesystem::path& path, dev_t device, ino_t inode) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && status.st_dev == device && status.st_ino == inode;
}

}  // namespace ordavo::shell
