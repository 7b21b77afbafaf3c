/*
 * Tests install_update, find_bundle, recover_interrupted_update and the privileged install command
 * on a sandbox laid out like an installed bundle, using gzipped tar archives built in memory. Each
 * test compares textual descriptions of the directory trees before and after, so any file written,
 * removed or changed outside what is expected fails it. The cases cover the installed result and
 * its modes, the order of install steps, refusing directories or archives that are not this
 * program's bundle, hostile archive entries, truncated archives and leftovers of interrupted
 * installations.
 */
#include "lib/update/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config/client_config.h"
#include "lib/update/bundle_swap.h"
#include "lib/update/privileged_install.h"
#include "support/scratch_dir.h"
#include "support/tar_builder.h"

namespace ordavo::update {
namespace {

namespace fs = std::filesystem;
using test::TarEntry;

// Restores the umask a test changed.
class ScopedUmask {
 public:
  // umask returns the previous mask, which the destructor puts back even when an assertion ends
  // the test early.
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

// A sandbox laid out like an installation: PREFIX/lib/ordavo-desktop/ with the executable and the
// marker, PREFIX/bin/ordavo-desktop a relative link to it, and the user's own files beside both.
class InstallUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    ::umask(022);
    test::write_file(bundle() / "ordavo-desktop", "old program");
    fs::permissions(bundle() / "ordavo-desktop", fs::perms(0755));
    test::write_file(bundle() / BUNDLE_MARKER_NAME, BUNDLE_MARKER_CONTENT);
    test::write_file(bundle() / "lib/libold.so", "old library");
    fs::create_symlink("libold.so", bundle() / "lib/libcurrent.so");
    fs::create_directories(prefix() / "bin");
    // A relative link, so the bundle must be found by resolving it from bin/ rather than by string
    // manipulation.
    fs::create_symlink("../lib/ordavo-desktop/ordavo-desktop", prefix() / "bin/ordavo-desktop");
    test::write_file(prefix() / "bin/users-script", "keep me");
    test::write_file(prefix() / "lib/other-program/data", "keep me too");
    // old_tree_ is the bundle alone, before_ the whole sandbox; failure tests compare against
    // these.
    old_tree_ = test::describe_tree(bundle());
    before_ = test::describe_tree(sandbox_.path());
  }

  fs::path prefix() const { return sandbox_ / "prefix"; }
  fs::path bundle() const { return prefix() / "lib/ordavo-desktop"; }
  fs::path link() const { return prefix() / "bin/ordavo-desktop"; }

  // The archive's modes are deliberately off (0700 top directory, set-user-id executable, 0600
  // marker, 0666 library) so tests can show the installer replaces them with fixed bundle modes.
  static std::vector<TarEntry> release_entries() {
    return {
        {TarEntry::kDirectory, "ordavo-desktop", "", 0700},
        {TarEntry::kFile, "ordavo-desktop/ordavo-desktop", "new program", 04775},
        {TarEntry::kFile, "ordavo-desktop/ordavo-bundle", BUNDLE_MARKER_CONTENT, 0600},
        {TarEntry::kFile, "ordavo-desktop/lib/libnew.so", "new library", 0666},
        {TarEntry::kSymlink, "ordavo-desktop/lib/libcurrent.so", "libnew.so"},
    };
  }
  static std::vector<std::uint8_t> new_release() { return test::make_tar_gz(release_entries()); }

  // What the bundle must look like after the update: the archive's contents with bundle modes.
  std::string new_tree() const {
    // Built under the fixture's 022 umask, so the reference gets ordinary 0644 files and the 0755
    // executable that the installed bundle must match.
    test::ScratchDir reference;
    test::write_file(reference / "ordavo-desktop", "new program");
    fs::permissions(reference / "ordavo-desktop", fs::perms(0755));
    test::write_file(reference / BUNDLE_MARKER_NAME, BUNDLE_MARKER_CONTENT);
    test::write_file(reference / "lib/libnew.so", "new library");
    fs::create_symlink("libnew.so", reference / "lib/libcurrent.so");
    return test::describe_tree(reference.path());
  }

  // Everything outside the bundle, which no installation may change.
  std::string outside_bundle() const {
    std::string tree = test::describe_tree(sandbox_.path());
    std::string kept;
    std::size_t start = 0;
    // describe_tree gives one line per entry with paths relative to the sandbox; each kept line
    // keeps its line break.
    while (start < tree.size()) {
      std::size_t end = tree.find('\n', start);
      std::string line = tree.substr(start, end - start + 1);
      if (!line.starts_with("prefix/lib/ordavo-desktop/")) kept += line;
      start = end + 1;
    }
    return kept;
  }

