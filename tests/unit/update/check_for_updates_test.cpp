/*
 * These tests run check_for_updates against the UpdaterFlow fixture: a loopback server serving a
 * manifest, a fake app that records dialogs and plays back scripted answers, and a downloads_ list
 * of attempted installs. They cover the ORDAVO_UPDATE_ENDPOINT override and the https rule, how
 * min_version chooses between an optional and a forced update, dialog texts, and the
 * ORDAVO_AUTO_INSTALL switch. They also test the debug_notation and is_forced helpers on their
 * own. Most cases treat 1.9.9 as the running version.
 */
#include "lib/update/check_for_updates.h"

#include <gtest/gtest.h>

#include "lib/update/install_available_update.h"
#include "lib/update/updater_settings.h"
#include "unit/update/updater_flow_fixture.h"

namespace ordavo::update {
namespace {

using nlohmann::json;
using ordavo::testing::ScopedEnv;

class CheckForUpdates : public test::UpdaterFlow {
 protected:
  // Standard error is captured around the call so tests can compare the exact lines written. A
  // true startup_check marks a check made at start-up rather than from the menu.
  Result<void> check(bool startup_check) {
    capture_stderr();
    auto result = check_for_updates(app(), config_, startup_check, operations());
    stderr_ = captured_stderr();
    return result;
  }
  std::string stderr_;
};

// An empty override falls back to the configured endpoint. A comma does not split the value, so
// the whole text is requested as one URL and returns no valid manifest. A relative name or an http
// or ftp override, when only https is allowed, fails before any request.
TEST_F(CheckForUpdates, EndpointOverride) {
  struct Case {
    const char* name;
    std::optional<std::string> value;  // "<server>" stands for the loopback server's address
    bool insecure_allowed;
    std::string expected_error;   // empty: the check succeeds (nothing offered)
    std::string expected_target;  // the manifest request, when one is made
  } cases[] = {
      {"unset", std::nullopt, true, "", "/configured.json"},
      {"empty text", "", true, "", "/configured.json"},
      {"an address", "<server>/override.json", true, "", "/override.json"},
      {"a bare file name", "latest.json", true, "relative URL without a base", ""},
      {"two addresses with a comma are one URL", "<server>/a.json,<server>/b.json", true, NO_VALID_MANIFEST_ERROR,
       "/a.json,<server>/b.json"},
      {"plain http where only https is allowed", "<server>/override.json", false, INSECURE_ENDPOINT_ERROR, ""},
      {"another scheme where only https is allowed", "ftp://127.0.0.1/latest.json", false, INSECURE_ENDPOINT_ERROR, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces every "<server>" with the server's base URL; 8 is the length of "<server>".
    auto expand = [&](std::string text) {
      for (auto at = text.find("<server>"); at != std::string::npos; at = text.find("<server>")) {
        text.replace(at, 8, server_.url(""));
      }
      return text;
    };
    // The configured address must stay acceptable for the override to be judged on its own.
    set_insecure_allowed(c.insecure_allowed);
    config_.facility_settings.updater.endpoints =
        c.insecure_allowed ? std::vector<std::string>{server_.url("/configured.json")} : std::vector<std::string>{};
    // A fresh app per case, so each case sees only its own dialogs.
    app_.reset();
    serve_manifest(manifest("1.9.9"));  // nothing newer
    server_.route("/override.json", ordavo::testing::HttpResponse::json(manifest("1.9.9").dump()));
    // Requests are counted beforehand so each case checks only the request it made.
    const std::size_t before = server_.request_count();
    std::optional<ScopedEnv> env;
    // The ScopedEnv lives for this iteration only. The unset case leaves the variable absent,
    // while the empty case sets it to an empty value.
    if (c.value) env.emplace("ORDAVO_UPDATE_ENDPOINT", expand(*c.value).c_str());

    auto result = check(false);
    if (c.expected_error.empty()) {
      ASSERT_TRUE(result.ok()) << result.error().text;
      EXPECT_EQ(app().dialogs().size(), 1u);  // up to date
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().text, c.expected_error);
      EXPECT_TRUE(app().dialogs().empty()) << "a failed check shows nothing, also from the menu";
    }
    const auto requests = server_.requests();
    // No expected target means the check must fail before sending any request.
    if (c.expected_target.empty()) {
      EXPECT_EQ(requests.size(), before);
    } else {
      ASSERT_EQ(requests.size(), before + 1);
      EXPECT_EQ(requests.back().target, expand(c.expected_target));
    }
  }
}

// When nothing newer is offered, a start-up check shows nothing and a menu check shows one Info
// dialog with no button texts. Neither writes to standard error.
TEST_F(CheckForUpdates, NothingOfferedIsSilentAtStartUpAndSaidFromTheMenu) {
  serve_manifest(manifest("1.9.9"));
  ASSERT_TRUE(check(true).ok());
  EXPECT_TRUE(app().dialogs().empty());
  EXPECT_EQ(stderr_, "");

  ASSERT_TRUE(check(false).ok());
  ASSERT_EQ(app().dialogs().size(), 1u);
  const auto dialog = app().dialogs()[0];
  EXPECT_EQ(dialog.kind, shell::DialogKind::Info);
  EXPECT_EQ(dialog.title, "软件更新");
  EXPECT_EQ(dialog.message, "当前已是最新版本。");
  EXPECT_TRUE(dialog.buttons.accept.empty() && dialog.buttons.decline.empty());
  EXPECT_EQ(stderr_, "");
}

// min_version forces nothing when the offered version is not newer; the check ends in the
// up-to-date dialog with no download.
TEST_F(CheckForUpdates, ANewerMinVersionForcesNothingWhenNothingIsOffered) {
  auto m = manifest("1.9.9");
  m["min_version"] = "3.0.0";
  serve_manifest(m);
  ASSERT_TRUE(check(false).ok());
  EXPECT_EQ(dialog_titles(), std::vector<std::string>{"软件更新"});
  EXPECT_EQ(app().dialogs()[0].message, "当前已是最新版本。");
  EXPECT_TRUE(downloads_.empty());
}

// A closed port makes the request fail. The error is returned with no dialog and nothing written
// to standard error.
TEST_F(CheckForUpdates, AFailedRequestIsTheChecksErrorWithoutDialog) {
  config_.facility_settings.updater.endpoints = {
      "http://127.0.0.1:" + std::to_string(ordavo::testing::closed_loopback_port()) + "/latest.json"};
  auto result = check(false);
  ASSERT_FALSE(result.ok());
  EXPECT_FALSE(result.error().text.empty());
  EXPECT_TRUE(app().dialogs().empty());
  EXPECT_EQ(stderr_, "");  // the caller writes the one error line
}

// A non-string min_version counts as absent. Leading "v"s and surrounding whitespace are ignored
// when comparing, so "vvv2.0.0" and "  2.0.0\t" force an update. "2.0" is not a full version and
// does not. A pre-release runs below its release, and beta.2 below beta.11 because the numbers are
// compared as numbers.
TEST_F(CheckForUpdates, MinVersionDecidesBetweenOptionalAndForced) {
  struct Case {
    const char* running;
    json min_version;  // null here: the member is left out
    bool forced;
    std::string notation;
  } cases[] = {
      {"1.9.9", nullptr, false, "None"},
      {"1.9.9", 2.0, false, "None"},  // a number counts as absent
      {"1.9.9", json::object(), false, "None"},
      {"1.9.9", "2.0.0", true, R"(Some("2.0.0"))"},
      {"1.9.9", "v2.0.0", true, R"(Some("v2.0.0"))"},
      {"1.9.9", "vvv2.0.0", true, R"(Some("vvv2.0.0"))"},
      {"1.9.9", "  2.0.0\t", true, R"(Some("  2.0.0\t"))"},
      {"1.9.9", "2.0", false, R"(Some("2.0"))"},
      {"1.9.9", "1.9.9", false, R"(Some("1.9.9"))"},
      {"1.9.9", "1.0.0", false, R"(Some("1.0.0"))"},
      {"1.0.0-beta.2", "1.0.0", true, R"(Some("1.0.0"))"},
      {"1.0.0-beta.2", "1.0.0-beta.11", true, R"(Some("1.0.0-beta.11"))"},
      {"1.9.9", "say \"2.0.0\"\n", false, R"(Some("say \"2.0.0\"\n"))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.running) + " / " + c.min_version.dump());
    set_running_version(c.running);
    app_.reset();
    auto m = manifest("5.0.0");
    if (!c.min_version.is_null()) m["min_version"] = c.min_version;
    serve_manifest(m);

