#pragma once
// The single-instance facility. Registered first: when another instance runs, it hands this
// launch's working directory and arguments over and the build stops before anything else starts.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/facility.h"
#include "shell/single_instance.h"

namespace ordavo::shell {

class SingleInstanceFacility final : public Facility {
 public:
  // Runs on the listener's thread, once per hand-over, one at a time.
  using Callback =
      std::function<void(App& app, const std::vector<std::string>& arguments, const std::string& working_directory)>;

  // The socket named after the application identifier; this process's own hand-over message.
  SingleInstanceFacility(std::string_view identifier, Callback on_second_instance);
  SingleInstanceFacility(std::filesystem::path socket_path, HandoverMessage own_message, Callback on_second_instance,
                         HandoverLimits limits = {});

  std::string_view name() const override { return "single-instance"; }
  StartOutcome on_start(App& app) override;
  void on_exit(App& app) override;

  // After on_start: whether this instance receives hand-overs, and if not, why.
  bool listening() const { return listener_ != nullptr; }
  const std::string& unprotected_reason() const { return unprotected_reason_; }

 private:
  std::filesystem::path socket_path_;
  HandoverMessage own_message_;
  Callback on_second_instance_;
  HandoverLimits limits_;
  std::unique_ptr<HandoverListener> listener_;
  std::string unprotected_reason_;
};

}  // namespace ordavo::shell
