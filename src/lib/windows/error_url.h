#pragma once
// ERROR_URL: the embedded error page's address as the web view reports it, derived at start-up
// from the splash page's own address and kept in the main window's LoadState.

#include <string>
#include <string_view>

namespace ordavo::windows {

// The splash page's address cut before its last "/" (kept whole without one) + "/error.html".
std::string derive_error_url(std::string_view splash_address);

}  // namespace ordavo::windows
