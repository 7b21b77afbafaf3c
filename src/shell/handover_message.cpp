/*
 * Turns a hand-over message into bytes and back, and builds the message this process would send.
 * Encoding writes the working directory, the two-zero separator and the arguments joined by single
 * zeros; parsing splits at the first separator, then at each zero. current_handover_message fills
 * it from getcwd and the procfs command line, repairing arguments to UTF-8 so the parser's check
 * accepts them.
 */
#include "shell/handover_message.h"

#include <unistd.h>

#include <fstream>
#include <memory>

#include "core/utf8.h"

namespace ordavo::shell {
namespace {

// The length is explicit because a string literal would end at its first zero byte.
constexpr std::string_view SEPARATOR{"\0\0", 2};

std::string current_directory() {
  // getcwd with a null buffer allocates as much as the path needs.
  std::unique_ptr<char, decltype(&free)> path(getcwd(nullptr, 0), &free);
  if (!path || !is_valid_utf8(path.get())) return {};
  return path.get();
}

}  // namespace

std::string encode_handover_message(const HandoverMessage& message) {
  std::string out = message.working_directory;
  out.append(SEPARATOR);
  for (std::size_t i = 0; i < message.arguments.size(); ++i) {
    if (i > 0) out.push_back('\0');
    out.append(message.arguments[i]);
  }
  return out;
}

std::optional<HandoverMessage> parse_handover_message(std::string_view bytes) {
  if (!is_valid_utf8(bytes)) return std::nullopt;
  HandoverMessage message;
  std::string_view argument_text;
  // The first "\0\0" is the separator since a path holds no zero byte: "/w\0\0a\0\0b" gives
  // directory "/w" and arguments "a", "", "b".
  if (auto at = bytes.find(SEPARATOR); at != std::string_view::npos) {
    message.working_directory = std::string(bytes.substr(0, at));
    argument_text = bytes.substr(at + SEPARATOR.size());
  }
  std::size_t start = 0;
  while (true) {
    auto end = argument_text.find('\0', start);
    message.arguments.emplace_back(argument_text.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return message;
}

HandoverMessage current_handover_message() {
  HandoverMessage message;
  message.working_directory = current_directory();
  for (const auto& argument : process_arguments()) message.arguments.push_back(to_valid_utf8(argument));
  return message;
}

std::vector<std::string> process_arguments() {
  // Linux keeps the original command line, zero-terminated arguments, in procfs.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> arguments;
  std::size_t start = 0;
  // A trailing zero ends the last argument without adding an empty one: "prog\0-x\0" gives "prog"
  // and "-x".
  while (start < text.size()) {
    auto end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    arguments.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

}  // namespace ordavo::shell
