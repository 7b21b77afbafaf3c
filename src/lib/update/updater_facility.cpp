/*
 * At start, cleans whatever an interrupted installation left beside the running bundle. It logs a
 * failure, or a notice when something was removed, and always lets start continue.
 */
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

shell::Facility::StartOutcome UpdaterFacility::on_start(shell::App&) {
  finish_interrupted_update();
  // A failed cleanup is only logged and never stops start-up.
  return StartOutcome::Continue;
}

}  // namespace ordavo::update
