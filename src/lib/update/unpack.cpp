#include "lib/update/unpack.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

namespace ordavo::update {
namespace {

namespace fs = std::filesystem;

struct ReaderDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<archive, ReaderDeleter>;
using Writer = std::unique_ptr<archive, WriterDeleter>;

// Path components of an archive path, with empty and "." components dropped. Nothing for an
// absolute path or one with a ".." component anywhere, even inside the part that is stripped.
std::optional<std::vector<std::string>> safe_components(std::string_view path) {
  if (path.empty() || path[0] == '/') return std::nullopt;
  std::vector<std::string> parts;
  std::string_view rest = path;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return parts;
}

fs::path join_stripped(const fs::path& root, const std::vector<std::string>& parts) {
  fs::path out = root;
  for (std::size_t i = 1; i < parts.size(); ++i) out /= parts[i];
  return out;
}

bool is_symlink_on_disk(const fs::path& p, bool& exists) {
  struct stat st;
  exists = ::lstat(p.c_str(), &st) == 0;
  return exists && S_ISLNK(st.st_mode);
}

// True when no existing component of `parts` below `root` (after the stripped first one) is a
// symbolic link. libarchive's own symlink check covers the same ground; this keeps the guarantee
// independent of its version.
bool path_free_of_symlinks(const fs::path& root, const std::vector<std::string>& parts) {
  fs::path p = root;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    p /= parts[i];
    bool exists = false;
    if (is_symlink_on_disk(p, exists)) return false;
    if (!exists) return true;
  }
  return true;
}

bool is_regular_file_on_disk(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Error entry_error(std::string_view entry, const fs::path& target) {
  return Error("failed to unpack `" + std::string(entry) + "` into `" + target.string() + "`");
}

// Regular files, directories and symbolic links; a hard link is a regular file already unpacked.
bool is_allowed_type(archive_entry* entry) {
  if (archive_entry_hardlink(entry)) return true;
  const auto type = archive_entry_filetype(entry);
  return type == AE_IFREG || type == AE_IFDIR || type == AE_IFLNK;
}

Error reader_error(archive* in) {
  const char* text = archive_error_string(in);
  return Error(text ? text : "The update archive could not be read");
}

}  // namespace

unsigned bundle_mode(bool directory, unsigned archive_mode) {
  return directory || (archive_mode & 0111) != 0 ? 0755u : 0644u;
}

Result<void> unpack_update_archive(std::span<const std::uint8_t> archive, const fs::path& destination,
                                   const std::function<void(std::size_t unpacked)>& on_entry,
                                   const UnpackLimits& limits) {
  Reader in(archive_read_new());
  Writer out(archive_write_disk_new());
  if (!in || !out) return Error("The update archive could not be read");
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  // Entries are anchored in the destination by absolute paths (changing the working directory
  // would affect every thread), so libarchive's no-absolute-paths flag cannot be used; the names
  // from the archive are held to that rule above, before they are anchored. Its symlink check
  // covers every component of the anchored path, so the destination is given without any.
  std::error_code ec;
  const fs::path root = fs::canonical(destination, ec);
  if (ec) return Error(ec.message());
  // EXTRACT_PERM: the modes set below, not reduced by the umask (a system-wide bundle unpacked
  // under umask 077 would run only for its owner). No EXTRACT_OWNER: the unpacking user owns it.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  if (archive_read_open_memory(in.get(), archive.data(), archive.size()) != ARCHIVE_OK) {
    return reader_error(in.get());
  }

  std::size_t unpacked = 0, entries = 0;
  std::uint64_t content_bytes = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    int status = archive_read_next_header(in.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) return reader_error(in.get());

    // Copied: the entry's own text changes when its path is anchored below.
    const std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
    if (++entries > limits.max_entries) return Error(UNPACKED_TOO_LARGE_ERROR);
    auto parts = safe_components(name);
    if (!parts || !is_allowed_type(entry)) return entry_error(name, root);
    if (parts->size() < 2) continue;  // the top-level directory itself (or a stray top-level file)
    const fs::path target = join_stripped(root, *parts);
    if (!path_free_of_symlinks(root, *parts)) return entry_error(name, target);

    if (const char* link = archive_entry_hardlink(entry)) {
      auto link_parts = safe_components(link);
      if (!link_parts || link_parts->size() < 2) return entry_error(name, target);
      fs::path link_target = join_stripped(root, *link_parts);
      if (!path_free_of_symlinks(root, *link_parts) || !is_regular_file_on_disk(link_target)) {
        return entry_error(name, target);
      }
      archive_entry_set_hardlink(entry, link_target.c_str());
    }
    archive_entry_set_pathname(entry, target.c_str());
    if (archive_entry_filetype(entry) != AE_IFLNK) {
      const bool directory = archive_entry_filetype(entry) == AE_IFDIR;
      archive_entry_set_perm(entry, bundle_mode(directory, archive_entry_perm(entry)));
    }
    // The size the header announces is what the body may hold (sparse files included).
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
      content_bytes += static_cast<std::uint64_t>(archive_entry_size(entry));
      if (content_bytes > limits.max_content_bytes) return Error(UNPACKED_TOO_LARGE_ERROR);
    }

    if (archive_write_header(out.get(), entry) < ARCHIVE_WARN) return entry_error(name, target);
    if (archive_entry_size(entry) > 0) {
      for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        status = archive_read_data_block(in.get(), &block, &size, &offset);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) return reader_error(in.get());
        if (archive_write_data_block(out.get(), block, size, offset) < ARCHIVE_WARN) {
          return entry_error(name, target);
        }
      }
    }
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN) return entry_error(name, target);
    ++unpacked;
    if (on_entry) on_entry(unpacked);
  }
  if (archive_write_close(out.get()) < ARCHIVE_WARN) return entry_error("", root);
  if (unpacked == 0) return Error("The update archive holds no bundle contents");
  return success();
}

}  // namespace ordavo::update
