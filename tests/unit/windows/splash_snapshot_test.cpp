/*
 * Checks the splash snapshot: a picture of the painted splash card saved to a file so that later
 * starts can show it before the page loads. encode and decode turn a PageSnapshot into bytes and
 * back, bound to an identity made from the program version plus a fixed part. save and load do the
 * same through a file in a directory. pictured_splash_properties combines these, offering a kept
 * picture as the window's placeholder and saving what on_snapshot receives. Decoding must refuse
 * any file that is not exactly what this build wrote.
 */
#include "lib/windows/splash_snapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "lib/windows/startup_windows.h"
#include "support/scratch_dir.h"

namespace ordavo::windows::test {
namespace {

const std::string IDENTITY = splash_snapshot_identity("0.2.15");

// Builds a card the size of the splash at the given scale; for example, 2.0 gives 1000 by 768.
// Every pixel value differs from its neighbours, so a shifted, swapped or dropped pixel changes
// the picture.
shell::PageSnapshot card(double scale) {
  shell::PageSnapshot s;
  s.scale = scale;
  s.width = static_cast<std::uint32_t>(std::lround(500 * scale));
  s.height = static_cast<std::uint32_t>(std::lround(384 * scale));
  s.pixels.resize(std::size_t(s.width) * s.height);
  for (std::size_t i = 0; i < s.pixels.size(); ++i)
    s.pixels[i] = 0xFF0085D0u ^ static_cast<std::uint32_t>(i * 2654435761u);
  return s;
}

void expect_same(const shell::PageSnapshot& a, const shell::PageSnapshot& b) {
  EXPECT_EQ(a.scale, b.scale);
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_TRUE(a.pixels == b.pixels);
}

// Writes v little-endian at byte offset at, so 2 becomes 02 00 00 00.
void put_u32(std::vector<std::uint8_t>& file, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Offsets in the file of the fields after the identity.
std::size_t scale_at() { return 14 + 4 + 4 + IDENTITY.size(); }

// The identity is the version, a space and 8 further characters that are the same for every
// version, as the equal suffixes of 0.2.15 and 9.9.9 show.
TEST(SplashSnapshot, IdentityNamesTheVersionAndTheEmbeddedCard) {
  EXPECT_TRUE(IDENTITY.starts_with("0.2.15 "));
  EXPECT_EQ(IDENTITY.size(), std::string("0.2.15 ").size() + 8);
  EXPECT_NE(splash_snapshot_identity("0.2.16"), IDENTITY);
  EXPECT_EQ(IDENTITY.substr(7), splash_snapshot_identity("9.9.9").substr(6));
}

TEST(SplashSnapshot, RoundTripsAtEveryScale) {
  for (double scale : {1.0, 1.25, 2.0, 3.0}) {
    SCOPED_TRACE(scale);
    auto original = card(scale);
    auto decoded = decode_splash_snapshot(encode_splash_snapshot(original, IDENTITY), IDENTITY);
    ASSERT_TRUE(decoded.ok()) << decoded.error().display();
    expect_same(*decoded, original);
  }
}

TEST(SplashSnapshot, NeverPassesAWrongOrDamagedPicture) {
  // Each case damages its own copy of one good file, and decoding must fail. Offsets follow the
  // layout used by scale_at: a 14-byte start, a format word at 14, another 32-bit field, the
  // identity, then scale, width, height and checksum.
  const auto good = encode_splash_snapshot(card(1), IDENTITY);
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
  };
  const Case cases[] = {
      {"another program's file", [](auto& f) { f[0] = 'X'; }},
      {"another format", [](auto& f) { put_u32(f, 14, 2); }},
      {"another version", [](auto& f) { f[14 + 8 + 4] ^= 1; }},  // "0.2.15" becomes "0.2.05"
      {"another scale factor, same pixels", [](auto& f) { put_u32(f, scale_at(), 2000); }},
      {"a size that is not the splash's", [](auto& f) { put_u32(f, scale_at() + 4, 501); }},
      {"a size asking for gigabytes",
       [](auto& f) {
         // All three fields at their largest must be rejected by checking the header against the
         // expected size, before any buffer is allocated.
         put_u32(f, scale_at(), 0xFFFFFFFFu);
         put_u32(f, scale_at() + 4, 0xFFFFFFFFu);
         put_u32(f, scale_at() + 8, 0xFFFFFFFFu);
       }},
      {"a zero scale", [](auto& f) { put_u32(f, scale_at(), 0); }},
      {"cut in the header", [](auto& f) { f.resize(scale_at() + 6); }},
      {"cut in the pixels", [](auto& f) { f.resize(f.size() - 1); }},
      {"bytes after the pixels", [](auto& f) { f.push_back(0); }},
      {"one pixel changed", [](auto& f) { f[f.size() / 2] ^= 0x40; }},
      {"the checksum changed", [](auto& f) { f[scale_at() + 12] ^= 1; }},
      {"empty", [](auto& f) { f.clear(); }},
  };
  for (const auto& c : cases) {
    auto file = good;
    c.damage(file);
    EXPECT_FALSE(decode_splash_snapshot(file, IDENTITY).ok()) << c.what;
  }
  // The same bytes are refused under another build's identity, and accepted under their own.
  EXPECT_FALSE(decode_splash_snapshot(good, splash_snapshot_identity("0.2.14")).ok()) << "an older build";
  EXPECT_TRUE(decode_splash_snapshot(good, IDENTITY).ok());
}

TEST(SplashSnapshot, KeptInTheDataDirectoryAndOnlyWhenItIsTheSplashsSize) {
  ordavo::test::ScratchDir dir;
  EXPECT_EQ(load_splash_snapshot(dir.path(), IDENTITY), nullptr) << "nothing kept yet";

  // Saving into a directory that does not exist yet must create it.
  ASSERT_TRUE(save_splash_snapshot(dir.path() / "new", card(2), IDENTITY).ok()) << "creates the directory";
  auto loaded = load_splash_snapshot(dir.path() / "new", IDENTITY);
  ASSERT_NE(loaded, nullptr);
  expect_same(*loaded, card(2));
  EXPECT_EQ(load_splash_snapshot(dir.path() / "new", splash_snapshot_identity("0.2.16")), nullptr);

  auto odd = card(1);
  odd.height -= 1;
  odd.pixels.resize(std::size_t(odd.width) * odd.height);
  // A picture whose height is not the splash's at its scale, or whose pixel count does not match
  // its size, is refused. Neither attempt may leave a file behind.
  EXPECT_FALSE(save_splash_snapshot(dir.path(), odd, IDENTITY).ok());
  auto short_pixels = card(1);
  short_pixels.pixels.pop_back();
  EXPECT_FALSE(save_splash_snapshot(dir.path(), short_pixels, IDENTITY).ok());
  EXPECT_FALSE(std::filesystem::exists(dir / SPLASH_SNAPSHOT_FILE));

  // A file with the right opening but damaged contents loads as nothing rather than as an error.
  ordavo::test::write_file(dir / SPLASH_SNAPSHOT_FILE, "ORDAVO-SPLASH\ndamaged");
  EXPECT_EQ(load_splash_snapshot(dir.path(), IDENTITY), nullptr);
}

TEST(SplashSnapshot, StartUpShowsTheKeptPictureAndKeepsANewOne) {
  ordavo::test::ScratchDir dir;
  // With no kept picture the splash shows its page. The properties still ask to release the web
  // view once hidden and to hand over a snapshot.
  auto first = pictured_splash_properties(dir.path(), "0.2.15");
  EXPECT_EQ(first.placeholder, nullptr) << "the first start shows the page";
  EXPECT_TRUE(first.release_web_view_when_hidden);
  ASSERT_TRUE(first.on_snapshot);
  // Calling on_snapshot saves the picture into the directory, where the next start finds it.
  first.on_snapshot(card(1));  // what the backend hands over once the page has painted

  auto later = pictured_splash_properties(dir.path(), "0.2.15");
  ASSERT_NE(later.placeholder, nullptr);
  expect_same(*later.placeholder, card(1));
  EXPECT_EQ(later.label, "splash");

  // Another version's identity does not match the kept file, so after an update the page is shown
  // again.
  EXPECT_EQ(pictured_splash_properties(dir.path(), "0.2.16").placeholder, nullptr) << "after an update";
}

}  // namespace
}  // namespace ordavo::windows::test
