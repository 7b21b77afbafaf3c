#include "lib/update/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/scratch_dir.h"
#include "support/tar_builder.h"

namespace ordavo::update {
namespace {

namespace fs = std::filesystem;
using test::TarEntry;

// A sandbox with an installed bundle, a directory that must never be written ("outside"), and the
// base of the temporary directories.
class InstallUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    ::umask(022);
    test::write_file(bundle() / "ordavo-desktop", "old program");
    test::write_file(bundle() / "lib/libold.so", "old library");
    fs::create_symlink("libold.so", bundle() / "lib/libcurrent.so");
    fs::permissions(bundle(), fs::perms(0755));
    fs::permissions(bundle() / "ordavo-desktop", fs::perms(0755));
    test::write_file(outside() / "secret", "do not touch");
    fs::create_directories(sandbox_ / "tmp");
    old_tree_ = test::describe_tree(bundle());
    sandbox_before_ = test::describe_tree(sandbox_.path());
  }

  fs::path bundle() const { return sandbox_ / "Ordavo"; }
  fs::path outside() const { return sandbox_ / "outside"; }
  InstallTarget target() const { return {bundle() / "ordavo-desktop", sandbox_ / "tmp"}; }

  static std::vector<std::uint8_t> new_release() {
    return test::make_tar_gz({
        {TarEntry::kDirectory, "Ordavo", "", 0755},
        {TarEntry::kFile, "Ordavo/ordavo-desktop", "new program", 0755},
        {TarEntry::kFile, "Ordavo/lib/libnew.so", "new library", 0644},
        {TarEntry::kSymlink, "Ordavo/lib/libcurrent.so", "libnew.so"},
    });
  }

  std::string new_tree() const {
    test::ScratchDir reference;
    test::write_file(reference / "ordavo-desktop", "new program");
    test::write_file(reference / "lib/libnew.so", "new library");
    fs::create_symlink("libnew.so", reference / "lib/libcurrent.so");
    fs::permissions(reference / "ordavo-desktop", fs::perms(0755));
    return test::describe_tree(reference.path());
  }

  test::ScratchDir sandbox_;
  std::string old_tree_, sandbox_before_;
};

TEST_F(InstallUpdate, ReplacesTheBundleAndLeavesNoTemporaryFiles) {
  auto result = install_update(new_release(), target());
  ASSERT_TRUE(result.ok()) << result.error().display();
  EXPECT_EQ(test::describe_tree(bundle()), new_tree());
  EXPECT_EQ(fs::status(bundle()).permissions(), fs::perms(0755));  // not the 0700 of mkdtemp
  EXPECT_TRUE(fs::is_empty(sandbox_ / "tmp"));
  EXPECT_EQ(test::describe_tree(outside()), "secret 644 file do not touch\n");
}

TEST_F(InstallUpdate, BundlePathRule) {
  struct { const char* executable; const char* bundle; } cases[] = {
      {"/opt/ordavo/ordavo-desktop", "/opt/ordavo"},
      {"/opt/ordavo/bin/../ordavo-desktop", "/opt/ordavo"},
      {"/Applications/Ordavo.app/Contents/MacOS/ordavo", "/Applications/Ordavo.app"},
      {"/home/u/apps/Ordavo/Contents/MacOS/ordavo", "/home/u/apps/Ordavo"},
      {"/opt/ordavo/MacOS/ordavo", "/opt/ordavo/MacOS"},
      {"ordavo-desktop", nullptr},            // relative
      {"/ordavo-desktop", nullptr},           // the root directory
      {"/usr/bin/ordavo-desktop", nullptr},   // a directory shared with other programs
      {"/usr/local/bin/ordavo-desktop", nullptr},
      {"/Contents/MacOS/ordavo", nullptr},
  };
  for (const auto& c : cases) {
    auto bundle = bundle_path_for(c.executable);
    if (c.bundle) {
      ASSERT_TRUE(bundle.ok()) << c.executable;
      EXPECT_EQ(*bundle, fs::path(c.bundle)) << c.executable;
    } else {
      ASSERT_FALSE(bundle.ok()) << c.executable;
      EXPECT_EQ(bundle.error().display(), "Failed to determine updater package extract path.");
    }
  }
}

