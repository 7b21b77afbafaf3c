#include "lib/update/updater_facility.h"

namespace ordavo::update {

shell::Facility::StartOutcome UpdaterFacility::on_start(shell::App& app) {
  auto read = read_updater_settings_of(app.config());
  std::lock_guard lock(mutex_);
  settings_.emplace(std::move(read));
  return StartOutcome::Continue;
}

std::optional<Result<UpdaterSettings>> UpdaterFacility::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

Result<UpdaterSettings> updater_settings(shell::App& app) {
  if (auto* facility = dynamic_cast<UpdaterFacility*>(app.find_facility(UPDATER_FACILITY_NAME))) {
    if (auto settings = facility->settings()) return std::move(*settings);
  }
  return read_updater_settings_of(app.config());
}

}  // namespace ordavo::update
