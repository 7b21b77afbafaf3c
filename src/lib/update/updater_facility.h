#pragma once
// The updater's place among the shell's facilities: at start it finishes what an interrupted
// installation left behind. Its settings go to each update check (check_for_updates.h), which
// applies the scheme rule to them when it runs.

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
};

}  // namespace ordavo::update
