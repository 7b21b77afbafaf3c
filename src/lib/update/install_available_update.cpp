/*
 * Carries an accepted update from download through verification and installation to a restart, and
 * shows any failure in a dialog. A process-wide atomic flag, held through the scoped
 * InstallationClaim, lets only one call get past the start; a later call while it is held tells
 * the user and returns. download_verify_install runs the three UpdateOperations in order and stops
 * at the first error, feeding download progress to the ProgressReporter that drives the window.
 */
#include "lib/update/install_available_update.h"

#include <atomic>

#include "config/window_labels.h"
#include "core/error_stream.h"
#include "lib/update/update_progress.h"

namespace ordavo::update {
namespace {

// The bundle is one per process, so the claim on replacing it is too.
std::atomic_flag installation_running = ATOMIC_FLAG_INIT;

// Held for one installation; released also when restart() leaves by an exception (tests).
class InstallationClaim {
 public:
  // test_and_set returns the previous value: the first caller sees false and holds the claim, and
  // a concurrent second caller sees true and does not.
  InstallationClaim() : held_(!installation_running.test_and_set()) {}
  ~InstallationClaim() {
    // Only the holder clears the flag; a refused claim that cleared it would free the running
    // installation's claim.
    if (held_) installation_running.clear();
  }
  InstallationClaim(const InstallationClaim&) = delete;
  InstallationClaim& operator=(const InstallationClaim&) = delete;
  bool held() const { return held_; }

 private:
  bool held_;
};

Result<void> download_verify_install(const UpdaterSettings& settings, const AvailableUpdate& update,
                                     const UpdateOperations& operations, ProgressReporter& progress) {
  auto archive = operations.download(
      update, [&](std::size_t length, std::optional<std::uint64_t> total) { progress.on_chunk(length, total); },
      [&] { progress.on_finished(); });
  if (!archive) return archive.error();
  // The release that verification expects is derived from the offered and the running versions; an
  // error here stops the installation before anything is verified.
  auto expected = expected_release(update.version, update.current_version);
  if (!expected) return expected.error();
  if (auto verified = operations.verify(*archive, update.signature, settings.pubkey, *expected); !verified) {
    return verified;
  }
  // Install gets the same in-memory archive that was just verified.
  return operations.install(*archive, update);
}

void report_failure(shell::App& app, const std::shared_ptr<shell::Window>& window, const Error& error) {
  write_error_line("[updater] 升级失败: " + error.display());
  // The window may be empty, hence the check before closing it.
  if (window) window->close();
  app.show_message_dialog({shell::DialogKind::Error, UPDATE_DIALOG_TITLE,
                           UPGRADE_FAILED_PREFIX + error.display() + UPGRADE_FAILED_SUFFIX,
                           shell::DialogButtons::ok()});
}

}  // namespace

void install_available_update(shell::App& app, const UpdaterSettings& settings, const AvailableUpdate& update,
                              const UpdateOperations& operations) {
  // Claimed before anything else: a leftover progress window (closed when the new one opens) may
  // be the running installation's.
  InstallationClaim claim;
  if (!claim.held()) {
    write_error_line("[updater] 已有更新正在安装，" + update.version + " 不再重复安装");
    app.show_message_dialog(
        {shell::DialogKind::Info, UPDATE_DIALOG_TITLE, ALREADY_INSTALLING_MESSAGE, shell::DialogButtons::ok()});
    return;
  }

  auto window = open_progress_window(app, update.version);
  ProgressReporter progress(app.clock(), window);

  if (auto installed = download_verify_install(settings, update, operations, progress); !installed) {
    report_failure(app, window, installed.error());
    return;
  }
  write_error_line("[updater] 安装完成，即将重启…");
  const Error not_restarted = app.restart();  // returns only when the program cannot start again
  write_error_line("[updater] 重启失败: " + not_restarted.display());
  if (window) window->close();
  app.show_message_dialog({shell::DialogKind::Error, UPDATE_DIALOG_TITLE,
                           RESTART_FAILED_PREFIX + not_restarted.display() + RESTART_FAILED_SUFFIX,
                           shell::DialogButtons::ok()});
}

}  // namespace ordavo::update
