/*
 * Adapts the single-instance claim to the facility lifecycle: on_start either hands this launch
 * over to a running instance or becomes the listener that receives later launches, and on_exit
 * stops that listener so its socket file is removed.
 */
#include "shell/single_instance_facility.h"

namespace ordavo::shell {

SingleInstanceFacility::SingleInstanceFacility(std::string_view identifier, Callback on_second_instance)
    : SingleInstanceFacility(single_instance_socket_path(identifier), current_handover_message(),
                             std::move(on_second_instance)) {}

SingleInstanceFacility::SingleInstanceFacility(std::filesystem::path socket_path, HandoverMessage own_message,
                                               Callback on_second_instance, HandoverLimits limits)
    : socket_path_(std::move(socket_path)),
      own_message_(std::move(own_message)),
      on_second_instance_(std::move(on_second_instance)),
      limits_(limits) {}

Facility::StartOutcome SingleInstanceFacility::on_start(App& app) {
  // Copied so the listener's lambda owns its own callback. The lambda captures app by reference,
  // so on_exit must stop the listener while app still exists.
  auto callback = on_second_instance_;
  auto claim = claim_single_instance(
      socket_path_, own_message_,
      [&app, callback](const HandoverMessage& message) {
        if (callback) callback(app, message.arguments, message.working_directory);
      },
      limits_);
  switch (claim.outcome) {
    // HandOver makes the caller stop the build; the running instance already has this message.
    case SingleInstanceClaim::Outcome::HandedOver: return StartOutcome::HandOver;
    case SingleInstanceClaim::Outcome::Listening: listener_ = std::move(claim.listener); break;
    case SingleInstanceClaim::Outcome::Unprotected:
      // Nothing is shown: the program works, only without forwarding later launches.
      unprotected_reason_ = std::move(claim.reason);
      break;
  }
  return StartOutcome::Continue;
}

void SingleInstanceFacility::on_exit(App&) {
  if (listener_) listener_->stop();
}

}  // namespace ordavo::shell
