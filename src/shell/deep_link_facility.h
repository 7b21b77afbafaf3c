#pragma once
// The deep-link facility: keeps the URLs of the program's own schemes that the system asked it to
// open, and announces them with DEEP_LINK_EVENT, whose payload is a JSON array of the URL strings
// in the order received. On Linux such a URL arrives on a launch's command line: the .desktop
// file registers the program as the scheme's handler with "%u".

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/facility.h"

namespace ordavo::shell {

inline constexpr const char* DEEP_LINK_EVENT = "deep-link://new-url";

class DeepLinkFacility final : public Facility {
 public:
  // schemes: the program's own URL schemes; launch_arguments: this process's command line,
  // program path first.
  DeepLinkFacility(std::vector<std::string> schemes, std::vector<std::string> launch_arguments);

  std::string_view name() const override { return "deep-link"; }
  // URLs on this launch's command line are announced when the first window is created: the setup
  // hook installs its listener before it creates any window, while at start the listener does not
  // exist yet and a task queued for the main thread may run at once, before the loop.
  void on_window_created(App& app, Window& window) override;

  // Any thread. Keeps urls as the current URLs and announces them; nothing when urls is empty.
  void open_urls(App& app, std::vector<std::string> urls);
  // Any thread. The arguments after the program path that are URLs of one of the schemes.
  std::vector<std::string> links_in(const std::vector<std::string>& arguments) const;
  // Any thread.
  std::vector<std::string> current_urls() const;

 private:
  const std::vector<std::string> schemes_;
  const std::vector<std::string> launch_arguments_;
  bool launch_links_announced_ = false;  // main thread only
  mutable std::mutex mutex_;
  std::vector<std::string> current_urls_;
};

}  // namespace ordavo::shell
