#pragma once
// The updater's place among the shell's facilities. It reads the updater section of the
// configuration record once, when the application is built, and keeps the outcome for every
// update check of the run. Invalid settings (an endpoint that breaks the scheme rule, a missing
// key) do not stop the program: each check then fails with their error.

#include <mutex>
#include <optional>

#include "core/result.h"
#include "lib/update/updater_settings.h"
#include "shell/app.h"
#include "shell/facility.h"

namespace ordavo::update {

inline constexpr const char* UPDATER_FACILITY_NAME = "updater";

// Removes what an installation interrupted by a crash or a kill left beside the running bundle
// (the bundle itself is always complete, old or new). Runs when the facility starts, after the
// single-instance facility, so no other client of this bundle is running.
void finish_interrupted_update();

class UpdaterFacility final : public shell::Facility {
 public:
  std::string_view name() const override { return UPDATER_FACILITY_NAME; }
  StartOutcome on_start(shell::App& app) override;

  // The settings read at start, or their error; nothing before the facility has started.
  // Any thread.
  std::optional<Result<UpdaterSettings>> settings() const;

 private:
  mutable std::mutex mutex_;
  std::optional<Result<UpdaterSettings>> settings_;
};

// The settings an update check works with: the updater facility's, or, where the application
// was built without it, read from the application's configuration record now.
Result<UpdaterSettings> updater_settings(shell::App& app);

}  // namespace ordavo::update
