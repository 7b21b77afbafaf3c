#include "lib/update/bundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace ordavo::update {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUnresolvable = "Failed to determine updater package extract path.";

// At most this much of the marker is read: anything longer is not a marker.
constexpr std::size_t kMarkerReadLimit = 256;

bool is_regular_file_not_link(const fs::path& path, struct stat& st) {
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool has_bundle_marker(const fs::path& dir) {
  // O_NOFOLLOW: a link named like the marker proves nothing about this directory.
  int fd = ::open((dir / BUNDLE_MARKER_NAME).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  std::string content(kMarkerReadLimit + 1, '\0');
  ssize_t got = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) got = ::read(fd, content.data(), content.size());
  ::close(fd);
  if (got < 0) return false;
  content.resize(static_cast<std::size_t>(got));
  return content == BUNDLE_MARKER_CONTENT;
}

Result<Bundle> find_bundle(const fs::path& executable) {
  std::error_code ec;
  const fs::path resolved = fs::canonical(executable, ec);
  if (ec || !resolved.has_parent_path()) return Error(kUnresolvable);
  fs::path dir = resolved.parent_path();
  fs::path relative = resolved.filename();
  // A macOS application keeps its executable in Contents/MacOS; the bundle is the .app above.
  if (dir.filename() == "MacOS" && dir.parent_path().filename() == "Contents") {
    relative = fs::path("Contents") / "MacOS" / relative;
    dir = dir.parent_path().parent_path();
  }
  if (dir == dir.root_path() || !has_bundle_marker(dir)) return Error(NOT_A_BUNDLE_ERROR);
  return Bundle{dir, relative};
}

Result<Bundle> find_running_bundle() { return find_bundle("/proc/self/exe"); }

Result<void> check_unpacked_bundle(const fs::path& tree, const fs::path& executable) {
  if (!has_bundle_marker(tree)) {
    return Error(std::string("The update archive is not a bundle of this program: it has no `") + BUNDLE_MARKER_NAME +
                 "` marker");
  }
  struct stat st;
  if (!is_regular_file_not_link(tree / executable, st) || (st.st_mode & S_IXUSR) == 0) {
    return Error("The update archive has no executable `" + executable.string() + "`");
  }
  return success();
}

}  // namespace ordavo::update
