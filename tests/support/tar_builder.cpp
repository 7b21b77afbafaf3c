/*
 * Builds a gzip-compressed pax tar in memory with libarchive. The writer is opened with append as
 * its write callback, which copies each output block into the vector. Then one header per TarEntry
 * is written, followed by the content for non-empty files. The entry kind decides the file type
 * and whether data is treated as content or as a link target.
 */
#include "support/tar_builder.h"

#include <memory>
#include <stdexcept>

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace ordavo::test {

namespace {

// Write callback: client is the vector passed to archive_write_open, and returning the full length
// reports that every byte was taken.
la_ssize_t append(archive*, void* client, const void* buffer, size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(client);
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  out->insert(out->end(), bytes, bytes + length);
  return static_cast<la_ssize_t>(length);
}

}  // namespace

std::vector<std::uint8_t> make_tar_gz(const std::vector<TarEntry>& entries) {
  std::vector<std::uint8_t> out;
  // The deleter frees the writer on every path, including the throws below.
  std::unique_ptr<archive, int (*)(archive*)> writer(archive_write_new(), archive_write_free);
  archive_write_set_format_pax_restricted(writer.get());
  archive_write_add_filter_gzip(writer.get());
  archive_write_set_bytes_in_last_block(writer.get(), 1);  // no zero padding after the gzip stream
  if (archive_write_open(writer.get(), &out, nullptr, append, nullptr) != ARCHIVE_OK) {
    throw std::runtime_error("archive_write_open failed");
  }
  for (const auto& e : entries) {
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), e.path.c_str());
    archive_entry_set_perm(entry.get(), e.mode);
    // A fixed modification time keeps the bytes identical from run to run.
    archive_entry_set_mtime(entry.get(), 1700000000, 0);
    switch (e.kind) {
      case TarEntry::kFile:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        // Only regular files get a size; other kinds keep size zero, so no data follows their
        // headers.
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.data.size()));
        break;
      case TarEntry::kDirectory: archive_entry_set_filetype(entry.get(), AE_IFDIR); break;
      case TarEntry::kSymlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), e.data.c_str());
        break;
      case TarEntry::kFifo: archive_entry_set_filetype(entry.get(), AE_IFIFO); break;
      case TarEntry::kCharDevice:
        archive_entry_set_filetype(entry.get(), AE_IFCHR);
        archive_entry_set_rdev(entry.get(), makedev(1, 3));
        break;
      case TarEntry::kHardlink:
        // A hard link is a regular entry whose link target is data; it has no size, so it carries
        // no content.
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_hardlink(entry.get(), e.data.c_str());
        break;
    }
    if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK) {
      throw std::runtime_error(std::string("archive_write_header: ") + archive_error_string(writer.get()));
    }
    // Empty content writes nothing; the header's zero size already says so.
    if (e.kind == TarEntry::kFile && !e.data.empty()) {
      archive_write_data(writer.get(), e.data.data(), e.data.size());
    }
  }
  // Closing flushes the gzip stream through append, so out is complete only after this call.
  archive_write_close(writer.get());
  return out;
}

}  // namespace ordavo::test
