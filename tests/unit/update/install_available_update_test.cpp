/*
 * Tests install_available_update end to end against a FakeApp, a fake clock and scripted download,
 * verify and install operations, checking the exact order of recorded calls, the progress-page
 * scripts, the stderr log lines and the dialogs shown. The InstallAvailableUpdate fixture turns
 * the ScriptedDownload and the two stored results into UpdateOperations whose lambdas record each
 * step on the app. install() runs one installation, captures stderr and turns the fake restart
 * exception into a boolean. Standalone tests cover how the progress window is centred, the
 * progress-report interval and the exact text of the page scripts.
 */
#include "lib/update/install_available_update.h"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "lib/update/update_progress.h"
#include "unit/update/updater_flow_fixture.h"

namespace ordavo::update {
namespace {

using ordavo::testing::FakeApp;
using namespace std::chrono_literals;

// A download that hands out scripted chunks, letting virtual time pass before each but the first.
struct ScriptedDownload {
  // Byte counts handed to on_chunk one after another; the reporter sums them into the running
  // figure, so {100, 100} reports 100 and then 200.
  std::vector<std::size_t> chunks;
  // Announced total passed with every chunk; nullopt and 0 both make the page show indeterminate
  // progress.
  std::optional<std::uint64_t> total;
  // Virtual time the fake clock moves before each chunk after the first, so the first chunk always
  // comes at the start time.
  std::chrono::milliseconds gap{0};
  // A three-byte archive by default, which is why a successful run records "verify 3" and "install
  // 3"; an Error here fails the download step instead.
  Result<UpdateArchive> outcome = UpdateArchive{'a', 'r', 'c'};
};

class InstallAvailableUpdate : public test::UpdaterFlow {
 protected:
  // The first two fields are the running and the offered version, as the recorded "2.0.0 above
  // 1.9.9" shows; the signature text is passed through untouched to verify.
  AvailableUpdate update() const {
    return {"1.9.9",
            "2.0.0",
            "notes",
            {},
            *Url::parse(server_.url("/update.tar.gz")),
            "c2lnbmF0dXJl",
            nlohmann::json::object()};
  }

  // Each lambda records its call on the app, so tests can assert the order in which
  // install_available_update drives download, verify and install.
  UpdateOperations operations() {
    UpdateOperations ops;
    ops.download = [this](const AvailableUpdate&, const DownloadChunkCallback& on_chunk,
                          const DownloadFinishedCallback& on_finished, std::stop_token) -> Result<UpdateArchive> {
      app().record("download");
      for (std::size_t i = 0; i < script_.chunks.size(); ++i) {
        // Moving the clock before every chunk but the first lets the throttling tests place chunks
        // at exact intervals, for example 0, 50, 100 ms with a 50 ms gap.
        if (i > 0) app().fake_clock().advance(script_.gap);
        on_chunk(script_.chunks[i], script_.total);
      }
      // on_finished is only called on a successful download, so a failed download never reaches
      // the installing state on the page.
      if (script_.outcome) on_finished();
      return script_.outcome;
    };
    ops.verify = [this](std::span<const std::uint8_t> archive, std::string_view signature, std::string_view pubkey,
                        const ExpectedRelease& expected) -> Result<void> {
      // The public key is not printed; it is only compared with the configured one, so the record
      // says whether install_available_update passed the updater settings' key.
      app().record("verify " + std::to_string(archive.size()) + " " + std::string(signature) + " " +
                   std::string(pubkey == expected_pubkey() ? "configured key" : "other key") + " " + expected.version +
                   " above " + expected.running.to_string());
      return verify_result_;
    };
    ops.install = [this](std::span<const std::uint8_t> archive, const AvailableUpdate& update) -> Result<void> {
      app().record("install " + std::to_string(archive.size()) + " " + update.version);
      return install_result_;
    };
    return ops;
  }

  std::string expected_pubkey() const { return config_.facility_settings.updater.pubkey; }

  // Runs an installation to its end; true when it restarted the program.
  bool install() {
    // Capturing starts before the call so every line the installation prints, including failure
    // lines, ends up in stderr_.
    capture_stderr();
    bool restarted = false;
    try {
      install_available_update(app(), config_.facility_settings.updater, update(), operations());
    } catch (const FakeApp::Restart&) {
      restarted = true;
    }
    stderr_ = captured_stderr();
    return restarted;
  }

