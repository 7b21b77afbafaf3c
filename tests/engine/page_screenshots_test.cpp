// The three pages in real windows of their real sizes, photographed from the screen (through the
// compositor) over a magenta backdrop, so transparent parts show magenta. The pictures land in
// <build>/screenshots for a person to look at; the checks cover what a picture would show wrong.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include "embedded_pages.h"

namespace ordavo::test {
namespace {

constexpr std::uint32_t BACKDROP = 0xff00ff;

// Magenta, possibly darkened by the card's shadow: the backdrop seen through the window.
bool shows_backdrop(const ScreenImage::Pixel& p) { return p.g < 40 && p.r > 100 && p.b > 100; }
bool is_card_blue(const ScreenImage::Pixel& p) { return p.b > 150 && p.r < 80 && p.g > 90 && p.g < 200; }

// Photographs the window once the screen shows the current rendering of `selector`'s box.
ScreenImage photograph(PageHarness& page, const std::string& selector, const std::string& file) {
  auto box = page.evaluate("(r => [r.x, r.y, r.width, r.height].map(Math.round))(document.querySelector('" + selector +
                           "').getBoundingClientRect())");
  EXPECT_TRUE(box.ok());
  if (!box) return {};
  auto rect = nlohmann::json::parse(*box);
  auto image = page.capture_screen_when_painted({rect[0], rect[1], rect[2], rect[3]});
  EXPECT_TRUE(image.ok()) << (image.ok() ? "" : image.error().text);
  if (!image) return {};
  std::filesystem::create_directories(ORDAVO_SCREENSHOT_DIR);
  EXPECT_TRUE(image->save_png(std::string(ORDAVO_SCREENSHOT_DIR) + "/" + file).ok());
  return std::move(*image);
}

// A transparent, frameless window of the given inner size over the backdrop, showing `path`.
class TransparentWindow : public ::testing::Test {
 protected:
  PageHarness& open(int width, int height, const std::string& path) {
    page_ = std::make_unique<PageHarness>(PageHarnessOptions{
        .width = width, .height = height, .x = 100, .y = 100, .transparent = true, .embedded_pages = embedded_pages()});
    EXPECT_TRUE(page_->load(embedded_origin() + path));
    return *page_;
  }

  SolidWindow backdrop_{0, 0, 700, 600, BACKDROP};
  std::unique_ptr<PageHarness> page_;
};

TEST_F(TransparentWindow, SplashCard) {
  PageHarness& page = open(500, 384, "index.html");
  ASSERT_TRUE(page.call_async("await document.querySelector('img.logo').decode(); return true;").ok());
  auto image = photograph(page, "img.logo", "splash.png");
  ASSERT_EQ(image.width, 500);
  ASSERT_EQ(image.height, 384);
  EXPECT_TRUE(shows_backdrop(image.pixel(1, 1)));      // outside the card
  EXPECT_TRUE(shows_backdrop(image.pixel(250, 380)));  // below it, in its shadow
  EXPECT_TRUE(is_card_blue(image.pixel(40, 192)));     // the card's left edge, inside
  EXPECT_TRUE(shows_backdrop(image.pixel(33, 33)));    // cut off by the card's rounded corner
  EXPECT_TRUE(is_card_blue(image.pixel(50, 50)));
}

TEST_F(TransparentWindow, ProgressCard) {
  PageHarness& page = open(460, 260, "update-progress.html");
  ASSERT_TRUE(page.evaluate("setProgress(33.7, 1024, 2 * 1048576); true").ok());
  auto image = photograph(page, "#pct", "update-progress.png");
  ASSERT_EQ(image.width, 460);
  ASSERT_EQ(image.height, 260);
  EXPECT_TRUE(shows_backdrop(image.pixel(1, 1)));
  EXPECT_TRUE(is_card_blue(image.pixel(36, 130)));

  ASSERT_TRUE(page.evaluate("setProgressIndeterminate(5 * 1048576); true").ok());
  photograph(page, "#pct", "update-progress-indeterminate.png");
  ASSERT_TRUE(page.evaluate("setInstalling(); true").ok());
  photograph(page, "#pct", "update-progress-installing.png");
}

TEST(PageScreenshots, ErrorPageInTheMainWindow) {
  PageHarness page({.width = 1280, .height = 800, .embedded_pages = embedded_pages()});
  ASSERT_TRUE(page.load(embedded_origin() + "error.html"));
  auto image = photograph(page, ".card", "error.png");
  ASSERT_EQ(image.width, 1280);
  ASSERT_EQ(image.height, 800);
  auto background = image.pixel(10, 10);
  EXPECT_EQ((std::array{background.r, background.g, background.b}), (std::array{0xf2, 0xf5, 0xf9}));
  auto card = image.pixel(640 - 180, 400);  // inside the 400px card, away from its text
  EXPECT_EQ(card.r + card.g + card.b, 3 * 255);
}

}  // namespace
}  // namespace ordavo::test
