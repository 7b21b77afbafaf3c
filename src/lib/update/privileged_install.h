#pragma once
// The administrator step of an installation, for a bundle the user may not write beside (a
// system-wide install, owned by root).
//
// The client never hands root a tree to move: anything in the user's reach could be changed while
// the password prompt is open. Instead the installed, root-owned executable is started through
// /usr/bin/pkexec in its install mode, given the archive file, the signature text and the offered
// version. As root it reads the archive once into memory, verifies those bytes against its own
// compiled-in key and its own version rule (the signed version is the offered one, above its own,
// for its platform), unpacks them into a fresh root-owned staging directory beside its bundle and
// swaps it in, exactly like an unprivileged installation.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "lib/update/bundle.h"

namespace ordavo::update {

// The first argument of the install mode.
inline constexpr const char* INSTALL_MODE_ARGUMENT = "--install-update";
inline constexpr const char* PKEXEC_PATH = "/usr/bin/pkexec";
inline constexpr const char* PRIVILEGED_INSTALL_ERROR = "Failed to move the new app into place";

// pkexec, the bundle's executable, the install mode and its three arguments.
std::vector<std::string> privileged_install_command(const Bundle& bundle, const std::string& archive_file,
                                                    const std::string& signature_file, const std::string& version);

// Writes the archive and the signature to a private temporary directory, runs the install mode
// through pkexec and waits for it (the system asks for the administrator's password meanwhile).
// Fails with PRIVILEGED_INSTALL_ERROR when it was refused, cancelled or failed.
Result<void> run_privileged_install(const Bundle& bundle, std::span<const std::uint8_t> archive,
                                    const std::string& signature, const std::string& version);

// The install mode, with the arguments after INSTALL_MODE_ARGUMENT: archive file, signature file,
// offered version. Writes its errors to the error stream; the process's exit status.
int run_install_mode(const std::vector<std::string>& args);

// Runs `argv` (argv[0] an absolute path, never looked up) and waits for it. Its exit status, or -1
// when it could not be started or did not exit normally.
int run_and_wait(const std::vector<std::string>& argv);

}  // namespace ordavo::update
