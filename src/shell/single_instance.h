#pragma once
// One instance at a time: the first process listens on a local socket; a later one hands its
// working directory and arguments over through it and ends. Usable without an application
// handle, so the logic runs (and is tested) in any process.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/handover_message.h"

namespace ordavo::shell {

// "/tmp/" + the identifier with "." and "-" replaced by "_" + "_si.sock".
std::filesystem::path single_instance_socket_path(std::string_view identifier);

// What one connection may cost the listener. Connections are served one at a time, so these
// bounds are what keep a stalled or endless sender from blocking later hand-overs.
struct HandoverLimits {
  // From accept to the end of the stream.
  std::chrono::milliseconds read_timeout{2000};
  // Larger than any command line Linux accepts (2 MiB in total, 128 KiB per argument, by default).
  std::size_t max_message_bytes = 4u << 20;
  // A later launch waits at most this long to connect and to write.
  std::chrono::milliseconds send_timeout{5000};
};

// Accepts hand-overs on a background thread for as long as it lives.
class HandoverListener {
 public:
  // Called on the listener's thread, once per well-formed message, one at a time.
  using Callback = std::function<void(const HandoverMessage& message)>;

  struct State;
  explicit HandoverListener(std::shared_ptr<State> state);
  ~HandoverListener();
  HandoverListener(const HandoverListener&) = delete;
  HandoverListener& operator=(const HandoverListener&) = delete;

  const std::filesystem::path& path() const;
  // Stops accepting and removes the socket file if it is still the one this listener created.
  // Idempotent; also done by the destructor.
  void stop();

 private:
  std::shared_ptr<State> state_;
};

struct SingleInstanceClaim {
  enum class Outcome {
    HandedOver,   // another instance runs and has the message: end this process with status 0
    Listening,    // this is the instance; `listener` receives later launches
    Unprotected,  // neither: start without single-instance protection (`reason` says why)
  };
  Outcome outcome = Outcome::Unprotected;
  std::unique_ptr<HandoverListener> listener;
  std::string reason;
};

// Connects to the socket at path and hands the message over, or, when nobody listens there,
// replaces a stale file and listens. Only a socket of this user is written to or removed.
SingleInstanceClaim claim_single_instance(const std::filesystem::path& path, const HandoverMessage& message,
                                          HandoverListener::Callback on_handover, HandoverLimits limits = {});

}  // namespace ordavo::shell
