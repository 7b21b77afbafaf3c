#pragma once
// ERROR_URL: the embedded error page's address as the web view reports it, set once at start-up
// from the splash page's own address. Any thread may read it; until it is set it is absent.

#include <optional>
#include <string>
#include <string_view>

namespace ordavo::windows {

// The splash page's address cut before its last "/" (kept whole without one) + "/error.html".
std::string derive_error_url(std::string_view splash_address);

// Stores the address unless one is already stored; true when this call stored it.
bool set_error_url(std::string address);
std::optional<std::string> error_url();

}  // namespace ordavo::windows
