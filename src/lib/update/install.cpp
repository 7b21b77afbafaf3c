/*
 * Replaces the bundle that holds the running executable with the contents of an update archive.
 * install_update finds the bundle, recovers from an interrupted earlier update, and makes a
 * staging directory. When making it is refused for lack of permission, the whole installation goes
 * to options.run_privileged if one is set. Otherwise replace_bundle unpacks, checks and seals the
 * staging tree, exchanges it with the bundle directory and removes the tree left behind, reporting
 * each stage through options.on_step.
 */
#include "lib/update/install.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>

#include "core/error_stream.h"
#include "lib/update/bundle_swap.h"
#include "lib/update/privileged_install.h"
#include "lib/update/unpack.h"

namespace ordavo::update {
namespace {

namespace fs = std::filesystem;

bool is_permission_error(const std::error_code& ec) {
  return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted;
}

// Removes the staging directory when the installation leaves early.
class StagingCleanup {
 public:
  explicit StagingCleanup(fs::path staging) : staging_(std::move(staging)) {}
  ~StagingCleanup() {
    if (!staging_.empty()) static_cast<void>(remove_tree_durably(staging_));
  }
  StagingCleanup(const StagingCleanup&) = delete;
  StagingCleanup& operator=(const StagingCleanup&) = delete;
  void release() { staging_.clear(); }

 private:
  fs::path staging_;
};

void step(const InstallOptions& options, InstallStep s) {
  if (options.on_step) options.on_step(s);
}

Result<void> replace_bundle(std::span<const std::uint8_t> archive, const Bundle& bundle, const fs::path& staging,
                            const InstallOptions& options) {
  // Until release is called, any early return below removes the staging tree.
  StagingCleanup cleanup(staging);
  auto unpacked = unpack_update_archive(archive, staging, [&](std::size_t count) {
    // on_step sees unpacking only when the callback gets a count of 1, not once per count.
    if (count == 1) step(options, InstallStep::unpacking);
  });
  if (!unpacked) return unpacked;
  step(options, InstallStep::unpacked);
  if (auto checked = check_unpacked_bundle(staging, bundle.executable); !checked) return checked;
  if (auto sealed = seal_tree(staging); !sealed) return sealed;
  step(options, InstallStep::synced);
  if (auto exchanged = exchange_directories(staging, bundle.dir); !exchanged) return exchanged;
  step(options, InstallStep::exchanged);
  // Released before the removal, so that the destructor does not try the removal again and a
  // failed removal cannot fail an installation that has already taken effect.
  cleanup.release();
  // The new bundle is in place: an old tree that cannot go now goes at the next start.
  if (auto removed = remove_tree_durably(staging); !removed) {
    write_error_line("[updater] " + removed.error().display());
  }
  step(options, InstallStep::cleaned);
  ::utimensat(AT_FDCWD, bundle.dir.c_str(), nullptr, 0);  // the bundle's time is the update's
  return success();
}

}  // namespace

std::string_view install_step_name(InstallStep s) {
  switch (s) {
    case InstallStep::unpacking: return "unpacking";
    case InstallStep::unpacked: return "unpacked";
    case InstallStep::synced: return "synced";
    case InstallStep::exchanged: return "exchanged";
    case InstallStep::cleaned: return "cleaned";
  }
  return "";
}

Result<void> install_update(std::span<const std::uint8_t> archive, const fs::path& executable,
                            const InstallOptions& options) {
  auto bundle = find_bundle(executable);
  if (!bundle) return bundle.error();
  // A failed recovery is written out but does not stop the installation.
  if (auto recovered = recover_interrupted_update(*bundle); !recovered) {
    write_error_line("[updater] " + recovered.error().display());
  }
  std::error_code ec;
  auto staging = make_staging_dir(bundle->dir, ec);
  if (!staging) {
    // Only a permission refusal goes to the privileged path; any other failure, or an empty
    // run_privileged, returns the error.
    if (is_permission_error(ec) && options.run_privileged) return options.run_privileged(*bundle);
    return staging.error();
  }
  return replace_bundle(archive, *bundle, *staging, options);
}

Result<void> install_update(std::span<const std::uint8_t> archive, const AvailableUpdate& update) {
  InstallOptions options = system_install_options();
  // The lambda holds `archive` and `update` by reference and is called only within install_update
  // below, while both still exist.
  options.run_privileged = [&](const Bundle& bundle) {
    return run_privileged_install(bundle, archive, update.signature, update.version);
  };
  return install_update(archive, "/proc/self/exe", options);
}

InstallOptions system_install_options() {
  InstallOptions options;
#ifdef ORDAVO_TEST_HOOKS
  const char* stop_at = std::getenv("ORDAVO_TEST_STOP_AT_INSTALL_STEP");
  if (stop_at && *stop_at) {
    options.on_step = [stop = std::string(stop_at)](InstallStep s) {
      // Every step other than the named one passes. At the named step the process reports it and
      // stops itself with SIGSTOP, staying stopped until it gets SIGCONT or is killed.
      if (install_step_name(s) != stop) return;
      write_error_line("[updater] test stop at " + stop);
      std::raise(SIGSTOP);
    };
  }
#endif
  return options;
}

}  // namespace ordavo::update
