/*
 * Writes and reads the splash picture file. encode_splash_snapshot lays out magic, format,
 * identity, scale in thousandths, size, CRC and the pixels. decode_splash_snapshot reads them back
 * through Reader and returns the first mismatch as an error. load_splash_snapshot and
 * save_splash_snapshot add the file access and the size checks around these. The identity chains a
 * CRC over two embedded assets, so any change to either of them makes older files unusable.
 */
#include "lib/windows/splash_snapshot.h"

#include <zlib.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/files.h"
#include "lib/windows/embedded_assets.h"
#include "lib/windows/startup_windows.h"

namespace ordavo::windows {
namespace {

constexpr std::string_view MAGIC = "ORDAVO-SPLASH\n";
constexpr std::uint32_t FORMAT = 1;
constexpr double MAX_SCALE = 8;  // beyond any display; keeps a damaged size from asking for gigabytes

// Passing the previous result as crc continues a running CRC, so chunking or chaining several
// buffers gives the same value as one call over their concatenation.
std::uint32_t checksum(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0) {
  uLong value = crc;
  while (!bytes.empty()) {  // zlib takes at most 4 GiB at a time
    const auto n = static_cast<uInt>(std::min<std::size_t>(bytes.size(), 1u << 30));
    value = crc32(value, bytes.data(), n);
    bytes = bytes.subspan(n);
  }
  return static_cast<std::uint32_t>(value);
}

std::span<const std::uint8_t> pixel_bytes(const std::vector<std::uint32_t>& pixels) {
  // Views the pixels as bytes in native order; on a little-endian machine this matches the file
  // layout.
  return {reinterpret_cast<const std::uint8_t*>(pixels.data()), pixels.size() * sizeof(std::uint32_t)};
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // Least significant byte first: 0x01020304 is written as 04 03 02 01.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}
  bool take(std::size_t n, std::span<const std::uint8_t>* out) {
    // Written as a subtraction so a huge n read from the file cannot overflow at_ + n; at_ never
    // exceeds the size, so the subtraction cannot wrap.
    if (data_.size() - at_ < n) return false;
    *out = data_.subspan(at_, n);
    at_ += n;
    return true;
  }
  bool u32(std::uint32_t* v) {
    std::span<const std::uint8_t> b;
    if (!take(4, &b)) return false;
    *v = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
    return true;
  }
  std::size_t left() const { return data_.size() - at_; }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t at_ = 0;
};

// The splash's size in physical pixels at that scale, rounded as the toolkit rounds a window.
bool is_splash_size(double scale, std::uint32_t width, std::uint32_t height) {
  // At scale 1.25 the 500 x 384 card must be exactly 625 x 480; at 1.5 it must be 750 x 576.
  return width == static_cast<std::uint32_t>(std::lround(SPLASH_SIZE.width * scale)) &&
         height == static_cast<std::uint32_t>(std::lround(SPLASH_SIZE.height * scale));
}

bool is_usable_scale(double scale) { return std::isfinite(scale) && scale >= 0.5 && scale <= MAX_SCALE; }

}  // namespace

std::string splash_snapshot_identity(std::string_view version) {
  std::uint32_t crc = 0;
  for (const auto& asset : EMBEDDED_ASSETS) {
    // The CRC covers the compressed bytes of the two assets, chained in the order EMBEDDED_ASSETS
    // lists them.
    if (asset.key == "/index.html" || asset.key == "/logo-white.png") crc = checksum(asset.compressed, crc);
  }
  char hex[9];
  // Eight hex digits plus the terminating NUL fill the nine bytes exactly.
  std::snprintf(hex, sizeof hex, "%08x", crc);
  return std::string(version) + " " + hex;
}

std::vector<std::uint8_t> encode_splash_snapshot(const shell::PageSnapshot& snapshot, std::string_view identity) {
  std::vector<std::uint8_t> out(MAGIC.begin(), MAGIC.end());
  put_u32(out, FORMAT);
  put_u32(out, static_cast<std::uint32_t>(identity.size()));
  out.insert(out.end(), identity.begin(), identity.end());
  // The scale is kept in thousandths: 1.25 is stored as 1250. A scale finer than 0.001 is rounded,
  // and decode checks the size against the rounded scale.
  put_u32(out, static_cast<std::uint32_t>(std::lround(snapshot.scale * 1000)));
  put_u32(out, snapshot.width);
  put_u32(out, snapshot.height);
  put_u32(out, checksum(pixel_bytes(snapshot.pixels)));
  out.reserve(out.size() + snapshot.pixels.size() * 4);
  // On little-endian machines the memory layout is already the file's, so the bytes are copied in
  // one block; otherwise each pixel is written byte by byte.
  if constexpr (std::endian::native == std::endian::little) {
    auto bytes = pixel_bytes(snapshot.pixels);
    out.insert(out.end(), bytes.begin(), bytes.end());
  } else {
    for (std::uint32_t p : snapshot.pixels) put_u32(out, p);
  }
  return out;
}

Result<shell::PageSnapshot> decode_splash_snapshot(std::span<const std::uint8_t> file, std::string_view identity) {
  Reader in(file);
  std::span<const std::uint8_t> magic, id;
  std::uint32_t format = 0, id_size = 0;
  // Each check returns as soon as it fails, so the error names the first field that does not fit.
  if (!in.take(MAGIC.size(), &magic) || !std::equal(magic.begin(), magic.end(), MAGIC.begin())) {
    return Error("not a splash picture");
  }
  if (!in.u32(&format) || format != FORMAT) return Error("a splash picture of another format");
  // id_size comes from the file; take refuses it when fewer bytes remain, so a damaged length
  // cannot read past the end.
  if (!in.u32(&id_size) || !in.take(id_size, &id) ||
      std::string_view(reinterpret_cast<const char*>(id.data()), id.size()) != identity) {
    return Error("a splash picture of another build");
  }
  std::uint32_t milli_scale = 0, width = 0, height = 0, crc = 0;
  if (!in.u32(&milli_scale) || !in.u32(&width) || !in.u32(&height) || !in.u32(&crc)) {
    return Error("a splash picture cut short");
  }
  shell::PageSnapshot snapshot;
  snapshot.scale = milli_scale / 1000.0;
  snapshot.width = width;
  snapshot.height = height;
  // Both checks run before anything is allocated. They bound the picture at 8 x 500 by 8 x 384 =
  // 4000 x 3072 pixels, about 49 MB.
  if (!is_usable_scale(snapshot.scale) || !is_splash_size(snapshot.scale, width, height)) {
    return Error("a splash picture of the wrong size");
  }
  const std::size_t count = std::size_t(width) * height;
  // Exactly this length: trailing bytes are rejected as well as missing ones.
  if (in.left() != count * 4) return Error("a splash picture of the wrong length");
  std::span<const std::uint8_t> bytes;
  // This cannot fail, since the remaining length was just checked to equal count * 4.
  in.take(count * 4, &bytes);
  // The CRC is compared on the file's bytes before any pixels are copied.
  if (checksum(bytes) != crc) return Error("a damaged splash picture");
  snapshot.pixels.resize(count);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(snapshot.pixels.data(), bytes.data(), bytes.size());
  } else {
    Reader pixels(bytes);
    for (auto& p : snapshot.pixels) pixels.u32(&p);
  }
  return snapshot;
}