    ASSERT_TRUE(check(false).ok());
    // One line per check: running → offered version, the min_version in debug notation, and the
    // forced flag.
    EXPECT_EQ(stderr_, std::string("[updater] 检查完成：") + c.running + " → 5.0.0（min_version=" + c.notation +
                           "，强制=" + (c.forced ? "true" : "false") + "）\n");
    ASSERT_EQ(app().dialogs().size(), 1u);
    const auto dialog = app().dialogs()[0];
    // A forced update uses a Warning dialog with only an accept button; an optional one uses Info
    // with both buttons.
    if (c.forced) {
      EXPECT_EQ(dialog.kind, shell::DialogKind::Warning);
      EXPECT_EQ(dialog.title, "必须更新");
      EXPECT_EQ(dialog.buttons.accept, "立即升级");
      EXPECT_EQ(dialog.buttons.decline, "");
    } else {
      EXPECT_EQ(dialog.kind, shell::DialogKind::Info);
      EXPECT_EQ(dialog.title, "软件更新");
      EXPECT_EQ(dialog.buttons.accept, "立即安装");
      EXPECT_EQ(dialog.buttons.decline, "稍后再说");
    }
    // No answers are scripted here, and each case expects no download.
    EXPECT_TRUE(downloads_.empty()) << "declined";
  }
}

