#pragma once
// A check or an installation on the fake shell: a configuration record of our own (running
// version, endpoints, transport rule, key), the environment variables cleared, a loopback update
// server, and the error lines captured.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/client_config.h"
#include "lib/update/update_operations.h"
#include "support/error_lines.h"
#include "support/fake_shell.h"
#include "support/http_test_server.h"
#include "support/temp_dir.h"

namespace ordavo::update::test {

class UpdaterFlow : public ::testing::Test {
 protected:
  UpdaterFlow() : config_(config::client_config()) {
    set_running_version("1.9.9");
    config_.facility_settings.updater.endpoints = {server_.url("/configured.json")};
  }

  void set_running_version(const std::string& version) { config_.version = version; }
  void set_insecure_allowed(bool allowed) {
    config_.facility_settings.updater.dangerous_insecure_transport_protocol = allowed;
  }
  // The app is made on first use, so tests can change the record before.
  ordavo::testing::FakeApp& app() {
    if (!app_) app_ = std::make_unique<ordavo::testing::FakeApp>();
    return *app_;
  }

  // A dynamic manifest (top-level url and signature) offering `version` at /configured.json.
  void serve_manifest(nlohmann::json manifest) {
    server_.route("/configured.json", ordavo::testing::HttpResponse::json(manifest.dump()));
  }
  nlohmann::json manifest(const std::string& version) const {
    return {{"version", version}, {"url", server_.url("/update.tar.gz")}, {"signature", "c2ln"}};
  }

  // Real find; a download that records the version and fails, so nothing is installed.
  UpdateOperations operations() {
    UpdateOperations ops = real_update_operations();
    ops.download = [this](const AvailableUpdate& update, const DownloadChunkCallback&,
                          const DownloadFinishedCallback&) -> Result<UpdateArchive> {
      downloads_.push_back(update.version);
      return Error("download stopped by the test");
    };
    return ops;
  }

  // The error lines written between the two calls, each ended by a line break.
  void capture_stderr() { error_lines_.emplace(); }
  std::string captured_stderr() {
    std::string text = error_lines_ ? error_lines_->text() : std::string();
    error_lines_.reset();
    return text;
  }

  std::vector<std::string> dialog_titles() {
    std::vector<std::string> titles;
    for (const auto& dialog : app().dialogs()) titles.push_back(dialog.title);
    return titles;
  }

  ordavo::testing::ScopedEnv endpoint_env_{"ORDAVO_UPDATE_ENDPOINT", nullptr};
  ordavo::testing::ScopedEnv auto_install_env_{"ORDAVO_AUTO_INSTALL", nullptr};
  ordavo::testing::HttpTestServer server_;
  config::ClientConfig config_;
  std::unique_ptr<ordavo::testing::FakeApp> app_;
  std::vector<std::string> downloads_;
  std::optional<ordavo::testing::ErrorLines> error_lines_;
};

}  // namespace ordavo::update::test