std::shared_ptr<const shell::PageSnapshot> load_splash_snapshot(const std::filesystem::path& dir,
                                                                std::string_view identity) {
  auto text = read_file(dir / SPLASH_SNAPSHOT_FILE);
  if (!text) return nullptr;  // none yet: the first start
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size());
  auto snapshot = decode_splash_snapshot(bytes, identity);
  if (!snapshot) return nullptr;  // replaced once the page has been pictured again
  return std::make_shared<const shell::PageSnapshot>(std::move(*snapshot));
}

Result<void> save_splash_snapshot(const std::filesystem::path& dir, const shell::PageSnapshot& snapshot,
                                  std::string_view identity) {
  // Checked before writing, so a picture of the wrong size never replaces the file, and the pixel
  // count matches the length that decode will demand.
  if (!is_usable_scale(snapshot.scale) || !is_splash_size(snapshot.scale, snapshot.width, snapshot.height) ||
      snapshot.pixels.size() != std::size_t(snapshot.width) * snapshot.height) {
    return Error("the splash picture does not have the splash's size");
  }
  auto bytes = encode_splash_snapshot(snapshot, identity);
  std::error_code ec;
  // A failure here is not reported; the write that follows returns its own result.
  std::filesystem::create_directories(dir, ec);
  return write_file_atomically(dir / SPLASH_SNAPSHOT_FILE,
                               std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace ordavo::windows