// "v2.0.0" is shown as "2.0.0". Missing notes are replaced by a placeholder line, while empty
// notes leave an empty paragraph. The forced message ends after the notes, without the closing
// question.
TEST_F(CheckForUpdates, DialogMessagesWithNotesWithoutNotesAndWithEmptyNotes) {
  struct Case {
    json notes;  // null: no notes member
    bool forced;
    std::string message;
  } cases[] = {
      {"修复若干问题", false, "发现新版本 2.0.0（当前 1.9.9）\n\n修复若干问题\n\n是否立即下载并安装？"},
      {nullptr, false, "发现新版本 2.0.0（当前 1.9.9）\n\n（无更新说明）\n\n是否立即下载并安装？"},
      {"", false, "发现新版本 2.0.0（当前 1.9.9）\n\n\n\n是否立即下载并安装？"},
      {"修复若干问题", true, "当前版本过低，需升级到 2.0.0 后才能继续使用\n\n修复若干问题"},
      {nullptr, true, "当前版本过低，需升级到 2.0.0 后才能继续使用\n\n（无更新说明）"},
      {"", true, "当前版本过低，需升级到 2.0.0 后才能继续使用\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    app_.reset();
    auto m = manifest("v2.0.0");  // offered as re-formatted
    if (!c.notes.is_null()) m["notes"] = c.notes;
    if (c.forced) m["min_version"] = "2.0.0";
    serve_manifest(m);
    ASSERT_TRUE(check(true).ok());
    ASSERT_EQ(app().dialogs().size(), 1u);
    EXPECT_EQ(app().dialogs()[0].message, c.message);
  }
}

// Only the exact value "1" installs without asking, even for a forced update. Padded values, "01",
// "true", an empty value and invalid UTF-8 all lead to the usual dialog, which is declined here.
// When the install runs, the fixture's download fails, so the only dialog is an Error.
TEST_F(CheckForUpdates, AutoInstallOnlyForExactlyOne) {
  struct Case {
    const char* value;
    bool forced;
    bool asks;
  } cases[] = {
      {"1", false, false},   {"1", true, false},  // also skips the forced dialog
      {"true", false, true}, {"yes", false, true}, {"01", false, true},   {" 1", false, true},
      {"1 ", false, true},   {"", true, true},     {"\xff", false, true},  // not UTF-8: not set
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.value + "\"");
    app_.reset();
    downloads_.clear();
    auto m = manifest("2.0.0");
    if (c.forced) m["min_version"] = "2.0.0";
    serve_manifest(m);
    ScopedEnv env("ORDAVO_AUTO_INSTALL", c.value);
    app().answer_dialogs({false});

    ASSERT_TRUE(check(true).ok());
    if (c.asks) {
      EXPECT_EQ(dialog_titles(), std::vector<std::string>{c.forced ? "必须更新" : "软件更新"});
      EXPECT_TRUE(downloads_.empty());
    } else {
      EXPECT_EQ(downloads_, std::vector<std::string>{"2.0.0"});
      // Only the installation's failure dialog.
      EXPECT_EQ(dialog_titles(), std::vector<std::string>{"软件更新"});
      EXPECT_EQ(app().dialogs()[0].kind, shell::DialogKind::Error);
    }
  }
}

