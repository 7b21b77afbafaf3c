#pragma once
// Reason phrases of HTTP status codes, so that a status reads the same whatever the server wrote
// after it (HTTP/2 sends none at all).

#include <string_view>

namespace ordavo {

// The registered reason phrase ("Not Found" for 404), or "" for a code without one.
std::string_view http_reason_phrase(int status);

}  // namespace ordavo