TEST_F(InstallUpdate, HostileArchivesWriteNothingOutsideTheUnpackingDirectory) {
  const std::string out = outside().string();
  struct { const char* what; std::vector<TarEntry> entries; } cases[] = {
      {"dot-dot below the top", {{TarEntry::kFile, "Ordavo/../../outside/escape", "x"}}},
      {"dot-dot as the top", {{TarEntry::kFile, "../outside/escape", "x"}}},
      {"absolute path", {{TarEntry::kFile, out + "/escape", "x"}}},
      {"absolute symlink, then a file through it",
       {{TarEntry::kSymlink, "Ordavo/out", out}, {TarEntry::kFile, "Ordavo/out/escape", "x"}}},
      {"relative symlink, then a file through it",
       {{TarEntry::kDirectory, "Ordavo/a", ""},
        {TarEntry::kSymlink, "Ordavo/a/up", "../../outside"},
        {TarEntry::kFile, "Ordavo/a/up/escape", "x"}}},
      {"symlink, then a file of the same name",
       {{TarEntry::kSymlink, "Ordavo/secret", out + "/secret"}, {TarEntry::kFile, "Ordavo/secret", "x"}}},
      {"symlink, then a directory through it",
       {{TarEntry::kSymlink, "Ordavo/out", out}, {TarEntry::kDirectory, "Ordavo/out/made", ""}}},
      {"absolute hard link", {{TarEntry::kHardlink, "Ordavo/hl", out + "/secret"}}},
      {"hard link with dot-dot", {{TarEntry::kHardlink, "Ordavo/hl", "Ordavo/../../outside/secret"}}},
      {"hard link through a symlink",
       {{TarEntry::kSymlink, "Ordavo/out", out}, {TarEntry::kHardlink, "Ordavo/hl", "Ordavo/out/secret"}}},
      {"hard link to a symlink that points out",
       {{TarEntry::kSymlink, "Ordavo/ln", out + "/secret"}, {TarEntry::kHardlink, "Ordavo/hl", "Ordavo/ln"}}},
  };
  for (const auto& c : cases) {
    std::vector<TarEntry> entries = {{TarEntry::kFile, "Ordavo/ordavo-desktop", "new program", 0755}};
    entries.insert(entries.end(), c.entries.begin(), c.entries.end());
    auto result = install_update(test::make_tar_gz(entries), target());
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_TRUE(result.error().display().starts_with("failed to unpack `")) << c.what << ": "
                                                                             << result.error().display();
    EXPECT_EQ(test::describe_tree(sandbox_.path()), sandbox_before_) << c.what;
  }
}

TEST_F(InstallUpdate, ATruncatedArchiveLeavesTheBundleUntouched) {
  auto archive = test::make_tar_gz({{TarEntry::kFile, "Ordavo/ordavo-desktop", std::string(300000, 'n')}});
  archive.resize(archive.size() * 2 / 3);
  auto result = install_update(archive, target());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(test::describe_tree(sandbox_.path()), sandbox_before_);
}

// The real steps, with one call of rename or remove_all made to fail.
struct FaultyFileSystem {
  enum Fault { kError, kPartialWrite };
  int fail_at = -1;  // index of the rename/remove_all call that fails, counting from 0
  Fault fault = kError;
  int calls = 0;

  InstallSteps steps() {
    InstallSteps real = system_install_steps();
    InstallSteps s = real;
    s.rename = [this, real](const fs::path& from, const fs::path& to) {
      if (calls++ != fail_at) return real.rename(from, to);
      if (fault == kPartialWrite) test::write_file(to / "ordavo-desktop", "half");
      return std::make_error_code(std::errc::io_error);
    };
    s.remove_all = [this, real](const fs::path& path) {
      if (calls++ != fail_at) return real.remove_all(path);
      return std::make_error_code(std::errc::io_error);
    };
    return s;
  }
};

TEST_F(InstallUpdate, AFailureAtAnyStepLeavesACompleteBundle) {
  // rename aside, clear the bundle path, rename in, then two clean-ups.
  for (auto fault : {FaultyFileSystem::kError, FaultyFileSystem::kPartialWrite}) {
    for (int step = 0; step < 5; ++step) {
      fs::remove_all(sandbox_.path());
      fs::create_directories(sandbox_.path());
      SetUp();
      FaultyFileSystem faulty{step, fault};
      auto result = install_update(new_release(), target(), faulty.steps());
      std::string tree = test::describe_tree(bundle());
      bool swapped = step >= 3;
      EXPECT_EQ(result.ok(), swapped) << "step " << step;
      EXPECT_EQ(tree, swapped ? new_tree() : old_tree_) << "step " << step << " fault " << fault;
      if (!swapped) {
        EXPECT_TRUE(fs::is_empty(sandbox_ / "tmp")) << "step " << step;
      }
    }
  }
}

TEST_F(InstallUpdate, WhenTheCurrentBundleCannotGoBackItIsKeptAndNamed) {
  FaultyFileSystem faulty;
  InstallSteps steps = faulty.steps();
  int renames = 0;
  steps.rename = [&renames](const fs::path& from, const fs::path& to) {
    if (renames++ == 0) return system_install_steps().rename(from, to);
    return std::make_error_code(std::errc::io_error);  // neither the new nor the old goes in
  };
  auto result = install_update(new_release(), target(), steps);
  ASSERT_FALSE(result.ok());
  std::string text = result.error().display();
  std::string kept = text.substr(text.find("kept at ") + 8);
  EXPECT_EQ(test::describe_tree(kept), old_tree_);
}

// Runs the administrator script with /bin/sh directly: the command pkexec would run.
bool run_without_prompt(const std::string& script, const std::vector<std::string>& args) {
  auto argv = privileged_command(script, args);
  EXPECT_EQ(argv[0], "pkexec");
  argv.erase(argv.begin());
  return run_and_wait(argv) == 0;
}