// After the user accepts, the download is attempted and fails. The failure is shown in a second
// dialog and written to standard error, yet the check still returns success.
TEST_F(CheckForUpdates, AnAcceptedUpdateIsInstalledAndAFailedInstallationEndsTheCheckWell) {
  serve_manifest(manifest("2.0.0"));
  app().answer_dialogs({true});
  auto result = check(false);
  ASSERT_TRUE(result.ok()) << "the failure was told to the user";
  EXPECT_EQ(downloads_, std::vector<std::string>{"2.0.0"});
  EXPECT_EQ(dialog_titles(), (std::vector<std::string>{"软件更新", "软件更新"}));
  EXPECT_EQ(app().dialogs()[1].message,
            "升级失败：download stopped by the test\n\n不影响当前使用，可稍后通过菜单「帮助 → 检查更新」重试。");
  EXPECT_NE(stderr_.find("[updater] 升级失败: download stopped by the test\n"), std::string::npos);
}

// A decline is not remembered, so the second check asks again.
TEST_F(CheckForUpdates, ADeclinedUpdateIsOfferedAgainNextTime) {
  serve_manifest(manifest("2.0.0"));
  app().answer_dialogs({false, false});
  ASSERT_TRUE(check(true).ok());
  ASSERT_TRUE(check(true).ok());
  EXPECT_EQ(app().dialogs().size(), 2u);
  EXPECT_TRUE(downloads_.empty());
}

TEST(DebugNotation, EscapesLikeTheLineReaderExpects) {
  struct Case {
    std::optional<std::string> text;
    std::string expected;
  } cases[] = {
      {std::nullopt, "None"},
      {"", R"(Some(""))"},
      {"2.0.0", R"(Some("2.0.0"))"},
      {"a\"b\\c", R"(Some("a\"b\\c"))"},
      {"\r\n\t", R"(Some("\r\n\t"))"},
      {std::string("\0\x1b\x7f", 3), R"(Some("\0\u{1b}\u{7f}"))"},
      {"\xc2\x85", R"(Some("\u{85}"))"},
      {"版本 2", R"(Some("版本 2"))"},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_notation(c.text), c.expected);
}

// Both sides drop a lower-case v and Unicode whitespace such as U+3000, U+00A0 and U+2029 before
// comparing. "V2.0.0" and "02.0.0" are not read as versions and force nothing. Build metadata
// decides ties: "2.0.0" is forced by "2.0.0+1", but "2.0.0+a" is not.
TEST(IsForced, NormalisesBothSides) {
  struct Case {
    const char* current;
    const char* minimum;
    bool forced;
  } cases[] = {
      {"v1.9.9", "2.0.0", true},
      {"\u3000 1.9.9 ", "2.0.0", true},
      {"1.9.9", "\u00a02.0.0\u2029", true},
      {"1.9.9", "V2.0.0", false},  // only lower-case v
      {"2.0.0+build.1", "2.0.0+build.2", true},
      {"2.0.0", "2.0.0+1", true},  // build as tie-break
      {"2.0.0+a", "2.0.0+1", false},
      {"1.9.9", "02.0.0", false},  // not SemVer
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_forced(c.current, c.minimum), c.forced) << c.current << " < " << c.minimum;
  }
}

// The default client config's http endpoint breaks the https-only rule, so the check fails with
// INSECURE_ENDPOINT_ERROR and shows no dialog, even though the override is https.
TEST(CheckForUpdatesSettings, ConfiguredEndpointsThatBreakTheSchemeRuleFailEveryCheck) {
  auto config = config::client_config();
  config.facility_settings.updater.dangerous_insecure_transport_protocol = false;  // the http endpoint breaks
  ordavo::testing::FakeApp app;
  // Also a check the environment sends to an https address.
  ScopedEnv endpoint("ORDAVO_UPDATE_ENDPOINT", "https://updates.invalid/latest.json");
  auto result = check_for_updates(app, config, false);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text, INSECURE_ENDPOINT_ERROR);
  EXPECT_TRUE(app.dialogs().empty());
}

}  // namespace
}  // namespace ordavo::update
