#pragma once
// The image commands: images held as resources, made from RGBA pixels, from encoded bytes or from
// a file, and read back as RGBA pixels and size. Decoding is the platform's (gdk-pixbuf here).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "shell/bridge/bridge_dispatcher.h"
#include "shell/bridge/resource_table.h"

namespace ordavo::shell::bridge {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel, not premultiplied
};

struct ImageDecoder {
  std::function<Result<Image>(const std::vector<std::uint8_t>& encoded)> from_bytes;
  std::function<Result<Image>(const std::filesystem::path& file)> from_file;
};

// The resource commands too: "resources.close" releases any resource of `resources`.
void add_image_commands(BridgeDispatcher& dispatcher, std::shared_ptr<ResourceTable> resources, ImageDecoder decoder);

}  // namespace ordavo::shell::bridge
