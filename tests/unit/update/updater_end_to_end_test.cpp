// One update from the menu's check to the restart, with the real request, download, minisign
// verification and bundle replacement: a loopback server, an archive signed by the minisign
// tool, and a bundle in a scratch directory (never the program under test).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/base64.h"
#include "lib/update/check_for_updates.h"
#include "lib/update/install.h"
#include "lib/update/update_target.h"
#include "support/minisign_tool.h"
#include "support/scratch_dir.h"
#include "support/tar_builder.h"
#include "unit/update/updater_flow_fixture.h"

namespace ordavo::update {
namespace {

namespace fs = std::filesystem;
using ordavo::test::TarEntry;
using ordavo::testing::FakeApp;
using ordavo::testing::HttpResponse;

// Adds to the UpdaterFlow fixture two minisign key pairs, an installed bundle under install/Ordavo
// at 1.9.9, and a served archive holding the 2.0.0 bundle.
class UpdaterEndToEnd : public test::UpdaterFlow {
 protected:
  void SetUp() override {
    ::umask(022);
    release_keys_ = ordavo::test::make_minisign_keys(dir_.path(), "release");
    other_keys_ = ordavo::test::make_minisign_keys(dir_.path(), "other");
    // Only the release key's public half goes into the configuration, base64 encoded, so anything
    // signed with other_keys_ must fail verification.
    config_.facility_settings.updater.pubkey = base64_encode(ordavo::test::read_file(release_keys_.public_key));
    ordavo::test::write_file(bundle() / "ordavo-desktop", "program 1.9.9");
    // The old bundle gets the marker file, and the archive below carries a file ordavo-bundle with
    // the same marker content.
    ordavo::test::write_file(bundle() / BUNDLE_MARKER_NAME, BUNDLE_MARKER_CONTENT);
    // The tree is described before any update so that a rejected update can be shown to leave the
    // bundle exactly as it was.
    old_bundle_ = ordavo::test::describe_tree(bundle());

    const auto archive = ordavo::test::make_tar_gz({
        {TarEntry::kDirectory, "Ordavo", "", 0755},
        {TarEntry::kFile, "Ordavo/ordavo-desktop", "program 2.0.0", 0755},
        {TarEntry::kFile, "Ordavo/ordavo-bundle", BUNDLE_MARKER_CONTENT, 0644},
        {TarEntry::kFile, "Ordavo/lib/libordavo.so", "library 2.0.0", 0644},
    });
    archive_.assign(archive.begin(), archive.end());
    ordavo::test::write_file(dir_ / "update.tar.gz", archive_);

    HttpResponse download = HttpResponse::with_body(200, archive_, "application/gzip");
    // A third of the archive plus one byte per piece sends the body in at most three pieces; for
    // example, 301 bytes give pieces of 101, 101 and 99. The 5 ms pause between pieces makes the
    // download report progress more than once.
    download.piece_size = archive_.size() / 3 + 1;
    download.piece_delay = std::chrono::milliseconds(5);
    server_.route("/update.tar.gz", download);
  }

  fs::path bundle() const { return dir_ / "install/Ordavo"; }

  void offer_signed_by(const ordavo::test::MinisignKeys& keys) {
    auto m = manifest("2.0.0");
    // The trusted comment names the offered version and this build's first platform key, both of
    // which verification checks once the signature holds.
    const std::string comment = "version:2.0.0\tplatform:" + build_update_target()->platform_keys()[0];
    // Passing false selects the pre-hashed minisign algorithm.
    m["signature"] = base64_encode(ordavo::test::minisign_sign(keys, dir_ / "update.tar.gz", false, comment));
    serve_manifest(m);
  }

  // The real operations, the installation aimed at the scratch bundle.
  UpdateOperations real_operations_on_scratch_bundle() {
    UpdateOperations ops = real_update_operations();
    // Download and verification stay real; only the install step is pointed at the scratch
    // bundle's program instead of the running one.
    ops.install = [this](std::span<const std::uint8_t> archive, const AvailableUpdate&) {
      return install_update(archive, bundle() / "ordavo-desktop", {});
    };
    return ops;
  }

  ordavo::test::ScratchDir dir_;
  ordavo::test::MinisignKeys release_keys_;
  ordavo::test::MinisignKeys other_keys_;
  std::string archive_;
  std::string old_bundle_;
};

TEST_F(UpdaterEndToEnd, AnAcceptedSignedUpdateReplacesTheBundleAndRestarts) {
  offer_signed_by(release_keys_);
  app().answer_dialogs({true});
  capture_stderr();
  // A successful check ends by restarting, which FakeApp surfaces as a thrown Restart, so the
  // assertions follow the throw.
  EXPECT_THROW((void)check_for_updates(app(), config_, false, real_operations_on_scratch_bundle()), FakeApp::Restart);
  const std::string err = captured_stderr();

  EXPECT_EQ(ordavo::test::read_file(bundle() / "ordavo-desktop"), "program 2.0.0");
  EXPECT_EQ(ordavo::test::read_file(bundle() / "lib/libordavo.so"), "library 2.0.0");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "install"), fs::directory_iterator()), 1)
      << "no staging directory is left";

  const auto evals = app().calls_starting_with("eval update-progress ");
  ASSERT_GE(evals.size(), 2u);
  const std::string size = std::to_string(archive_.size());
  // The last script sent to the progress window switches it to its installing state.
  EXPECT_EQ(evals[evals.size() - 1], "eval update-progress window.setInstalling();");
  // The progress line must show the archive's full size on both sides of the slash, so the
  // piecewise download was counted to its end.
  EXPECT_NE(err.find("[updater] 下载进度 " + size + "/" + size + "\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[updater] 下载完成，开始安装…\n[updater] 安装完成，即将重启…\n"), std::string::npos) << err;
  EXPECT_EQ(app().calls().back(), "restart");
  EXPECT_EQ(app().dialogs().size(), 1u);  // only the question
}

TEST_F(UpdaterEndToEnd, AnArchiveSignedWithAnotherKeyLeavesTheBundleAlone) {
  offer_signed_by(other_keys_);
  // With auto-install set, no question is answered here, so the single dialog expected below is
  // the failure message.
  ordavo::testing::ScopedEnv auto_install("ORDAVO_AUTO_INSTALL", "1");
  capture_stderr();
  auto result = check_for_updates(app(), config_, true, real_operations_on_scratch_bundle());
  const std::string err = captured_stderr();
  ASSERT_TRUE(result.ok()) << "the failure was told to the user";

  EXPECT_EQ(ordavo::test::describe_tree(bundle()), old_bundle_);
  const std::string error = "The signature was created with a different key than the one provided";
  EXPECT_NE(err.find("[updater] 升级失败: " + error + "\n"), std::string::npos) << err;
  ASSERT_EQ(app().dialogs().size(), 1u);
  EXPECT_EQ(app().dialogs()[0].message,
            "升级失败：" + error + "\n\n不影响当前使用，可稍后通过菜单「帮助 → 检查更新」重试。");
  EXPECT_FALSE(app().window("update-progress")) << "closed before the dialog";
  // No restart call was recorded, so the failed update never reached the restart step.
  EXPECT_TRUE(app().calls_starting_with("restart").empty());
}

}  // namespace
}  // namespace ordavo::update
