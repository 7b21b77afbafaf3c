/*
 * Registers the "path." bridge commands. Each is a function from the call's arguments to a string
 * or boolean computed with std::filesystem::path, and only resolve reads anything outside its
 * arguments: the working directory. Helpers read string and string-array arguments and either trim
 * trailing separators or normalise, so normalised and joined results end without "/" except for
 * the root.
 */
#include "shell/bridge/path_commands.h"

#include <filesystem>

namespace ordavo::shell::bridge {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Fails on a missing or non-string value.
Result<std::string> text_arg(const json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || !it->is_string()) return Error(std::string(name) + " must be a string");
  return it->get<std::string>();
}

// One non-string entry fails the whole list.
Result<std::vector<std::string>> list_arg(const json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || !it->is_array()) return Error(std::string(name) + " must be an array of strings");
  std::vector<std::string> out;
  for (const auto& v : *it) {
    if (!v.is_string()) return Error(std::string(name) + " must be an array of strings");
    out.push_back(v.get<std::string>());
  }
  return out;
}

// "a/b/" names "b", like the shell's other path tools.
fs::path without_trailing_separator(fs::path p) {
  // Works on the text: "a/b/" becomes "a/b", so filename() gives "b" rather than empty, and a lone
  // "/" is kept.
  std::string s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Empty input gives ".". Otherwise lexically_normal folds "." and ".." parts, so "a/./b/../c/"
// becomes "a/c/", and the trailing "/" is then dropped to give "a/c"; "/" stays as it is.
std::string normalized(const fs::path& p) {
  if (p.empty()) return ".";
  std::string s = p.lexically_normal().string();
  if (s.size() > 1 && s.back() == '/') s.pop_back();
  return s.empty() ? "." : s;
}

using PathFn = std::function<Result<json>(const json& args)>;

}  // namespace

void add_path_commands(BridgeDispatcher& dispatcher) {
  auto add = [&dispatcher](const std::string& command, PathFn fn) {
    dispatcher.add("path." + command,
                   [fn](const BridgeCall& call, const Caller&, Reply reply) { reply(fn(call.args)); });
  };
  add("basename", [](const json& args) -> Result<json> {
    auto path = text_arg(args, "path");
    if (!path) return path.error();
    std::string base = without_trailing_separator(*path).filename().string();
    if (auto ext = args.find("ext"); ext != args.end() && ext->is_string()) {
      std::string suffix = ext->get<std::string>();
      // The suffix is stripped only when something would remain: "a.txt" with ".txt" gives "a",
      // but ".txt" with ".txt" stays ".txt".
      if (!suffix.empty() && base.size() > suffix.size() && base.ends_with(suffix))
        base.resize(base.size() - suffix.size());
    }
    return json(base);
  });
  add("dirname", [](const json& args) -> Result<json> {
    auto path = text_arg(args, "path");
    if (!path) return path.error();
    fs::path parent = without_trailing_separator(*path).parent_path();
    // A bare name such as "a" has no parent and gives ".".
    return json(parent.empty() ? "." : parent.string());
  });
  add("extname", [](const json& args) -> Result<json> {
    auto path = text_arg(args, "path");
    if (!path) return path.error();
    std::string ext = without_trailing_separator(*path).extension().string();
    // Drops the leading dot, so "a.tar.gz" gives "gz"; no extension gives "".
    return json(ext.empty() ? ext : ext.substr(1));
  });
  add("is_absolute", [](const json& args) -> Result<json> {
    auto path = text_arg(args, "path");
    if (!path) return path.error();
    return json(fs::path(*path).is_absolute());
  });
  add("normalize", [](const json& args) -> Result<json> {
    auto path = text_arg(args, "path");
    if (!path) return path.error();
    return json(normalized(*path));
  });
  add("join", [](const json& args) -> Result<json> {
    auto parts = list_arg(args, "paths");
    if (!parts) return parts.error();
    fs::path out;
    // The first part is taken whole, and later parts lose any root, so ["/a", "/b", "c"] joins to
    // "/a/b/c". An empty first part lets the next part start the path, and an empty list gives
    // ".".
    for (const auto& part : *parts) out = out.empty() ? fs::path(part) : out / fs::path(part).relative_path();
    return json(normalized(out));
  });
  add("resolve", [](const json& args) -> Result<json> {
    auto parts = list_arg(args, "paths");
    if (!parts) return parts.error();
    std::error_code ec;
    // Starts from the process's working directory: with a working directory of "/w", ["a", "/etc",
    // "b"] resolves to "/etc/b".
    fs::path out = fs::current_path(ec);
    if (ec) return Error("cannot read the working directory: " + ec.message());
    for (const auto& part : *parts) out /= part;  // an absolute part starts again from it
    return json(normalized(out));
  });
}

}  // namespace ordavo::shell::bridge
