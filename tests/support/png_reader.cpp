/*
 * Parses a PNG byte buffer into its chunk list, header fields, pHYs density and joined IDAT data,
 * then inflates and unfilters that data into RGBA rows with zlib. read_png never fails outright:
 * it stops at the first chunk whose length overruns the buffer and reports problems only through
 * well_formed. decode_rgba checks the header fields itself before it touches the pixels.
 */
#include "support/png_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>

namespace ordavo::testing {

// Big-endian, as PNG stores every length and integer field; four bytes must be readable at p.
std::uint32_t read_be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

PngFile read_png(std::span<const std::uint8_t> file) {
  PngFile png;
  const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // A short or wrong signature returns the default PngFile, whose well_formed is false and whose
  // chunk list is empty.
  if (file.size() < 8 || !std::equal(signature, signature + 8, file.begin())) return png;
  bool crcs_match = true;
  std::size_t at = 8;
  // Each chunk is 4 length bytes, 4 type bytes, the body and a 4-byte CRC, so 12 bytes besides the
  // body must remain.
  while (at + 12 <= file.size()) {
    std::uint32_t length = read_be32(&file[at]);
    // The check is a subtraction so a huge length cannot overflow; the loop then ends with at
    // short of the file size, which makes well_formed false.
    if (length > file.size() - at - 12) break;
    std::string type(file.begin() + at + 4, file.begin() + at + 8);
    const std::uint8_t* body = &file[at + 8];
    // The CRC covers the type and the body, which is why it starts at the type and spans length +
    // 4 bytes.
    uLong crc = crc32(crc32(0, nullptr, 0), &file[at + 4], static_cast<uInt>(length + 4));
    crcs_match = crcs_match && crc == read_be32(body + length);
    png.chunks.push_back(type);
    if (type == "IHDR" && length >= 13) {
      png.width = read_be32(body);
      png.height = read_be32(body + 4);
      png.bit_depth = body[8];
      png.color_type = body[9];
      png.interlace = body[12];
    } else if (type == "pHYs" && length >= 9) {
      png.ppm_x = read_be32(body);
      png.ppm_y = read_be32(body + 4);
      png.phys_unit = body[8];
    } else if (type == "IDAT") {
      png.idat.insert(png.idat.end(), body, body + length);
    }
    at += 12 + length;
  }
  // at equals the file size only when the last chunk ended exactly at the end, so both trailing
  // bytes and a truncated chunk fail.
  png.well_formed = crcs_match && at == file.size() && !png.chunks.empty() && png.chunks.front() == "IHDR" &&
                    png.chunks.back() == "IEND";
  return png;
}

std::optional<std::vector<std::vector<std::uint8_t>>> decode_rgba(const PngFile& png) {
  if (png.bit_depth != 8 || png.color_type != 6 || png.interlace != 0) return std::nullopt;
  const std::size_t stride = std::size_t(png.width) * 4;
  // Each row is preceded by one filter byte: width 2 and height 3 need (8 + 1) * 3 = 27 bytes,
  // plus the spare.
  std::vector<std::uint8_t> raw((stride + 1) * png.height + 1);  // one spare byte exposes excess data
  uLongf raw_size = raw.size();
  // Inflating into 28 bytes and demanding exactly 27 rejects data that is too short as well as
  // data that runs past the last row.
  if (uncompress(raw.data(), &raw_size, png.idat.data(), png.idat.size()) != Z_OK || raw_size != raw.size() - 1) {
    return std::nullopt;
  }
  std::vector<std::vector<std::uint8_t>> rows;
  std::vector<std::uint8_t> previous(stride, 0);
  for (std::size_t y = 0; y < png.height; ++y) {
    const std::uint8_t* in = &raw[y * (stride + 1)];
    if (in[0] > 4) return std::nullopt;
    std::vector<std::uint8_t> row(in + 1, in + 1 + stride);
    for (std::size_t x = 0; x < stride; ++x) {
      // previous starts as zeros, so the first row predicts from 0 wherever it looks above.
      int a = x >= 4 ? row[x - 4] : 0, b = previous[x], c = x >= 4 ? previous[x - 4] : 0;
      int predictor = 0;
      switch (in[0]) {
        case 1: predictor = a; break;
        case 2: predictor = b; break;
        case 3: predictor = (a + b) / 2; break;
        case 4: {
          int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
          break;
        }
        default: break;
      }
      row[x] = static_cast<std::uint8_t>(row[x] + predictor);
    }
    // The reconstructed row is kept, because the next row's predictions use reconstructed bytes,
    // not filtered ones.
    previous = row;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace ordavo::testing
