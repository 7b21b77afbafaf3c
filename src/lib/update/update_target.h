#pragma once
// Which build asks for an update: operating system, processor architecture and bundle kind, the
// values of the address variables {{target}}, {{arch}} and {{bundle_type}} and the keys under
// which a static manifest lists its archives. The one place that names the platforms.

#include <string>
#include <vector>

#include "core/result.h"

namespace ordavo::update {

struct UpdateTarget {
  std::string os;           // "linux", "darwin" or "windows"
  std::string arch;         // "x86", "x86_64", "arm" or "aarch64"
  std::string bundle_type;  // "app": the application bundle (on Linux, the install directory)

  // The keys a static manifest is searched for, in order: os-arch-bundle_type, then os-arch.
  std::vector<std::string> platform_keys() const;
};

// The target this program was built for. Fails with the updater's texts on a processor or system
// that has no update channel.
Result<UpdateTarget> build_update_target();

}  // namespace ordavo::update