  test::ScratchDir sandbox_;
  std::string old_tree_, before_;
};

// lstat describes a link itself rather than its target; the result holds the permission bits
// including set-user-id, or 0 when the path cannot be read.
unsigned mode_of(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST_F(InstallUpdate, ReplacesOnlyTheBundleWithBundleModesWhateverTheUmask) {
  // Both snapshots are taken before the strict umask so the reference tree is built under 022.
  const std::string outside = outside_bundle(), expected = new_tree();
  ScopedUmask strict(077);
  // Started through the link in bin/, as the desktop entry does.
  auto result = install_update(new_release(), link(), {});
  ASSERT_TRUE(result.ok()) << result.error().display();
  EXPECT_EQ(test::describe_tree(bundle()), expected);
  // Directories and the executable come out 0755 and other files 0644 even with umask 077 in force
  // and whatever the archive said.
  EXPECT_EQ(mode_of(bundle()), 0755u);  // not the 0700 of the staging directory or the archive
  EXPECT_EQ(mode_of(bundle() / "lib"), 0755u);
  EXPECT_EQ(mode_of(bundle() / "ordavo-desktop"), 0755u);  // no set-user-id
  EXPECT_EQ(mode_of(bundle() / BUNDLE_MARKER_NAME), 0644u);
  // A staging directory left under prefix/lib or any other stray change would show up in this
  // comparison.
  EXPECT_EQ(outside_bundle(), outside) << "no staging directory is left, nothing else changed";
}

TEST_F(InstallUpdate, StepsComeInOrder) {
  std::vector<std::string> steps;
  InstallOptions options;
  options.on_step = [&](InstallStep s) { steps.emplace_back(install_step_name(s)); };
  ASSERT_TRUE(install_update(new_release(), bundle() / "ordavo-desktop", options).ok());
  // Steps are reported once each, in this order, for a successful install.
  EXPECT_EQ(steps, (std::vector<std::string>{"unpacking", "unpacked", "synced", "exchanged", "cleaned"}));
}

// A directory is only taken as the bundle when it holds a regular file marker whose content is
// exactly BUNDLE_MARKER_CONTENT; each case here fails one part of that rule.
TEST_F(InstallUpdate, ReplacesNothingItCannotProveIsTheBundle) {
  // The executable copied alone into a directory of the user's own files (~/.local/bin).
  test::write_file(sandbox_ / "home/.local/bin/ordavo-desktop", "old program");
  test::write_file(sandbox_ / "home/.local/bin/notes.txt", "the user's");
  // Markers that prove nothing.
  test::write_file(sandbox_ / "wrong/ordavo-desktop", "old program");
  test::write_file(sandbox_ / "wrong/ordavo-bundle", "com.ordavo.desktop");  // no line break
  test::write_file(sandbox_ / "other/ordavo-desktop", "old program");
  test::write_file(sandbox_ / "other/ordavo-bundle", "com.example.other\n");
  test::write_file(sandbox_ / "linked/ordavo-desktop", "old program");
  // The link points at the real bundle's marker, so its content is right but it is not a regular
  // file in this directory.
  fs::create_symlink(bundle() / BUNDLE_MARKER_NAME, sandbox_ / "linked/ordavo-bundle");
  fs::create_directories(sandbox_ / "dir-marker/ordavo-bundle");
  test::write_file(sandbox_ / "dir-marker/ordavo-desktop", "old program");
  const std::string before = test::describe_tree(sandbox_.path());

  for (const char* dir : {"home/.local/bin", "wrong", "other", "linked", "dir-marker"}) {
    auto result = install_update(new_release(), sandbox_ / dir / "ordavo-desktop", {});
    ASSERT_FALSE(result.ok()) << dir;
    EXPECT_EQ(result.error().display(), NOT_A_BUNDLE_ERROR) << dir;
  }
  // A path that does not exist fails earlier, with its own message, before any marker check.
  auto missing = install_update(new_release(), sandbox_ / "nowhere/ordavo-desktop", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "Failed to determine updater package extract path.");
  EXPECT_EQ(test::describe_tree(sandbox_.path()), before);
}

TEST(BundleMarker, HoldsTheApplicationIdentifier) {
  // The marker's content is the configured application identifier followed by one line break.
  EXPECT_EQ(std::string(BUNDLE_MARKER_CONTENT), config::client_config().identifier + "\n");
}

TEST_F(InstallUpdate, FindsTheBundleThroughLinksAndRelativePaths) {
  struct {
    fs::path executable;
  } cases[] = {{link()}, {prefix() / "bin/../lib/ordavo-desktop/./ordavo-desktop"}, {bundle() / "ordavo-desktop"}};
  for (const auto& c : cases) {
    auto found = find_bundle(c.executable);
    ASSERT_TRUE(found.ok()) << c.executable;
    EXPECT_EQ(found->dir, fs::canonical(bundle()));
    EXPECT_EQ(found->executable, "ordavo-desktop");
  }
}

// Archives that unpack but lack a valid marker or an executable regular file named after the
// program are refused, and the sandbox stays as it was.
TEST_F(InstallUpdate, AnArchiveThatIsNoBundleOfThisProgramChangesNothing) {
  auto without = [](const std::string& path) {
    auto entries = release_entries();
    std::erase_if(entries, [&](const TarEntry& e) { return e.path == path; });
    return entries;
  };
  auto with = [](const std::string& path, TarEntry replacement) {
    auto entries = release_entries();
    for (auto& e : entries) {
      if (e.path == path) e = replacement;
    }
    return entries;
  };
  struct {
    const char* what;
    std::vector<TarEntry> entries;
    const char* error;
  } cases[] = {
      {"no marker", without("ordavo-desktop/ordavo-bundle"),
       "The update archive is not a bundle of this program: it has no `ordavo-bundle` marker"},
      {"another program's marker",
       with("ordavo-desktop/ordavo-bundle", {TarEntry::kFile, "ordavo-desktop/ordavo-bundle", "com.example\n"}),
       "The update archive is not a bundle of this program: it has no `ordavo-bundle` marker"},
      {"no executable", without("ordavo-desktop/ordavo-desktop"),
       "The update archive has no executable `ordavo-desktop`"},
      {"executable not executable",
       with("ordavo-desktop/ordavo-desktop", {TarEntry::kFile, "ordavo-desktop/ordavo-desktop", "x", 0644}),
       "The update archive has no executable `ordavo-desktop`"},
      {"executable a link",
       with("ordavo-desktop/ordavo-desktop", {TarEntry::kSymlink, "ordavo-desktop/ordavo-desktop", "/bin/sh"}),
       "The update archive has no executable `ordavo-desktop`"},
  };
  for (const auto& c : cases) {
    auto result = install_update(test::make_tar_gz(c.entries), link(), {});
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(result.error().display(), c.error) << c.what;
    EXPECT_EQ(test::describe_tree(sandbox_.path()), before_) << c.what;
  }
}

// Each hostile entry is appended to a valid release, so the unpack error can only come from that
// entry; no file may appear outside the staging directory, which is itself removed.
TEST_F(InstallUpdate, HostileArchivesWriteNothingOutsideTheStagingDirectory) {
  const std::string out = (prefix() / "lib/other-program").string();
  struct {
    const char* what;
    std::vector<TarEntry> entries;
  } cases[] = {
      {"dot-dot below the top", {{TarEntry::kFile, "ordavo-desktop/../../other-program/escape", "x"}}},
      {"dot-dot as the top", {{TarEntry::kFile, "../other-program/escape", "x"}}},
      {"absolute path", {{TarEntry::kFile, out + "/escape", "x"}}},
      {"absolute symlink, then a file through it",
       {{TarEntry::kSymlink, "ordavo-desktop/out", out}, {TarEntry::kFile, "ordavo-desktop/out/escape", "x"}}},
      {"relative symlink, then a file through it",
       {{TarEntry::kDirectory, "ordavo-desktop/a", ""},
        {TarEntry::kSymlink, "ordavo-desktop/a/up", "../../other-program"},
        {TarEntry::kFile, "ordavo-desktop/a/up/escape", "x"}}},
      {"symlink, then a file of the same name",
       {{TarEntry::kSymlink, "ordavo-desktop/data", out + "/data"}, {TarEntry::kFile, "ordavo-desktop/data", "x"}}},
      {"absolute hard link", {{TarEntry::kHardlink, "ordavo-desktop/hl", out + "/data"}}},
      {"hard link through a symlink",
       {{TarEntry::kSymlink, "ordavo-desktop/out", out},
        {TarEntry::kHardlink, "ordavo-desktop/hl", "ordavo-desktop/out/data"}}},
      {"a FIFO", {{TarEntry::kFifo, "ordavo-desktop/pipe", ""}}},
      {"a device", {{TarEntry::kCharDevice, "ordavo-desktop/null", ""}}},
  };
  // Every case must fail with an unpack error and leave the whole sandbox byte for byte as
  // before_.
  for (const auto& c : cases) {
    std::vector<TarEntry> entries = release_entries();
    entries.insert(entries.end(), c.entries.begin(), c.entries.end());
    auto result = install_update(test::make_tar_gz(entries), link(), {});
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_TRUE(result.error().display().starts_with("failed to unpack `"))
        << c.what << ": " << result.error().display();
    EXPECT_EQ(test::describe_tree(sandbox_.path()), before_) << c.what;
  }
}

TEST_F(InstallUpdate, ATruncatedArchiveLeavesTheBundleUntouched) {
  auto entries = release_entries();
  // A large extra file makes the archive long enough that cutting it leaves a partial stream.
  entries.push_back({TarEntry::kFile, "ordavo-desktop/big", std::string(300000, 'n')});
  auto archive = test::make_tar_gz(entries);
  // Keeps the first two thirds of the compressed bytes.
  archive.resize(archive.size() * 2 / 3);
  ASSERT_FALSE(install_update(archive, link(), {}).ok());
  EXPECT_EQ(test::describe_tree(sandbox_.path()), before_);
}

// Only directories named after the bundle with a six-character suffix are removed: a1B2c3 and
// Z9y8X7; notes differs in name, LINK00 is a symlink and file00 a plain file.
TEST_F(InstallUpdate, LeftoversOfAnInterruptedInstallationAreRemovedAndOnlyThey) {
  // A partial new tree, and an old bundle after a finished swap.
  test::write_file(prefix() / "lib/ordavo-desktop.update-a1B2c3/ordavo-desktop", "half");
  test::write_file(prefix() / "lib/ordavo-desktop.update-Z9y8X7/ordavo-bundle", BUNDLE_MARKER_CONTENT);
  // Not ours: another name, a link, a file.
  test::write_file(prefix() / "lib/ordavo-desktop.update-notes/keep", "keep");
  fs::create_symlink(prefix() / "lib/other-program", prefix() / "lib/ordavo-desktop.update-LINK00");
  test::write_file(prefix() / "lib/ordavo-desktop.update-file00", "keep");
  auto bundle_found = find_bundle(link());
  ASSERT_TRUE(bundle_found.ok());
  auto removed = recover_interrupted_update(*bundle_found);
  ASSERT_TRUE(removed.ok()) << removed.error().display();
  // The returned count is the number of leftovers removed.
  EXPECT_EQ(*removed, 2);
  EXPECT_FALSE(fs::exists(prefix() / "lib/ordavo-desktop.update-a1B2c3"));
  EXPECT_FALSE(fs::exists(prefix() / "lib/ordavo-desktop.update-Z9y8X7"));
  EXPECT_TRUE(fs::exists(prefix() / "lib/ordavo-desktop.update-notes/keep"));
  // The directory LINK00 points at must survive, so the link is not followed when cleaning.
  EXPECT_TRUE(fs::exists(prefix() / "lib/other-program/data"));
  EXPECT_TRUE(fs::is_symlink(prefix() / "lib/ordavo-desktop.update-LINK00"));
  EXPECT_TRUE(fs::exists(prefix() / "lib/ordavo-desktop.update-file00"));
  EXPECT_EQ(test::describe_tree(bundle()), old_tree_);
}

TEST_F(InstallUpdate, AnInstallationStartsByRemovingLeftovers) {
  test::write_file(prefix() / "lib/ordavo-desktop.update-a1B2c3/ordavo-desktop", "half");
  ASSERT_TRUE(install_update(new_release(), link(), {}).ok());
  EXPECT_FALSE(fs::exists(prefix() / "lib/ordavo-desktop.update-a1B2c3"));
  EXPECT_EQ(test::describe_tree(bundle()), new_tree());
}

// The command starts pkexec by absolute path on the bundle's own executable with the archive,
// signature and version as separate arguments, so no shell parses them.
TEST(PrivilegedInstall, RunsTheBundlesOwnExecutableThroughPkexecWithPlainArguments) {
  Bundle bundle{"/usr/lib/ordavo-desktop", "ordavo-desktop"};
  EXPECT_EQ(
      privileged_install_command(bundle, "/tmp/ordavo-update-x/update.tar.gz", "/tmp/ordavo-update-x/update.sig",
                                 "0.2.16"),
      (std::vector<std::string>{"/usr/bin/pkexec", "/usr/lib/ordavo-desktop/ordavo-desktop", "--install-update",
                                "/tmp/ordavo-update-x/update.tar.gz", "/tmp/ordavo-update-x/update.sig", "0.2.16"}));
  // A bare program name is not searched on PATH; run_and_wait gives -1 when it cannot run the
  // program, and otherwise the exit status.
  EXPECT_EQ(run_and_wait({"true"}), -1) << "never looked up on PATH";
  EXPECT_EQ(run_and_wait({"/bin/sh", "-c", "exit 3"}), 3);
}

}  // namespace
}  // namespace ordavo::update
