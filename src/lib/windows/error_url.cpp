#include "lib/windows/error_url.h"

namespace ordavo::windows {

std::string derive_error_url(std::string_view splash_address) {
  auto slash = splash_address.rfind('/');
  std::string_view base = slash == std::string_view::npos ? splash_address : splash_address.substr(0, slash);
  return std::string(base) + "/error.html";
}

}  // namespace ordavo::windows
