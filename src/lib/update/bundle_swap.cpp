/*
 * Carries out the file-system steps of replacing the bundle. A staging directory is made beside it
 * and sealed, so every entry has its bundle mode and is fsynced deepest first. It is swapped in
 * with one renameat2 exchange, and the name left over is removed. Each failure names the path and
 * the system's reason.
 */
#include "lib/update/bundle_swap.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "lib/update/unpack.h"

namespace ordavo::update {
namespace {

namespace fs = std::filesystem;

Error system_error(const std::string& what, const fs::path& path, int error) {
  return Error(what + " " + path.string() + ": " + std::strerror(error));
}

// Owns one descriptor and closes it on every return path; a negative value means the open failed,
// and nothing is closed.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// fsync of a file or directory, opened without following a link.
Result<void> sync_path(const fs::path& path, bool directory) {
  // O_NOFOLLOW makes the open fail on a link instead of syncing what the link points to.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (directory ? O_DIRECTORY : 0)));
  if (fd.get() < 0) return system_error("cannot open", path, errno);
  if (::fsync(fd.get()) != 0) return system_error("cannot write to disk", path, errno);
  return success();
}

Result<void> seal_entry(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return system_error("cannot read", path, errno);
  if (S_ISLNK(st.st_mode)) return success();  // a link's own mode means nothing
  const bool directory = S_ISDIR(st.st_mode);
  if (!directory && !S_ISREG(st.st_mode)) return Error("unexpected file type at " + path.string());
  // bundle_mode derives the wanted mode from the entry's kind and its current permission bits.
  // chmod runs only when the two differ, but the entry is synced either way.
  const mode_t mode = bundle_mode(directory, st.st_mode & 07777);
  if ((st.st_mode & 07777) != mode && ::chmod(path.c_str(), mode) != 0) {
    return system_error("cannot set the mode of", path, errno);
  }
  return sync_path(path, directory);
}

}  // namespace

std::string staging_prefix(const fs::path& bundle_dir) { return bundle_dir.filename().string() + ".update-"; }

Result<fs::path> make_staging_dir(const fs::path& bundle_dir, std::error_code& ec) {
  // mkdtemp replaces the six X characters in place; for example, /usr/lib/ordavo-desktop gives
  // /usr/lib/ordavo-desktop.update-Ab12Cd.
  std::string name = (bundle_dir.parent_path() / (staging_prefix(bundle_dir) + "XXXXXX")).string();
  if (::mkdtemp(name.data()) == nullptr) {
    ec = std::error_code(errno, std::generic_category());
    return Error("failed to create temporary directory");
  }
  return fs::path(name);
}

Result<void> seal_tree(const fs::path& tree) {
  std::error_code ec;
  // Depth first, so that each directory is synced after its entries.
  std::vector<fs::path> directories{tree};
  for (fs::recursive_directory_iterator it(tree, ec), end; !ec && it != end; it.increment(ec)) {
    // Links, including links to directories, go to seal_entry, which leaves them alone. Real
    // directories wait for the reverse pass.
    if (!it->is_symlink(ec) && it->is_directory(ec)) {
      directories.push_back(it->path());
      continue;
    }
    if (auto sealed = seal_entry(it->path()); !sealed) return sealed;
  }
  if (ec) return Error("cannot read " + tree.string() + ": " + ec.message());
  // The iterator visits parents before children, so walking the list backwards seals each
  // directory after everything inside it, with tree itself last.
  for (auto dir = directories.rbegin(); dir != directories.rend(); ++dir) {
    if (auto sealed = seal_entry(*dir); !sealed) return sealed;
  }
  return sync_path(tree.parent_path(), true);
}

Result<void> exchange_directories(const fs::path& staging, const fs::path& bundle_dir) {
  const fs::path parent = bundle_dir.parent_path();
  // Both names are resolved against the one parent descriptor, so they must share that directory.
  if (staging.parent_path() != parent) return Error("the new bundle is not beside the old one");
  Fd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return system_error("cannot open", parent, errno);
  if (::renameat2(dir.get(), staging.filename().c_str(), dir.get(), bundle_dir.filename().c_str(), RENAME_EXCHANGE) !=
      0) {
    return system_error("cannot swap in the new bundle at", bundle_dir, errno);
  }
  // Syncing the parent keeps the exchanged names in place across a crash.
  if (::fsync(dir.get()) != 0) return system_error("cannot write to disk", parent, errno);
  return success();
}

Result<void> remove_tree_durably(const fs::path& tree) {
  std::error_code ec;
  fs::remove_all(tree, ec);  // never follows links
  if (ec) return Error("cannot remove " + tree.string() + ": " + ec.message());
  return sync_path(tree.parent_path(), true);
}

Result<int> recover_interrupted_update(const Bundle& bundle) {
  const std::string prefix = staging_prefix(bundle.dir);
  std::error_code ec;
  std::vector<fs::path> leftovers;
  for (fs::directory_iterator it(bundle.dir.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Only names of exactly the prefix plus the six characters mkdtemp fills in, and only real
    // directories, count.
    if (name.size() == prefix.size() + 6 && name.starts_with(prefix) && !it->is_symlink(ec) && it->is_directory(ec)) {
      leftovers.push_back(it->path());
    }
  }
  if (ec) return Error("cannot read " + bundle.dir.parent_path().string() + ": " + ec.message());
  // Removal starts only after the listing is complete, so the iteration never sees its own
  // deletions. The first failure stops it, and earlier removals stay done.
  for (const auto& leftover : leftovers) {
    if (auto removed = remove_tree_durably(leftover); !removed) return removed.error();
  }
  return static_cast<int>(leftovers.size());
}

}  // namespace ordavo::update
