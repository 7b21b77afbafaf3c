#pragma once
// Replacement of the installed bundle with the bundle inside a verified update archive.
//
// Only a directory proven to be the bundle is replaced (bundle.h): the running executable's
// canonical directory carrying the bundle marker. The archive is unpacked beside it, checked to be
// a bundle of this program (the marker, and an executable at the running executable's relative
// path), sealed (bundle modes, written to disk) and swapped in atomically (bundle_swap.h). Where
// the user may not write beside the bundle, the administrator step takes over (privileged_install.h).
//
// Blocking; call it from a worker thread, and only after verify_update has succeeded. Two calls
// must not run at once.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "core/result.h"
#include "lib/update/available_update.h"
#include "lib/update/bundle.h"

namespace ordavo::update {

// The points an installation passes, in order.
enum class InstallStep {
  unpacking,  // the first entry of the new tree is written
  unpacked,   // the whole new tree is written, not yet checked or synced
  synced,     // the new tree is checked and on disk, not yet swapped in
  exchanged,  // the new tree is the bundle; the old one waits under the staging name
  cleaned,    // the old tree is removed
};
std::string_view install_step_name(InstallStep step);

struct InstallOptions {
  // Called at each step; the installation goes on when it returns.
  std::function<void(InstallStep)> on_step;
  // Carries out the whole installation with administrator rights, when the user may not write
  // beside the bundle. Empty: such an installation fails.
  std::function<Result<void>(const Bundle& bundle)> run_privileged;
};

// Replaces the bundle of `executable` (any path to it) with the archive's.
Result<void> install_update(std::span<const std::uint8_t> archive, const std::filesystem::path& executable,
                            const InstallOptions& options);

// The running program's bundle; the administrator step is started through pkexec with the
// update's signature and version, which it verifies again itself.
Result<void> install_update(std::span<const std::uint8_t> archive, const AvailableUpdate& update);

// The options of a real installation. In a build with ORDAVO_TEST_HOOKS, the environment variable
// ORDAVO_TEST_STOP_AT_INSTALL_STEP names a step at which the process stops itself (SIGSTOP), so
// that a test can kill it there; other builds have no such variable.
InstallOptions system_install_options();

}  // namespace ordavo::update
