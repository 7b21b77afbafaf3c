// Images for PageHarness: engine snapshots, screen captures, and the solid backdrop window.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "support/engine/page_harness.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace ordavo::test {

// Reads the pixel at column x, row y from the top-left; the offset is (y * width + x) * 4, so (2,
// 1) in a 10-pixel-wide image starts at byte 48. The code does not check that the point is inside
// the image.
ScreenImage::Pixel ScreenImage::pixel(int x, int y) const {
  const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// Cairo's ARGB32 is premultiplied and native-endian; ScreenImage is plain RGBA bytes.
ScreenImage ScreenImage::from_surface(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  ScreenImage image;
  image.width = cairo_image_surface_get_width(surface);
  image.height = cairo_image_surface_get_height(surface);
  // The stride can be larger than width * 4, so each row is found by its stride, while the output
  // rows are packed tightly.
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  for (int y = 0; y < image.height; ++y) {
    // Each pixel is read as one native-endian 32-bit word, so alpha, red, green and blue come out
    // at shifts 24, 16, 8 and 0 whatever the byte order.
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    for (int x = 0; x < image.width; ++x) {
      std::uint32_t argb = row[x];
      unsigned a = argb >> 24;
      auto channel = [&](int shift) {
        unsigned c = (argb >> shift) & 0xff;
        // Undoes premultiplication with rounding: with a = 128 and c = 64, (64 * 255 + 64) / 128 =
        // 128. Fully transparent pixels become black, and std::min keeps a channel larger than its
        // alpha at 255.
        return static_cast<std::uint8_t>(a == 0 ? 0 : std::min(255u, (c * 255 + a / 2) / a));
      };
      std::uint8_t* out = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
      out[0] = channel(16);
      out[1] = channel(8);
      out[2] = channel(0);
      out[3] = static_cast<std::uint8_t>(a);
    }
  }
  return image;
}

Result<void> ScreenImage::save_png(const std::string& path) const {
  // The pixbuf wraps the vector's bytes without copying them and without a destroy function, so it
  // must be released before this image changes or goes away; here it lives only until the unref
  // below. The row stride is width * 4 because ScreenImage rows are packed.
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, width, height, width * 4, nullptr, nullptr);
  GError* error = nullptr;
  gboolean saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    // The message is copied into a std::string before the GError is freed.
    std::string message = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return Error("cannot write " + path + ": " + message);
  }
  return success();
}

Result<ScreenImage> PageHarness::capture_screen() const {
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(web_view()));
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (gdk_window == nullptr) return Error("the window is not realised");
  // Syncing makes the server finish earlier requests, so the origin and size read next match where
  // the window is now.
  gdk_display_sync(gdk_window_get_display(gdk_window));
  int x = 0, y = 0;
  // The origin is in root-window coordinates, which is what the root-window read below needs.
  gdk_window_get_origin(gdk_window, &x, &y);
  const int width = gdk_window_get_width(gdk_window);
  const int height = gdk_window_get_height(gdk_window);
  // The root window holds what the compositor painted, so transparency shows as it would on screen.
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, width, height);
  if (shot == nullptr) return Error("cannot read the screen");
  // The root-window pixbuf is plain RGB; adding an alpha channel without a colour key makes every
  // pixel opaque, so the copy below can take 4 bytes a pixel.
  GdkPixbuf* with_alpha = gdk_pixbuf_add_alpha(shot, FALSE, 0, 0, 0);
  g_object_unref(shot);
  ScreenImage image;
  image.width = gdk_pixbuf_get_width(with_alpha);
  image.height = gdk_pixbuf_get_height(with_alpha);
  const int stride = gdk_pixbuf_get_rowstride(with_alpha);
  const guchar* pixels = gdk_pixbuf_read_pixels(with_alpha);
  image.rgba.reserve(static_cast<std::size_t>(image.width) * image.height * 4);
  // Pixbuf rows may be padded beyond width * 4, so each row is copied separately to leave the
  // padding out.
  for (int row = 0; row < image.height; ++row) {
    const guchar* line = pixels + static_cast<std::size_t>(row) * stride;
    image.rgba.insert(image.rgba.end(), line, line + image.width * 4);
  }
  g_object_unref(with_alpha);
  return image;
}

SolidWindow::SolidWindow(int x, int y, int width, int height, std::uint32_t rgb) {
  // GTK is initialised here as well, so a backdrop window can be made before any PageHarness
  // exists.
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  // The colour is given as 0xRRGGBB; for example 0xff8000 gives red 1.0, green about 0.5 and blue
  // 0.0, always fully opaque.
  GdkRGBA colour{((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, 1.0};
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_widget_override_background_color(window, GTK_STATE_FLAG_NORMAL, &colour);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_window_move(GTK_WINDOW(window), x, y);
  gtk_widget_show_all(window);
  window_ = window;
}

SolidWindow::~SolidWindow() { gtk_widget_destroy(static_cast<GtkWidget*>(window_)); }

}  // namespace ordavo::test

namespace ordavo::test {
namespace {

// Compares only pixels inside the region and inside both images, and only those the engine
// rendered fully opaque. A pixel differs when any channel is more than 32 apart.
bool same_in_region(const ScreenImage& engine, const ScreenImage& screen, PageHarness::Region region) {
  int compared = 0, differing = 0;
  for (int y = region.y; y < region.y + region.height && y < engine.height && y < screen.height; ++y) {
    for (int x = region.x; x < region.x + region.width && x < engine.width && x < screen.width; ++x) {
      auto want = engine.pixel(x, y);
      if (want.a != 255) continue;
      auto got = screen.pixel(x, y);
      ++compared;
      if (std::abs(want.r - got.r) > 32 || std::abs(want.g - got.g) > 32 || std::abs(want.b - got.b) > 32) ++differing;
    }
  }
  // Scaled images are resampled differently on screen; a stale frame differs far more than this.
  return compared > 0 && differing * 100 <= compared;
}

}  // namespace

Result<ScreenImage> PageHarness::capture_screen_when_painted(Region region, std::chrono::milliseconds timeout) {
  // Waiting for two animation frames first means the engine snapshot below already shows the
  // page's current state.
  if (auto painted = wait_for_paint(timeout); !painted) return painted.error();
  std::optional<ScreenImage> matched;
  std::optional<Error> failure;
  wait_until(
      [&] {
        auto engine = snapshot();
        auto screen = capture_screen();
        // A failure of either the snapshot or the capture ends the wait at once. The first error
        // found is kept, and it is returned instead of the timeout message.
        if (!engine || !screen) {
          failure = engine ? screen.error() : engine.error();
          return true;
        }
        if (!same_in_region(*engine, *screen, region)) return false;
        matched = std::move(*screen);
        return true;
      },
      timeout, 50ms);
  if (failure) return *failure;
  if (!matched) return Error("the screen did not show the page's current rendering in time");
  return std::move(*matched);
}

}  // namespace ordavo::test
