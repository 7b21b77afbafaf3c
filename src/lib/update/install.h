#pragma once
// Replacement of the installed bundle with the bundle inside a verified update archive.
//
// The bundle is the directory that holds the executable (or, for an executable inside
// "Contents/MacOS", the directory two levels up). The archive is unpacked into a fresh temporary
// directory; the current bundle is moved aside into a second one, the unpacked bundle is moved in,
// and both temporary directories are removed. Where the user may not write beside the bundle, the
// move is done by a shell script run with administrator rights, the paths passed as arguments.
//
// The program is never left without a complete bundle: whenever the new one cannot be put in place
// after the current one was moved aside, the current one is moved back.
//
// Blocking; call it from a worker thread (never the main thread, whose loop the administrator
// prompt may need), and only after verify_update has succeeded. Two calls must not run at once.

#include <cstdint>
#include <filesystem>
#include <span>

#include "core/result.h"
#include "lib/update/install_steps.h"

namespace ordavo::update {

struct InstallTarget {
  std::filesystem::path executable;  // absolute path of the program's executable
  std::filesystem::path temp_base;   // where the temporary directories are made
};

// The running program: /proc/self/exe, and TMPDIR when set, else /tmp.
Result<InstallTarget> running_install_target();

// The bundle of `executable`. Fails with "Failed to determine updater package extract path." for a
// relative path and for a directory that is not the program's own (the root or a shared directory
// such as /usr/bin), which must never be replaced wholesale.
Result<std::filesystem::path> bundle_path_for(const std::filesystem::path& executable);

Result<void> install_update(std::span<const std::uint8_t> archive, const InstallTarget& target,
                            const InstallSteps& steps = system_install_steps());

// The running program's bundle, with the real file system.
Result<void> install_update(std::span<const std::uint8_t> archive);

}  // namespace ordavo::update
