#pragma once
// The file-system and process steps of a bundle replacement, as a table of functions so that a
// test can make any one of them fail. `system_install_steps` gives the real ones.

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace ordavo::update {

struct InstallSteps {
  // rename(2): an empty error code on success.
  std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>
      rename;
  // Removes a file or a directory tree; a missing path is no error.
  std::function<std::error_code(const std::filesystem::path& path)> remove_all;
  // Runs `script` with /bin/sh as the administrator, after the system has asked the user for
  // consent; `args` become the positional parameters $1, $2, ... and are never part of the command
  // text. True when the script ran and exited with status 0. Blocks until it has.
  std::function<bool(const std::string& script, const std::vector<std::string>& args)>
      run_privileged;
  // Sets the modification time of `path` to the present; failures are of no consequence.
  std::function<void(const std::filesystem::path& path)> touch;
};

InstallSteps system_install_steps();

// The argument vector that runs `script` through /bin/sh with administrator rights: pkexec on
// Linux, the system script host on macOS. Exposed so that it can be checked without a prompt.
std::vector<std::string> privileged_command(const std::string& script,
                                            const std::vector<std::string>& args);

// Runs `argv` (argv[0] looked up in PATH) and waits for it. Its exit status, or -1 when it could
// not be started or did not exit normally.
int run_and_wait(const std::vector<std::string>& argv);

}  // namespace ordavo::update
