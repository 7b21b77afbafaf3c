/*
 * Registers the image commands and resources.close on a dispatcher, all sharing one ResourceTable.
 * The creating commands check their arguments, build or decode an Image and hand it to keep, which
 * stores it in the table and answers with its rid. The query commands look a rid up as an Image
 * and answer with a JSON view of it, and resources.close drops a rid. A rid therefore means
 * something only after a from_* call has answered it.
 */
#include "shell/bridge/image_commands.h"

namespace ordavo::shell::bridge {
namespace {

using nlohmann::json;

// A page sends bytes as an array of numbers 0..255.
Result<std::vector<std::uint8_t>> bytes_arg(const json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || !it->is_array()) return Error(std::string(name) + " must be an array of bytes");
  std::vector<std::uint8_t> out;
  out.reserve(it->size());
  // Every element must be an integer in 0..255. A single float, string or out-of-range number
  // fails the whole argument, so no partial buffer is ever returned.
  for (const auto& v : *it) {
    if (!v.is_number_integer() || v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > 255)
      return Error(std::string(name) + " must be an array of bytes");
    out.push_back(static_cast<std::uint8_t>(v.get<std::int64_t>()));
  }
  return out;
}

Result<ResourceTable::Rid> rid_arg(const json& args) {
  auto it = args.find("rid");
  if (it == args.end() || !it->is_number_integer()) return Error("rid must be an integer");
  return it->get<ResourceTable::Rid>();
}

// Largest image a page may make: 16384 x 16384.
constexpr long long MAX_SIDE = 16384;

}  // namespace

void add_image_commands(BridgeDispatcher& dispatcher, std::shared_ptr<ResourceTable> resources, ImageDecoder decoder) {
  // A decoder's error is passed on unchanged. Only a good Image goes into the table, and the value
  // add returns is what the page receives.
  auto keep = [resources](Result<Image> image) -> Result<json> {
    if (!image) return image.error();
    return json(resources->add(std::make_shared<Image>(std::move(*image))));
  };
  dispatcher.add("image.from_rgba", [keep](const BridgeCall& call, const Caller&, Reply reply) {
    auto w = call.args.find("width"), h = call.args.find("height");
    if (w == call.args.end() || h == call.args.end() || !w->is_number_integer() || !h->is_number_integer()) {
      return reply(Error("width and height must be positive integers"));
    }
    long long width = w->get<long long>(), height = h->get<long long>();
    // Bounding both sides first keeps width * height * 4 at most 16384 * 16384 * 4 = 1073741824,
    // well inside long long, and keeps the int casts below exact.
    if (width <= 0 || height <= 0 || width > MAX_SIDE || height > MAX_SIDE) return reply(Error("invalid image size"));
    auto rgba = bytes_arg(call.args, "rgba");
    if (!rgba) return reply(rgba.error());
    // Example: a 2 x 3 image needs 2 * 3 * 4 = 24 numbers in rgba, four per pixel.
    if (static_cast<long long>(rgba->size()) != width * height * 4) {
      return reply(Error("rgba must hold width x height x 4 bytes"));
    }
    reply(keep(Image{static_cast<int>(width), static_cast<int>(height), std::move(*rgba)}));
  });
  dispatcher.add("image.from_bytes",
                 [keep, decode = decoder.from_bytes](const BridgeCall& call, const Caller&, Reply reply) {
                   auto bytes = bytes_arg(call.args, "bytes");
                   if (!bytes) return reply(bytes.error());
                   reply(keep(decode(*bytes)));
                 });
  dispatcher.add("image.from_path",
                 [keep, decode = decoder.from_file](const BridgeCall& call, const Caller&, Reply reply) {
                   auto path = call.args.find("path");
                   if (path == call.args.end() || !path->is_string()) return reply(Error("path must be a string"));
                   reply(keep(decode(path->get<std::string>())));
                 });
  // image_query captures the dispatcher by reference and is used only while add_image_commands
  // runs. Each handler it adds copies resources and fn.
  auto image_query = [&dispatcher, resources](const std::string& command, std::function<json(const Image&)> fn) {
    dispatcher.add("image." + command, [resources, fn](const BridgeCall& call, const Caller&, Reply reply) {
      auto rid = rid_arg(call.args);
      if (!rid) return reply(rid.error());
      auto image = resources->get<Image>(*rid);
      if (!image) return reply(Error("no image with rid " + std::to_string(*rid)));
      reply(fn(*image));
    });
  };
  image_query("rgba", [](const Image& image) { return json(image.rgba); });
  image_query("size", [](const Image& image) { return json{{"width", image.width}, {"height", image.height}}; });
  dispatcher.add("resources.close", [resources](const BridgeCall& call, const Caller&, Reply reply) {
    auto rid = rid_arg(call.args);
    if (!rid) return reply(rid.error());
    if (!resources->close(*rid)) return reply(Error("no resource with rid " + std::to_string(*rid)));
    reply(json());
  });
}

}  // namespace ordavo::shell::bridge
