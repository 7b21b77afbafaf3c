// The update progress page's script in the real engine: fmt and the three progress functions.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "embedded_pages.h"

namespace ordavo::test {
namespace {

class ProgressPage : public ::testing::Test {
 protected:
  // The harness is built once for the whole suite, at 460 by 260, serving the embedded pages;
  // every test shares it, which is why SetUp reloads the page.
  static void SetUpTestSuite() {
    page_ = new PageHarness({.width = 460, .height = 260, .embedded_pages = embedded_pages()});
  }
  static void TearDownTestSuite() {
    delete page_;
    page_ = nullptr;
  }
  // Reloading before each test keeps one test's calls out of the next; a failed load stops the
  // test at once.
  void SetUp() override { ASSERT_TRUE(page_->load(embedded_origin() + "update-progress.html")); }

  // Everything the functions touch, read once the bar's width transition has settled:
  // [stage, pct, bytes, class, inline width, animation, bar width / track width].
  static nlohmann::json state() {
    // The filter keeps only animations with a transitionProperty, and the script waits for all of
    // them, so the ratio is read where the bar's width has settled and not partway through a
    // transition. catch(() => null) keeps a cancelled transition from rejecting the wait. The
    // ratio is rounded to two places, so an inline width of 33.7% reads as 0.34.
    auto json = page_->call_async(R"(
      const bar = document.getElementById("bar");
      const transitions = bar.getAnimations().filter(a => a.transitionProperty !== undefined);
      await Promise.all(transitions.map(a => a.finished.catch(() => null)));
      const fill = bar.getBoundingClientRect().width / bar.parentElement.getBoundingClientRect().width;
      return [document.getElementById("stage").textContent, document.getElementById("pct").textContent,
              document.getElementById("bytes").textContent, bar.className, bar.style.width,
              getComputedStyle(bar).animationName, Math.round(fill * 100) / 100];
    )");
    // On a failed call the expectation records the error, and the null returned makes the caller's
    // comparison fail as well.
    EXPECT_TRUE(json.ok()) << (json.ok() ? "" : json.error().text);
    return json.ok() ? nlohmann::json::parse(*json) : nlohmann::json();
  }

  static PageHarness* page_;
};
PageHarness* ProgressPage::page_ = nullptr;

// Each argument is JavaScript source passed into fmt, so '2048' is a string, NaN is the number,
// and 5.5 * 1048576 is evaluated by the page. For example, 1048575 is still below 1048576 and
// shows as 1024 KB, because 1023.999 KB rounds up.
TEST_F(ProgressPage, FmtFormatsByteCounts) {
  struct {
    const char* argument;
    const char* expected;
  } cases[] = {
      {"0", "0 B"},
      {"1023", "1023 B"},
      {"1024", "1 KB"},
      {"1536", "2 KB"},  // halfway rounds up
      {"1048575", "1024 KB"},
      {"1048576", "1.0 MB"},
      {"5.5 * 1048576", "5.5 MB"},
      {"1.25 * 1048576", "1.3 MB"},  // halfway rounds up
      {"'2048'", "2 KB"},
      {"'abc'", "0 B"},
      {"NaN", "0 B"},
      {"undefined", "0 B"},
      {"null", "0 B"},
      {"-0", "0 B"},
      {"512.5", "512.5 B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    // evaluate gives the result as JSON text, so it is parsed before it is compared with the plain
    // expected string.
    auto text = page_->evaluate(std::string("fmt(") + c.argument + ")");
    ASSERT_TRUE(text.ok()) << text.error().text;
    EXPECT_EQ(nlohmann::json::parse(*text), c.expected);
  }
}

TEST_F(ProgressPage, InitialState) {
  EXPECT_EQ(state(), nlohmann::json({"正在准备下载…", "0%", "", "", "", "none", 0}));
  EXPECT_EQ(*page_->evaluate("document.title"), "\"软件更新\"");
}

// Determinate calls floor the percentage text (33.7 shows 33%, 99.99 shows 99%), but the inline
// width keeps the exact value and is capped at 100%. For example, 120 shows 120% while the bar is
// full.
TEST_F(ProgressPage, FunctionsSetEveryFieldTheyNameInAnyOrder) {
  const std::string downloading = "正在下载更新";
  struct {
    std::vector<const char*> calls;
    nlohmann::json expected;
  } cases[] = {
      {{"setProgress(33.7, 1024, 2 * 1048576)"}, {downloading, "33%", "1 KB / 2.0 MB", "", "33.7%", "none", 0.34}},
      {{"setProgress(120, 5 * 1048576, 4 * 1048576)"}, {downloading, "120%", "5.0 MB / 4.0 MB", "", "100%", "none", 1}},
      {{"setProgressIndeterminate(0)"}, {downloading, "···", "0 B", "indeterminate", "", "band", 1}},
      {{"setProgressIndeterminate(0)", "setProgress(50, 512, 1024)"},
       {downloading, "50%", "512 B / 1 KB", "", "50%", "none", 0.5}},
      // The band spans the whole track even after a determinate call left an inline width.
      {{"setProgress(33.7, 1024, 2097152)", "setProgressIndeterminate(3000)"},
       {downloading, "···", "3 KB", "indeterminate", "33.7%", "band", 1}},
      {{"setProgressIndeterminate(1)", "setInstalling()"}, {"验证完成，正在安装…", "✓", "", "", "100%", "none", 1}},
      {{"setInstalling()", "setProgress(10, 0, 0)"}, {downloading, "10%", "0 B / 0 B", "", "10%", "none", 0.1}},
      {{"setProgress(10, 1, 2)", "setProgress(10, 1, 2)", "setProgress(99.99, 2047, 2048)"},
       {downloading, "99%", "2 KB / 2 KB", "", "99.99%", "none", 1}},
      {{"setStage('x')", "setInstalling()", "setInstalling()"},
       {"验证完成，正在安装…", "✓", "", "", "100%", "none", 1}},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const char* call : c.calls) trace += std::string(call) + "; ";
    SCOPED_TRACE(trace);
    // Each case reloads, so its calls start from the initial state and not from the previous
    // case's fields.
    ASSERT_TRUE(page_->load(embedded_origin() + "update-progress.html"));
    for (const char* call : c.calls) {
      // Appending true gives evaluate a value to return whatever the called function returns.
      auto done = page_->evaluate(std::string(call) + "; true");
      ASSERT_TRUE(done.ok()) << done.error().text;
    }
    EXPECT_EQ(state(), c.expected);
  }
}

}  // namespace
}  // namespace ordavo::test
