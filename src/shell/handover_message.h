#pragma once
// The message a later launch sends to the running instance: its working directory, two zero
// bytes, then its command-line arguments (program path first) joined by single zero bytes. The
// end of the message is the end of the stream.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ordavo::shell {

struct HandoverMessage {
  std::string working_directory;
  std::vector<std::string> arguments;
  bool operator==(const HandoverMessage&) const = default;
};

// The bytes on the wire. The caller gives valid UTF-8 (see current_handover_message).
std::string encode_handover_message(const HandoverMessage& message);

// Nothing when the bytes are not valid UTF-8. Without the two-zero separator both parts are
// empty, which still yields one empty argument.
std::optional<HandoverMessage> parse_handover_message(std::string_view bytes);

// This process's working directory (empty when unknown or not UTF-8) and arguments. An argument
// that is not UTF-8 has its bad bytes replaced by U+FFFD: sent raw, it would make the receiver
// drop the whole message and the hand-over would do nothing.
HandoverMessage current_handover_message();

// The command line this process was started with, program path first.
std::vector<std::string> process_arguments();

}  // namespace ordavo::shell
