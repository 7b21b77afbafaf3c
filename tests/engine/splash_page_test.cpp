// The splash page in the real engine: its relative logo address resolves through the embedded origin.

#include <gtest/gtest.h>

#include <string>

#include "embedded_pages.h"

namespace ordavo::test {
namespace {

TEST(SplashPage, LoadsTheLogoFromTheEmbeddedOrigin) {
  PageHarness page({.width = 500, .height = 384, .transparent = true, .embedded_pages = embedded_pages()});
  ASSERT_TRUE(page.load(embedded_origin()));  // the bare origin is the splash page
  EXPECT_EQ(*page.evaluate("document.title"), "\"Ordavo智能升学\"");
  ASSERT_TRUE(page.wait_for_script("document.querySelector('img.logo').complete", 5s));
  EXPECT_EQ(*page.evaluate("document.querySelector('img.logo').src"), "\"" + embedded_origin() + "logo-white.png\"");
  EXPECT_EQ(*page.evaluate("[document.querySelector('img.logo').naturalWidth, "
                           "document.querySelector('img.logo').naturalHeight]"),
            "[643,349]");
  EXPECT_EQ(*page.evaluate("document.querySelector('.tip').textContent"), "\"正在加载，请稍候\"");
  // No script of its own: nothing but the card's markup.
  EXPECT_EQ(*page.evaluate("document.scripts.length"), "0");
}

// The addresses as the engine hands them to the scheme handler map as the table says.
TEST(SplashPage, EngineAddressesReachTheirPages) {
  PageHarness page({.embedded_pages = embedded_pages()});
  struct {
    std::string path;
    const char* title;
  } cases[] = {
      {"", "\"Ordavo智能升学\""},
      {"%69ndex.html", "\"Ordavo智能升学\""},
      {"error", "\"加载失败\""},
      {"error.html/?from=watchdog#top", "\"加载失败\""},
      {"update-progress.html?x=1#y", "\"软件更新\""},
      {"missing.png", "\"Ordavo智能升学\""},
      {"%FF%FE", "\"Ordavo智能升学\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_TRUE(page.load(embedded_origin() + c.path));
    EXPECT_EQ(*page.evaluate("document.title"), c.title);
  }
}

}  // namespace
}  // namespace ordavo::test