InstallSteps permission_denied_steps(std::function<bool(const std::string&, const std::vector<std::string>&)> privileged) {
  InstallSteps steps = system_install_steps();
  InstallSteps real = steps;
  steps.rename = [real](const fs::path& from, const fs::path& to) {
    if (to.filename() == "current_app") return std::make_error_code(std::errc::permission_denied);
    return real.rename(from, to);
  };
  steps.run_privileged = std::move(privileged);
  return steps;
}

TEST_F(InstallUpdate, PermissionDeniedGoesThroughTheAdministratorScriptWithPathsAsArguments) {
  // A bundle path that would run commands if it were ever spliced into the script's text.
  fs::path hostile = sandbox_ / "it's \"$(touch pwned)\" `touch pwned` $1; x\ntouch pwned";
  fs::rename(bundle(), hostile);
  std::vector<std::string> seen_args;
  auto steps = permission_denied_steps([&](const std::string& script, const std::vector<std::string>& args) {
    seen_args = args;
    EXPECT_EQ(script.find(hostile.string()), std::string::npos);
    return run_without_prompt(script, args);
  });
  auto result = install_update(new_release(), {hostile / "ordavo-desktop", sandbox_ / "tmp"}, steps);
  ASSERT_TRUE(result.ok()) << result.error().display();
  ASSERT_EQ(seen_args.size(), 2u);
  EXPECT_EQ(seen_args[0], hostile.string());
  EXPECT_EQ(test::describe_tree(hostile), new_tree());
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_TRUE(fs::is_empty(sandbox_ / "tmp"));
  // Nothing but the bundle and the fixtures beside it: the script's set-aside copy is gone.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(sandbox_.path())) ++entries;
  EXPECT_EQ(entries, 3);
}

TEST_F(InstallUpdate, ACancelledOrFailedAdministratorScriptLeavesTheBundleInPlace) {
  struct { const char* what; std::function<bool(const std::string&, const std::vector<std::string>&)> run; } cases[] = {
      {"prompt cancelled", [](const std::string&, const std::vector<std::string>&) { return false; }},
      {"new bundle moved in only in part",
       [this](const std::string& script, const std::vector<std::string>& args) {
         // An mv that writes part of the unpacked bundle to its destination, then fails.
         test::write_file(sandbox_ / "bin/mv",
                          "#!/bin/sh\n"
                          "for last; do :; done\n"
                          "case \"$*\" in *ordavo-update-*)\n"
                          "  mkdir -p \"$last\" && echo half > \"$last/ordavo-desktop\"; exit 1;;\n"
                          "esac\n"
                          "exec /bin/mv \"$@\"\n");
         fs::permissions(sandbox_ / "bin/mv", fs::perms(0755));
         std::vector<std::string> argv = {"/usr/bin/env",
                                          "PATH=" + (sandbox_ / "bin").string() + ":/usr/bin:/bin",
                                          "/bin/sh", "-c", script, "sh"};
         argv.insert(argv.end(), args.begin(), args.end());
         bool ok = run_and_wait(argv) == 0;
         fs::remove_all(sandbox_ / "bin");
         return ok;
       }},
  };
  for (const auto& c : cases) {
    auto result = install_update(new_release(), target(), permission_denied_steps(c.run));
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(result.error().display(), "Failed to move the new app into place") << c.what;
    EXPECT_EQ(test::describe_tree(bundle()), old_tree_) << c.what;
    EXPECT_TRUE(fs::is_empty(sandbox_ / "tmp")) << c.what;
  }
}

TEST_F(InstallUpdate, OnAnotherFileSystemThanTheTemporaryDirectoryBothMovesStayRenames) {
  struct stat shm, here;
  if (::stat("/dev/shm", &shm) != 0 || ::stat(sandbox_.path().c_str(), &here) != 0 ||
      shm.st_dev == here.st_dev) {
    GTEST_SKIP() << "needs /dev/shm on a file system of its own";
  }
  test::ScratchDir other_base_parent;  // only to name a directory that certainly does not exist yet
  fs::path base = fs::path("/dev/shm") / other_base_parent.path().filename();
  fs::create_directories(base);
  InstallSteps steps = system_install_steps();
  std::vector<fs::path> renamed_to;
  steps.rename = [&renamed_to](const fs::path& from, const fs::path& to) {
    renamed_to.push_back(to);
    return system_install_steps().rename(from, to);
  };
  auto result = install_update(new_release(), {bundle() / "ordavo-desktop", base}, steps);
  bool base_empty = fs::is_empty(base);
  fs::remove_all(base);
  ASSERT_TRUE(result.ok()) << result.error().display();
  ASSERT_FALSE(renamed_to.empty());
  EXPECT_EQ(renamed_to[0].parent_path().parent_path(), sandbox_.path());  // set aside beside it
  EXPECT_EQ(test::describe_tree(bundle()), new_tree());
  EXPECT_TRUE(base_empty);
  EXPECT_EQ(test::describe_tree(sandbox_.path()).find(".ordavo-update-"), std::string::npos);
}

}  // namespace
}  // namespace ordavo::update
