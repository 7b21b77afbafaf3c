#pragma once
// Keys and signatures made by the real `minisign` command, for tests of the verifier.

#include <filesystem>
#include <string>

namespace ordavo::test {

struct MinisignKeys {
  std::filesystem::path public_key;
  std::filesystem::path secret_key;  // not password-protected
};

// Runs `command` through /bin/sh; its exit status.
int run_shell(const std::string& command);

// Quotes `text` for /bin/sh (single quotes).
std::string shell_quote(const std::string& text);

// A new key pair in `dir`, files "<name>.pub" and "<name>.key".
MinisignKeys make_minisign_keys(const std::filesystem::path& dir, const std::string& name);

// Signs `file` (pre-hashed unless `legacy`) and returns the signature file's text.
std::string minisign_sign(const MinisignKeys& keys, const std::filesystem::path& file, bool legacy = false,
                          const std::string& trusted_comment = "test release");

}  // namespace ordavo::test