  // Only the scripts run in the progress window, without window creation, closing or the operation
  // records.
  std::vector<std::string> evals() { return app().calls_starting_with("eval update-progress "); }
  std::vector<std::string> stderr_lines() const {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splits on each line break; any text after the last break is not returned, and the check
    // after the loop reports it.
    for (auto end = stderr_.find('\n'); end != std::string::npos; end = stderr_.find('\n', start)) {
      lines.push_back(stderr_.substr(start, end - start));
      start = end + 1;
    }
    EXPECT_EQ(start, stderr_.size()) << "every line ends with a line break";
    return lines;
  }

  ScriptedDownload script_;
  Result<void> verify_result_;
  Result<void> install_result_;
  std::string stderr_;
};

// Two 100-byte chunks of a 200-byte total 200 ms apart: both reach the page (50.0 then 100.0)
// because 200 ms exceeds the report interval.
TEST_F(InstallAvailableUpdate, SuccessShowsProgressInstallsAndRestarts) {
  script_ = {{100, 100}, 200, 200ms};
  EXPECT_TRUE(install());
  EXPECT_EQ(app().calls(), (std::vector<std::string>{
                               "create update-progress",
                               "download",
                               "eval update-progress window.setProgress(50.0, 100, 200);",
                               "eval update-progress window.setProgress(100.0, 200, 200);",
                               "eval update-progress window.setInstalling();",
                               "verify 3 c2lnbmF0dXJl configured key 2.0.0 above 1.9.9",
                               "install 3 2.0.0",
                               "restart",
                           }));
  EXPECT_EQ(stderr_lines(), (std::vector<std::string>{
                                "[updater] 下载进度 100/200",
                                "[updater] 下载进度 200/200",
                                "[updater] 下载完成，开始安装…",
                                "[updater] 安装完成，即将重启…",
                            }));
  // A successful update shows no dialog at all.
  EXPECT_TRUE(app().dialogs().empty());
  EXPECT_TRUE(app().window("update-progress")) << "the window ends with the process";
}

// The 460x260 window is scaled to physical pixels and centred; at scale 2.0 it is 920x520, so on
// 2880x1800 the corner is ((2880-920)/2, (1800-520)/2) = (980, 640).
TEST(ProgressWindow, IsCentredOnItsMonitorInPhysicalPixels) {
  struct Case {
    shell::Monitor monitor;
    shell::PhysicalPosition expected;
  } cases[] = {
      {{{0, 0}, {1920, 1080}, 1.0}, {730, 410}},
      {{{0, 0}, {2880, 1800}, 2.0}, {980, 640}},
      {{{1920, -200}, {1280, 1024}, 1.0}, {2330, 182}},
      {{{0, 0}, {1001, 1001}, 1.25}, {213, 338}},  // trunc(575.0), trunc(325.0); 426/2, 676/2
      {{{0, 0}, {1000, 1000}, 1.33}, {194, 327}},  // trunc(611.8) = 611, trunc(345.8) = 345
      {{{10, 10}, {300, 200}, 1.0}, {-70, -20}},   // wider than the monitor: truncation toward 0
      {{{0, 0}, {301, 201}, 1.0}, {-79, -29}},     // -159/2 and -59/2
  };
  // The offset case adds the monitor's origin: 1920 + (1280-460)/2 = 2330 and -200 + (1024-260)/2
  // = 182.
  for (const auto& c : cases) {
    EXPECT_EQ(centred_position(c.monitor, {460, 260}), c.expected)
        << c.monitor.size.width << "x" << c.monitor.size.height << " @" << c.monitor.scale_factor;
  }
}

// A window left under the same label is closed and destroyed before the new one is created, so
// only one progress window ever exists.
TEST_F(InstallAvailableUpdate, ClosesALeftoverWindowThenOpensACentredOne) {
  shell::WindowProperties leftover;
  leftover.label = "update-progress";
  ASSERT_TRUE(app().create_window(leftover));
  app().clear_calls();
  // The monitor a new window lands on decides its position, giving the 980,640 from the scale-2.0
  // case above.
  app().set_new_window_monitor(shell::Monitor{{0, 0}, {2880, 1800}, 2.0});
  ASSERT_TRUE(install());

  const auto calls = app().calls();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4),
            (std::vector<std::string>{"close update-progress", "destroyed update-progress", "create update-progress",
                                      "position update-progress 980,640"}));
  const auto p = app().window("update-progress")->properties();
  EXPECT_EQ(p.content.kind, shell::WindowContent::Kind::Embedded);
  EXPECT_EQ(p.content.address, "update-progress.html");
  EXPECT_EQ(p.title, "正在下载更新 2.0.0");
  EXPECT_EQ(p.inner_size.width, 460);
  EXPECT_EQ(p.inner_size.height, 260);
  EXPECT_FALSE(p.resizable || p.minimizable || p.maximizable || p.decorations || p.shadow);
  EXPECT_TRUE(p.transparent && p.always_on_top && p.visible && p.closable);
}

