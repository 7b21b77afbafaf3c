/*
 * Runs a shell command through popen and returns everything it printed to standard output, or an
 * empty string when popen fails.
 */
#include "support/command_output.h"

#include <array>
#include <cstdio>

namespace ordavo::testing {

std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    pclose(pipe);
  }
  return out;
}

}  // namespace ordavo::testing
