/*
 * Exercises unpack_update_archive, which turns a gzip-compressed tar held in memory into files
 * under a target directory. The first test builds an archive whose entries all sit below one top
 * directory. It checks that the contents land directly in the target with that directory gone,
 * with modes, symlink targets and hard links intact and untidy paths normalised. The second test
 * feeds damaged input and an archive with nothing under its top directory, and the third pins the
 * entry-count and content-byte limits at their exact edges. Each case unpacks into its own
 * ScratchDir, so no case sees another's files.
 */
#include "lib/update/unpack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/scratch_dir.h"
#include "support/tar_builder.h"

namespace ordavo::update {
namespace {

namespace fs = std::filesystem;
using test::TarEntry;

// Returns the permission and special bits (mask 07777) of the path itself, not of a symlink's
// target, since lstat is used; a failed lstat yields 0, which no expected mode equals, so a
// missing file fails the comparison.
unsigned mode_of(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(UnpackUpdateArchive, DropsTheTopLevelDirectoryAndKeepsLinksAndModes) {
  // The umask is pinned to 022 on the next line so that the modes checked below, 0755 and 0644,
  // lose no bits whatever umask the test runner had.
  test::ScratchDir dir;
  ::umask(022);
  auto archive = test::make_tar_gz({
      {TarEntry::kDirectory, "Ordavo/", "", 0755},
      {TarEntry::kFile, "Ordavo/ordavo-desktop", "#!/bin/sh\n", 0755},
      {TarEntry::kDirectory, "Ordavo/lib", "", 0755},
      {TarEntry::kFile, "Ordavo/lib/libx.so.1", "library", 0644},
      {TarEntry::kSymlink, "Ordavo/lib/libx.so", "libx.so.1"},
      {TarEntry::kSymlink, "Ordavo/share", "/usr/share"},  // a link may point anywhere
      {TarEntry::kHardlink, "Ordavo/lib/libx-copy.so", "Ordavo/lib/libx.so.1"},
      {TarEntry::kFile, "./Ordavo//doc/./README", "read me"},  // parents are made as needed
  });
  auto result = unpack_update_archive(archive, dir.path());
  ASSERT_TRUE(result.ok()) << result.error().display();

  EXPECT_EQ(test::read_file(dir / "ordavo-desktop"), "#!/bin/sh\n");
  EXPECT_EQ(mode_of(dir / "ordavo-desktop"), 0755u);
  EXPECT_EQ(mode_of(dir / "lib/libx.so.1"), 0644u);
  EXPECT_EQ(fs::read_symlink(dir / "lib/libx.so"), "libx.so.1");
  EXPECT_EQ(fs::read_symlink(dir / "share"), "/usr/share");
  // fs::equivalent compares device and inode, so it holds only if the hard-link entry became a
  // second name for the same file rather than a copy.
  EXPECT_TRUE(fs::equivalent(dir / "lib/libx-copy.so", dir / "lib/libx.so.1"));
  EXPECT_EQ(test::read_file(dir / "doc/README"), "read me");
  // Even the entry spelled ./Ordavo//doc/./README must resolve below the stripped prefix instead
  // of recreating the directory.
  EXPECT_FALSE(fs::exists(dir / "Ordavo"));
}

TEST(UnpackUpdateArchive, RejectsArchivesThatAreDamagedOrEmpty) {
  // A 200000-byte body makes the compressed stream long enough that cutting it in half lands
  // inside the data; the first two cases give no expected prefix and are held only to a non-empty
  // message.
  auto good = test::make_tar_gz({{TarEntry::kFile, "Ordavo/big", std::string(200000, 'a') + "end"}});
  struct {
    const char* what;
    std::vector<std::uint8_t> archive;
    const char* error_start;
  } cases[] = {
      {"truncated gzip", {good.begin(), good.begin() + static_cast<long>(good.size() / 2)}, ""},
      {"no gzip", {'n', 'o', 't', ' ', 'g', 'z', 'i', 'p'}, ""},
      {"nothing below the top directory",
       test::make_tar_gz({{TarEntry::kDirectory, "Ordavo", "", 0755}, {TarEntry::kFile, "stray", "x"}}),
       "The update archive holds no bundle contents"},
  };
  for (const auto& c : cases) {
    test::ScratchDir dir;
    auto result = unpack_update_archive(c.archive, dir.path());
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_FALSE(result.error().display().empty()) << c.what;
    EXPECT_TRUE(result.error().display().starts_with(c.error_start)) << result.error().display();
  }
}

TEST(UnpackUpdateArchive, StopsAtTheEntryAndSizeBounds) {
  std::vector<TarEntry> entries = {{TarEntry::kDirectory, "Ordavo", "", 0755}};
  // Four files of 5 bytes plus the directory make 5 entries and 20 content bytes, the figures the
  // limits below are set against.
  for (int i = 0; i < 4; ++i) entries.push_back({TarEntry::kFile, "Ordavo/f" + std::to_string(i), "12345"});
  const auto archive = test::make_tar_gz(entries);
  struct {
    UnpackLimits limits;
    bool ok;
  } cases[] = {
      {{20, 5}, true},   // exactly at both bounds: 4 x 5 bytes, 5 entries
      {{19, 5}, false},  // one byte too many
      {{20, 4}, false},  // one entry too many
  };
  for (const auto& c : cases) {
    test::ScratchDir dir;
    // The empty braces keep the third argument at its default so only the limits vary.
    auto result = unpack_update_archive(archive, dir.path(), {}, c.limits);
    EXPECT_EQ(result.ok(), c.ok) << c.limits.max_content_bytes << " " << c.limits.max_entries;
    if (!c.ok) {
      // Exceeding the byte bound and exceeding the entry bound both report the same
      // UNPACKED_TOO_LARGE_ERROR text.
      EXPECT_EQ(result.error().display(), UNPACKED_TOO_LARGE_ERROR);
    }
  }
}

}  // namespace
}  // namespace ordavo::update