// Every chunk is written to stderr, but the page only gets a chunk when at least 120 ms of virtual
// time passed since the last report.
TEST_F(InstallAvailableUpdate, ProgressIsThrottledOnVirtualTime) {
  struct Case {
    const char* name;
    ScriptedDownload download;
    std::vector<std::string> page_calls;
    std::vector<std::string> progress_lines;
  } cases[] = {
      {"50 ms chunks: about every third one reaches the page",
       {{10, 10, 10, 10, 10, 10, 10}, 70, 50ms},
       {"window.setProgress(14.3, 10, 70);", "window.setProgress(57.1, 40, 70);", "window.setProgress(100.0, 70, 70);",
        "window.setInstalling();"},
       {"10/70", "20/70", "30/70", "40/70", "50/70", "60/70", "70/70"}},
      {"the first chunk always reaches the page, even after no time",
       {{5, 5}, 10, 0ms},
       {"window.setProgress(50.0, 5, 10);", "window.setInstalling();"},
       {"5/10", "10/10"}},
      {"chunks exactly one interval apart all reach the page",
       {{1, 1, 1}, 3, 120ms},
       {"window.setProgress(33.3, 1, 3);", "window.setProgress(66.7, 2, 3);", "window.setProgress(100.0, 3, 3);",
        "window.setInstalling();"},
       {"1/3", "2/3", "3/3"}},
      {"no total: indeterminate",
       {{7, 8}, std::nullopt, 200ms},
       {"window.setProgressIndeterminate(7);", "window.setProgressIndeterminate(15);", "window.setInstalling();"},
       {"7/0", "15/0"}},
      {"total 0: indeterminate",
       {{7}, 0, 0ms},
       {"window.setProgressIndeterminate(7);", "window.setInstalling();"},
       {"7/0"}},
      {"more than announced: above 100 unchanged",
       {{100, 150}, 200, 500ms},
       {"window.setProgress(50.0, 100, 200);", "window.setProgress(125.0, 250, 200);", "window.setInstalling();"},
       {"100/200", "250/200"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with a fresh app so calls, windows and the clock from the previous case do
    // not leak in.
    app_.reset();
    script_ = c.download;
    ASSERT_TRUE(install());
    std::vector<std::string> expected_evals;
    for (const auto& script : c.page_calls) expected_evals.push_back("eval update-progress " + script);
    EXPECT_EQ(evals(), expected_evals);
    std::vector<std::string> expected_lines;
    // The stderr figures show the running sum and the total, with 0 standing for an unknown total.
    for (const auto& figures : c.progress_lines) expected_lines.push_back("[updater] 下载进度 " + figures);
    expected_lines.push_back("[updater] 下载完成，开始安装…");
    expected_lines.push_back("[updater] 安装完成，即将重启…");
    EXPECT_EQ(stderr_lines(), expected_lines);
  }
}

TEST_F(InstallAvailableUpdate, TheInterval) {
  // The assignment checks that the constant converts to the clock's duration type.
  shell::Clock::Duration interval = PROGRESS_REPORT_INTERVAL;
  EXPECT_EQ(interval, std::chrono::milliseconds(120));
  // 119.999999 ms after the last report is too early.
  ordavo::testing::FakeClock clock;
  // The reporter is driven directly with its own clock, so no download runs and only the
  // reporter's scripts are recorded.
  ProgressReporter reporter(clock, app().create_window(progress_window_properties("2.0.0")).value());
  app().clear_calls();
  capture_stderr();
  reporter.on_chunk(1, 10);
  // One nanosecond short of 120 ms since the first report: this chunk is counted but not shown.
  clock.advance(std::chrono::nanoseconds(119'999'999));
  reporter.on_chunk(1, 10);
  clock.advance(std::chrono::nanoseconds(1));
  reporter.on_chunk(1, 10);
  captured_stderr();
  // The third call comes exactly 120 ms after the first report and shows the summed 3 of 10, so
  // the interval is inclusive.
  EXPECT_EQ(evals(), (std::vector<std::string>{"eval update-progress window.setProgress(10.0, 1, 10);",
                                               "eval update-progress window.setProgress(30.0, 3, 10);"}));
}

// For a failure at each step, the progress window is closed and destroyed before the error dialog
// is shown, and the last stderr line repeats the error text.
TEST_F(InstallAvailableUpdate, FailuresCloseTheWindowThenTellTheUser) {
  struct Case {
    const char* name;
    Result<UpdateArchive> download;
    Result<void> verify;
    Result<void> install;
    // Recorded calls expected between "download" and the window closing; empty when the download
    // itself fails.
    std::vector<std::string> steps;  // after the download
  } cases[] = {
      {"download", Error("`Download request failed with status: 404 Not Found`"), success(), success(), {}},
      {"verification",
       UpdateArchive{1, 2},
       Error("The signature verification failed"),
       success(),
       {"eval update-progress window.setInstalling();", "verify 2 c2lnbmF0dXJl configured key 2.0.0 above 1.9.9"}},
      {"installation",
       UpdateArchive{1, 2},
       success(),
       Error("Failed to move the new app into place"),
       {"eval update-progress window.setInstalling();", "verify 2 c2lnbmF0dXJl configured key 2.0.0 above 1.9.9",
        "install 2 2.0.0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app_.reset();
    script_ = {{}, {}, 0ms, c.download};
    verify_result_ = c.verify;
    install_result_ = c.install;
    // Picks the text of the first failing step in the order download, verify, install, matching
    // where install_available_update stops.
    const std::string error = !c.download ? c.download.error().text
                              : !c.verify ? c.verify.error().text
                                          : c.install.error().text;
    ASSERT_FALSE(install());

    std::vector<std::string> expected{"create update-progress", "download"};
    expected.insert(expected.end(), c.steps.begin(), c.steps.end());
    expected.push_back("close update-progress");
    expected.push_back("destroyed update-progress");
    expected.push_back("dialog 软件更新: 升级失败：" + error +
                       "\n\n不影响当前使用，可稍后通过菜单「帮助 → 检查更新」重试。");
    EXPECT_EQ(app().calls(), expected);
    ASSERT_EQ(app().dialogs().size(), 1u);
    EXPECT_EQ(app().dialogs()[0].kind, shell::DialogKind::Error);
    // An empty accept label on the error dialog.
    EXPECT_TRUE(app().dialogs()[0].buttons.accept.empty());
    ASSERT_FALSE(stderr_lines().empty());
    EXPECT_EQ(stderr_lines().back(), "[updater] 升级失败: " + error);
  }
}

// When the install succeeds but the restart fails, the user gets an error dialog with the restart
// error and a hint to reopen by hand, and the window is gone.
TEST_F(InstallAvailableUpdate, ARestartThatCannotStartTheProgramIsToldNotSilent) {
  script_ = {{3}, 3, 0ms};
  app().fail_restart("cannot start /opt/ordavo/ordavo-desktop: No such file or directory");
  ASSERT_FALSE(install());
  EXPECT_EQ(app().calls_starting_with("install"), std::vector<std::string>{"install 3 2.0.0"});
  EXPECT_EQ(stderr_lines().back(),
            "[updater] 重启失败: cannot start /opt/ordavo/ordavo-desktop: No such file or directory");
  ASSERT_EQ(app().dialogs().size(), 1u);
  EXPECT_EQ(app().dialogs()[0].kind, shell::DialogKind::Error);
  EXPECT_EQ(app().dialogs()[0].message,
            "更新已安装，但程序无法重新启动：cannot start /opt/ordavo/ordavo-desktop: No such file or directory"
            "\n\n请退出后手动重新打开程序。");
  EXPECT_FALSE(app().window("update-progress"));
}

// With window creation failing, the installation still downloads and verifies, logs to stderr and
// shows the failure dialog, but sends no page scripts and closes nothing.
TEST_F(InstallAvailableUpdate, GoesOnWithoutAWindowWhenNoneCanBeMade) {
  app().fail_window_creation("update-progress", "no display");
  script_ = {{4, 4}, 8, 500ms};
  verify_result_ = Error("The signature verification failed");
  ASSERT_FALSE(install());
  EXPECT_TRUE(evals().empty());
  EXPECT_TRUE(app().calls_starting_with("close").empty());
  EXPECT_EQ(stderr_lines(), (std::vector<std::string>{"[updater] 下载进度 4/8", "[updater] 下载进度 8/8",
                                                      "[updater] 下载完成，开始安装…",
                                                      "[updater] 升级失败: The signature verification failed"}));
  EXPECT_EQ(app().dialogs().size(), 1u);
}

// A user closing the progress window mid-download does not stop it: the second chunk is still
// logged and install still runs.
TEST_F(InstallAvailableUpdate, ClosingTheWindowDoesNotStopTheDownload) {
  auto ops = operations();
  ops.download = [this](const AvailableUpdate&, const DownloadChunkCallback& on_chunk,
                        const DownloadFinishedCallback& on_finished, std::stop_token) -> Result<UpdateArchive> {
    on_chunk(1, 2);
    // Closing here means later reports have no window to go to; the test only checks that the
    // download, install and dialog carry on.
    app().window("update-progress")->close();  // the user closes it
    app().fake_clock().advance(1s);
    on_chunk(1, 2);
    on_finished();
    return UpdateArchive{1, 2};
  };
  // Installation fails so the run ends in a dialog rather than a restart, which keeps the test
  // free of the Restart exception.
  install_result_ = Error("Failed to move the new app into place");
  capture_stderr();
  install_available_update(app(), config_.facility_settings.updater, update(), ops);
  stderr_ = captured_stderr();
  EXPECT_EQ(app().calls_starting_with("install"), std::vector<std::string>{"install 2 2.0.0"});
  EXPECT_NE(stderr_.find("[updater] 下载进度 2/2\n"), std::string::npos);
  ASSERT_EQ(app().dialogs().size(), 1u) << "the failure is still told";
}

// While one installation is running, a second call shows an information dialog and returns without
// downloading or touching the first one's window.
TEST_F(InstallAvailableUpdate, ASecondAcceptedUpdateDoesNotStartWhileOneRuns) {
  std::promise<void> downloading;
  std::promise<void> release;
  auto released = release.get_future().share();
  auto first_ops = operations();
  first_ops.download = [&](const AvailableUpdate&, const DownloadChunkCallback&, const DownloadFinishedCallback&,
                           std::stop_token) -> Result<UpdateArchive> {
    downloading.set_value();
    // The first download blocks until the test releases it, keeping that installation running for
    // the whole second attempt.
    released.wait();
    return Error("offline");
  };
  app();
  std::thread first([&] { install_available_update(app(), config_.facility_settings.updater, update(), first_ops); });
  // The worker's progress window is created on the main thread, which this test thread is.
  auto downloading_started = downloading.get_future();
  // Pumps main-thread work, which creates the worker's progress window, until the worker reports
  // it is downloading.
  if (!app().run_until([&] { return downloading_started.wait_for(0ms) == std::future_status::ready; })) {
    // Releasing and joining before FAIL keeps the worker from waiting forever and the thread from
    // being destroyed while still joinable.
    release.set_value();
    first.join();
    FAIL() << "the first installation never reached its download";
  }

  auto second_ops = operations();
  bool second_downloaded = false;
  second_ops.download = [&](const AvailableUpdate&, const DownloadChunkCallback&, const DownloadFinishedCallback&,
                            std::stop_token) -> Result<UpdateArchive> {
    second_downloaded = true;
    return Error("offline");
  };
  app().clear_calls();
  capture_stderr();
  install_available_update(app(), config_.facility_settings.updater, update(), second_ops);
  stderr_ = captured_stderr();
  EXPECT_FALSE(second_downloaded);
  // The only call is the dialog: no window is created, closed or scripted for the second attempt.
  EXPECT_EQ(app().calls(), std::vector<std::string>{"dialog 软件更新: 另一个更新正在下载安装，请等待它完成。"})
      << "the running installation's window is left alone";
  EXPECT_EQ(stderr_, "[updater] 已有更新正在安装，2.0.0 不再重复安装\n");

  release.set_value();
  first.join();
  // Runs the main-thread work queued by the first installation, including closing its window, so
  // the next attempt finds nothing left over.
  app().run_pending();  // the first one's window closes on the main thread
  // Once the first has ended, a new attempt may run.
  app().clear_calls();
  script_ = {{}, {}, 0ms, Error("offline")};
  install();
  // After the first has ended, a new installation is no longer refused and reaches its download.
  EXPECT_EQ(app().calls_starting_with("download"), std::vector<std::string>{"download"});
}

TEST(ProgressScripts, FormatTheFiguresExactly) {
  // Percentages are printed with one decimal, rounded: 99.96 becomes 100.0 and 0.04 becomes 0.0,
  // while byte figures are printed in full up to the largest 64-bit value.
  EXPECT_EQ(set_progress_script(37.5, 123, 456), "window.setProgress(37.5, 123, 456);");
  EXPECT_EQ(set_progress_script(100.0, 456, 456), "window.setProgress(100.0, 456, 456);");
  EXPECT_EQ(set_progress_script(99.96, 1, 2), "window.setProgress(100.0, 1, 2);");
  EXPECT_EQ(set_progress_script(0.04, 0, 18446744073709551615u), "window.setProgress(0.0, 0, 18446744073709551615);");
  EXPECT_EQ(set_progress_indeterminate_script(123), "window.setProgressIndeterminate(123);");
}

}  // namespace
}  // namespace ordavo::update
