#include "shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/local_socket.h"

namespace ordavo::shell {

struct HandoverListener::State {
  std::filesystem::path path;
  PublishedSocket published;
  HandoverListener::Callback on_handover;
  HandoverLimits limits;
  UniqueFd wake_read;
  UniqueFd wake_write;

  std::mutex mutex;
  std::condition_variable finished_changed;
  bool finished = false;
  bool stopped = false;
  std::thread thread;

  void run();
  std::optional<std::string> read_message(int fd);
  bool woken() const;
};

namespace {

constexpr std::size_t CHUNK = 64 * 1024;
// How long stop() waits for a hand-over in progress before leaving the thread to finish alone.
constexpr auto STOP_WAIT = std::chrono::seconds(3);

bool owned_by_this_user(const std::filesystem::path& path, std::string& reason) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return true;  // nothing there
  if (status.st_uid == geteuid()) return true;
  reason = "the socket file belongs to another user";
  return false;
}

SingleInstanceClaim unprotected(std::string reason) {
  SingleInstanceClaim claim;
  claim.outcome = SingleInstanceClaim::Outcome::Unprotected;
  claim.reason = std::move(reason);
  return claim;
}

SingleInstanceClaim hand_over(UniqueFd socket, const HandoverMessage& message) {
  auto peer = peer_user(socket.get());
  if (!peer) return unprotected(peer.error().display());
  if (*peer != geteuid()) return unprotected("the running instance belongs to another user");
  auto sent = send_all(socket.get(), encode_handover_message(message));
  if (!sent) return unprotected(sent.error().display());
  // The end of the stream ends the message; close reports nothing that matters for a socket.
  socket.reset();
  SingleInstanceClaim claim;
  claim.outcome = SingleInstanceClaim::Outcome::HandedOver;
  return claim;
}

}  // namespace

HandoverListener::HandoverListener(std::shared_ptr<State> state) : state_(std::move(state)) {}

HandoverListener::~HandoverListener() { stop(); }

const std::filesystem::path& HandoverListener::path() const { return state_->path; }

void HandoverListener::stop() {
  std::unique_lock lock(state_->mutex);
  if (state_->stopped) return;
  state_->stopped = true;
  char byte = 1;
  [[maybe_unused]] auto ignored = write(state_->wake_write.get(), &byte, 1);
  // A hand-over callback may be waiting on the main thread, which may be the caller: wait a
  // bounded time, then let the thread end on its own (it holds the state it needs).
  bool done = state_->finished_changed.wait_for(lock, STOP_WAIT, [&] { return state_->finished; });
  lock.unlock();
  if (done) {
    state_->thread.join();
  } else {
    state_->thread.detach();
  }
  if (is_same_file(state_->path, state_->published.device, state_->published.inode)) {
    unlink(state_->path.c_str());
  }
}

bool HandoverListener::State::woken() const {
  pollfd fd{wake_read.get(), POLLIN, 0};
  return poll(&fd, 1, 0) > 0;
}

std::optional<std::string> HandoverListener::State::read_message(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + limits.read_timeout;
  std::string bytes;
  char chunk[CHUNK];
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_read.get(), POLLIN, 0}};
    int ready = poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (fds[1].revents & POLLIN)) return std::nullopt;
    if (ready == 0) continue;  // the deadline check above ends it
    ssize_t got = recv(fd, chunk, sizeof(chunk), MSG_DONTWAIT);
    if (got == 0) return bytes;
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return std::nullopt;
    }
    if (bytes.size() + static_cast<std::size_t>(got) > limits.max_message_bytes) return std::nullopt;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
}

void HandoverListener::State::run() {
  const int listening = published.socket.get();
  while (true) {
    pollfd fds[2] = {{listening, POLLIN, 0}, {wake_read.get(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents & POLLIN) break;
    if (!(fds[0].revents & POLLIN)) {
      if (fds[0].revents & (POLLERR | POLLNVAL)) break;
      continue;
    }
#ifdef __linux__
    UniqueFd connection(accept4(listening, nullptr, nullptr, SOCK_CLOEXEC));
#else
    UniqueFd connection(accept(listening, nullptr, nullptr));
    if (connection) fcntl(connection.get(), F_SETFD, FD_CLOEXEC);
#endif
    if (!connection) {
      // Out of descriptors: back off briefly instead of spinning; anything else is transient.
      if (errno == EMFILE || errno == ENFILE) {
        pollfd wake{wake_read.get(), POLLIN, 0};
        if (poll(&wake, 1, 100) > 0) break;
      }
      continue;
    }
    auto peer = peer_user(connection.get());
    if (!peer || *peer != geteuid()) continue;
    auto bytes = read_message(connection.get());
    connection.reset();
    if (!bytes) {
      if (woken()) break;
      continue;
    }
    auto message = parse_handover_message(*bytes);
    if (!message) continue;
    try {
      on_handover(*message);
    } catch (...) {
      // A failing handler loses this hand-over, not the listener.
    }
  }
  std::lock_guard lock(mutex);
  finished = true;
  finished_changed.notify_all();
}

std::filesystem::path single_instance_socket_path(std::string_view identifier) {
  std::string name(identifier);
  for (char& c : name) {
    if (c == '.' || c == '-') c = '_';
  }
  return std::filesystem::path("/tmp") / (name + "_si.sock");
}

SingleInstanceClaim claim_single_instance(const std::filesystem::path& path, const HandoverMessage& message,
                                          HandoverListener::Callback on_handover, HandoverLimits limits) {
  // Two rounds at most: if another instance publishes its socket between our connect and our
  // publish, connecting to it once more hands over to it.
  for (int round = 0; round < 2; ++round) {
    std::string reason;
    if (!owned_by_this_user(path, reason)) return unprotected(reason);

    auto attempt = connect_local(path, limits.send_timeout);
    if (attempt.socket) return hand_over(std::move(attempt.socket), message);
    if (attempt.error_number != ENOENT && attempt.error_number != ECONNREFUSED) {
      return unprotected(system_error_text("connect", attempt.error_number));
    }
    if (attempt.error_number == ECONNREFUSED) {
      // A stale file from an instance that ended without removing it (or something else of
      // ours in the way). Checked again right before removal: never another user's file.
      if (!owned_by_this_user(path, reason)) return unprotected(reason);
      if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        return unprotected(system_error_text("remove stale socket", errno));
      }
    }

    int wake[2];
    if (pipe(wake) != 0) return unprotected(system_error_text("pipe", errno));
    UniqueFd wake_read(wake[0]);
    UniqueFd wake_write(wake[1]);
    fcntl(wake[0], F_SETFD, FD_CLOEXEC);
    fcntl(wake[1], F_SETFD, FD_CLOEXEC);

    auto published = publish_listening_socket(path);
    if (!published.ok) {
      if (published.failure == PublishFailure::PathTaken) continue;
      return unprotected(published.reason);
    }

    auto state = std::make_shared<HandoverListener::State>();
    state->path = path;
    state->published = std::move(published.published);
    state->on_handover = std::move(on_handover);
    state->limits = limits;
    state->wake_read = std::move(wake_read);
    state->wake_write = std::move(wake_write);
    state->thread = std::thread([state] { state->run(); });

    SingleInstanceClaim claim;
    claim.outcome = SingleInstanceClaim::Outcome::Listening;
    claim.listener = std::make_unique<HandoverListener>(std::move(state));
    return claim;
  }
  return unprotected("another instance is starting at the same moment");
}

}  // namespace ordavo::shell
