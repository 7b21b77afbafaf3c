#include "lib/update/install.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "lib/update/unpack.h"

namespace ordavo::update {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSetAsideName = "current_app";

// Run as the administrator with $1 = bundle, $2 = unpacked bundle. The new bundle takes the
// current one's owner (the user unpacked it, and a bundle in a system directory must not become
// writable by that user); the current one is set aside beside itself, so that moving it is a
// rename, and comes back if the new one cannot be moved in whole.
constexpr const char* kPrivilegedSwapScript =
    "chown -R -h --reference=\"$1\" -- \"$2\" || exit 1\n"
    "old=$(mktemp -d -- \"$1.previous-XXXXXX\") || exit 1\n"
    "mv -T -- \"$1\" \"$old/current_app\" || { rmdir -- \"$old\"; exit 1; }\n"
    "if mv -T -- \"$2\" \"$1\"; then rm -rf -- \"$old\"; touch -c -- \"$1\"; exit 0; fi\n"
    "rm -rf -- \"$1\"\n"
    "mv -T -- \"$old/current_app\" \"$1\" && rmdir -- \"$old\"\n"
    "exit 1\n";

bool is_shared_directory(const fs::path& dir) {
  static constexpr std::array<const char*, 14> kShared = {
      "/",          "/bin",       "/sbin",          "/usr",           "/usr/bin",
      "/usr/sbin",  "/usr/local", "/usr/local/bin", "/usr/local/sbin", "/usr/games",
      "/usr/lib",   "/usr/libexec", "/opt",         "/tmp"};
  for (const char* shared : kShared) {
    if (dir == shared) return true;
  }
  const char* home = std::getenv("HOME");
  return home && *home && dir == fs::path(home).lexically_normal();
}

bool same_device(const fs::path& a, const fs::path& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

Result<fs::path> make_temp_dir(const fs::path& base, const std::string& prefix) {
  std::string name = (base / (prefix + "XXXXXX")).string();
  if (::mkdtemp(name.data()) == nullptr) return Error("failed to create temporary directory");
  return fs::path(name);
}

struct TempDirs {
  fs::path unpack;
  fs::path aside;
};

// Both directories go to `base`. When that is another file system than the bundle's, they go
// beside the bundle instead where the user may write there, so that both moves stay renames.
Result<TempDirs> make_temp_dirs(const fs::path& base, const fs::path& bundle) {
  const fs::path parent = bundle.parent_path();
  std::vector<std::pair<fs::path, std::string>> places;
  if (!same_device(base, parent)) places.emplace_back(parent, ".ordavo-update-");
  places.emplace_back(base, "ordavo-update-");
  for (const auto& [dir, prefix] : places) {
    auto unpack = make_temp_dir(dir, prefix);
    if (!unpack) continue;
    auto aside = make_temp_dir(dir, prefix);
    if (aside) return TempDirs{*unpack, *aside};
    std::error_code ignored;
    fs::remove(*unpack, ignored);
  }
  return Error("failed to create temporary directory");
}

bool is_permission_error(const std::error_code& ec) {
  // EXDEV only reaches here when no temporary directory could be made beside the bundle, that is
  // when the user may not write there.
  return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted ||
         ec == std::errc::cross_device_link;
}

// The unpacked bundle root is a mkdtemp directory (mode 0700); give it the current bundle's mode
// so that the replaced program stays usable by everyone who could use it before.
void copy_mode(const fs::path& from, const fs::path& to) {
  struct stat st;
  if (::stat(from.c_str(), &st) == 0) ::chmod(to.c_str(), st.st_mode & 07777);
}

Result<void> swap_bundles(const fs::path& bundle, const TempDirs& dirs, const InstallSteps& steps,
                          bool& keep_aside) {
  const fs::path aside = dirs.aside / kSetAsideName;
  if (std::error_code ec = steps.rename(bundle, aside)) {
    if (!is_permission_error(ec)) return Error(ec.message());
    if (!steps.run_privileged(kPrivilegedSwapScript, {bundle.string(), dirs.unpack.string()})) {
      return Error("Failed to move the new app into place");
    }
    return success();
  }

  std::error_code ec = steps.remove_all(bundle);
  if (!ec) ec = steps.rename(dirs.unpack, bundle);
  if (!ec) return success();

  // The new bundle is not in place: put the current one back. rename() is atomic, so the bundle
  // path holds at most leftovers of the failed step, never part of the current bundle.
  static_cast<void>(steps.remove_all(bundle));
  if (std::error_code restore = steps.rename(aside, bundle)) {
    keep_aside = true;
    return Error(ec.message() + "; the previous version is kept at " + aside.string());
  }
  return Error(ec.message());
}

}  // namespace

Result<InstallTarget> running_install_target() {
  std::error_code ec;
  fs::path executable = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return Error("Failed to determine updater package extract path.");
  const char* tmpdir = std::getenv("TMPDIR");
  return InstallTarget{executable, tmpdir && *tmpdir ? fs::path(tmpdir) : fs::path("/tmp")};
}

Result<fs::path> bundle_path_for(const fs::path& executable) {
  const Error unusable("Failed to determine updater package extract path.");
  if (!executable.is_absolute()) return unusable;
  fs::path dir = executable.lexically_normal().parent_path();
  if (dir.filename() == "MacOS" && dir.parent_path().filename() == "Contents") {
    dir = dir.parent_path().parent_path();
  }
  if (dir.empty() || dir == dir.root_path() || is_shared_directory(dir)) return unusable;
  return dir;
}

Result<void> install_update(std::span<const std::uint8_t> archive, const InstallTarget& target,
                            const InstallSteps& steps) {
  auto bundle = bundle_path_for(target.executable);
  if (!bundle) return bundle.error();
  auto dirs = make_temp_dirs(target.temp_base, *bundle);
  if (!dirs) return dirs.error();

  bool keep_aside = false;
  Result<void> outcome = unpack_update_archive(archive, dirs->unpack);
  if (outcome) {
    copy_mode(*bundle, dirs->unpack);
    outcome = swap_bundles(*bundle, *dirs, steps, keep_aside);
  }
  if (outcome) steps.touch(*bundle);

  // Left-overs are of no consequence to the installed program, so failures here are ignored.
  static_cast<void>(steps.remove_all(dirs->unpack));
  if (!keep_aside) static_cast<void>(steps.remove_all(dirs->aside));
  return outcome;
}

Result<void> install_update(std::span<const std::uint8_t> archive) {
  auto target = running_install_target();
  if (!target) return target.error();
  return install_update(archive, *target);
}

}  // namespace ordavo::update
