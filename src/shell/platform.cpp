/*
 * Resolves per-user directories from environment variables, treating an unset and an empty
 * variable alike.
 */
#include "shell/platform.h"

#include <cstdio>
#include <cstdlib>

namespace ordavo::shell::platform {
namespace {

std::filesystem::path env_path(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? std::filesystem::path(value) : std::filesystem::path();
}

}  // namespace

std::filesystem::path app_support_dir(std::string_view identifier) {
  std::filesystem::path home = env_path("HOME");
  if constexpr (is_macos) return home / "Library" / "Application Support" / identifier;
  std::filesystem::path base = env_path("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored: with HOME=/home/u and it unset or relative, identifier
  // "x" gives /home/u/.config/x.
  if (base.empty() || base.is_relative()) base = home / ".config";
  return base / identifier;
}

std::filesystem::path temp_dir() {
  if (auto tmpdir = env_path("TMPDIR"); !tmpdir.empty()) return tmpdir;
#ifdef P_tmpdir
  if (P_tmpdir[0] != '\0') return P_tmpdir;
#endif
  return "/tmp";
}

}  // namespace ordavo::shell::platform
