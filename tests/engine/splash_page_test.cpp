// The splash page in the real engine: its relative logo address resolves through the embedded origin.

#include <gtest/gtest.h>

#include "embedded_pages.h"

namespace ordavo::test {
namespace {

TEST(SplashPage, LoadsTheLogoFromTheEmbeddedOrigin) {
  PageHarness page({.width = 500, .height = 384, .transparent = true, .schemes = {embedded_pages_scheme()}});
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

}  // namespace
}  // namespace ordavo::test
