#pragma once
// What a shell command prints, for tests that ask desktop tools (the notification daemon, a
// session bus) what they saw.

#include <string>

namespace ordavo::testing {

// The command's standard output, or "" when it cannot run. Runs through /bin/sh.
std::string command_output(const std::string& command);

}  // namespace ordavo::testing
