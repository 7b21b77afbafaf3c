#include "lib/update/update_target.h"

namespace ordavo::update {
namespace {

constexpr const char* kBuildOs =
#if defined(__APPLE__)
    "darwin";
#elif defined(__linux__)
    "linux";
#elif defined(_WIN32)
    "windows";
#else
    nullptr;
#endif

constexpr const char* kBuildArch =
#if defined(__x86_64__) || defined(_M_X64)
    "x86_64";
#elif defined(__i386__) || defined(_M_IX86)
    "x86";
#elif defined(__aarch64__) || defined(_M_ARM64)
    "aarch64";
#elif defined(__arm__) || defined(_M_ARM)
    "arm";
#else
        nullptr;
#endif

// The bundle kind is the application bundle everywhere: the .app directory on macOS, the install
// directory that holds the executable on Linux, both shipped as a tar.gz of that one directory.
constexpr const char* kBuildBundleType = "app";

}  // namespace

std::vector<std::string> UpdateTarget::platform_keys() const {
  return {os + "-" + arch + "-" + bundle_type, os + "-" + arch};
}

Result<UpdateTarget> build_update_target() {
  if (kBuildArch == nullptr) {
    return Error("Unsupported application architecture, expected one of `x86`, `x86_64`, `arm` or `aarch64`.");
  }
  if (kBuildOs == nullptr) {
    return Error("Unsupported OS, expected one of `linux`, `darwin` or `windows`.");
  }
  return UpdateTarget{kBuildOs, kBuildArch, kBuildBundleType};
}

}  // namespace ordavo::update
