/*
 * Runs the minisign command-line tool through the shell to make key pairs and signatures for
 * tests. Each helper builds a command from quoted paths, runs it with std::system and throws
 * runtime_error on a nonzero exit.
 */
#include "support/minisign_tool.h"

#include <cstdlib>
#include <stdexcept>

#include <sys/wait.h>

#include "support/scratch_dir.h"

namespace ordavo::test {

namespace fs = std::filesystem;

int run_shell(const std::string& command) {
  int status = std::system(command.c_str());
  // Gives the exit code, or -1 when the command did not exit normally.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each embedded quote closes the quoting, adds an escaped quote and reopens it: it's becomes
// 'it'\''s'.
std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

MinisignKeys make_minisign_keys(const fs::path& dir, const std::string& name) {
  MinisignKeys keys{dir / (name + ".pub"), dir / (name + ".key")};
  std::string command =
      "minisign -G -W -f -p " + shell_quote(keys.public_key) + " -s " + shell_quote(keys.secret_key) + " >/dev/null";
  if (run_shell(command) != 0) throw std::runtime_error("minisign -G failed");
  return keys;
}

std::string minisign_sign(const MinisignKeys& keys, const fs::path& file, bool legacy,
                          const std::string& trusted_comment) {
  // The signature lands beside the file with a .minisig suffix and is read back as text.
  fs::path signature = file.string() + ".minisig";
  std::string command = "minisign -S" + std::string(legacy ? " -l" : "") + " -s " + shell_quote(keys.secret_key) +
                        " -m " + shell_quote(file) + " -x " + shell_quote(signature) + " -t " +
                        shell_quote(trusted_comment) + " >/dev/null";
  if (run_shell(command) != 0) throw std::runtime_error("minisign -S failed");
  return read_file(signature);
}

}  // namespace ordavo::test
