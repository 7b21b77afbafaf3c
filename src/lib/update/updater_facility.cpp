#include "lib/update/updater_facility.h"

#include "core/error_stream.h"
#include "lib/update/bundle_swap.h"

namespace ordavo::update {

void finish_interrupted_update() {
  auto bundle = find_running_bundle();
  if (!bundle) return;  // not an installed copy: nothing of ours to clean
  auto recovered = recover_interrupted_update(*bundle);
  if (!recovered) {
    write_error_line("[updater] " + recovered.error().display());
  } else if (*recovered > 0) {
    write_error_line("[updater] 已清理上次中断的更新");
  }
}

shell::Facility::StartOutcome UpdaterFacility::on_start(shell::App& app) {
  finish_interrupted_update();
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
