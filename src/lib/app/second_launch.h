#pragma once
// What the program does when it is launched again, or asked to open one of its own links: both
// bring the main window to the front. Neither the arguments nor the URLs are used.

#include <string>
#include <vector>

#include "shell/single_instance_facility.h"

namespace ordavo::shell {
class App;
class DeepLinkFacility;
}  // namespace ordavo::shell

namespace ordavo::app {

// The single-instance callback. Runs on the listener's thread.
void on_second_instance(shell::App& app, const std::vector<std::string>& arguments,
                        const std::string& working_directory);

// The deep-link listener: focuses the main window when payload is a JSON array of URL strings,
// and ignores anything else.
void on_deep_link(shell::App& app, const std::string& payload);

// The callback given to the single-instance facility: a later launch's ordavo: links go to the
// deep-link facility (on Linux a link opened while the client runs arrives this way), then
// on_second_instance. deep_links must live as long as the listener (the backend keeps both).
shell::SingleInstanceFacility::Callback second_instance_handler(shell::DeepLinkFacility& deep_links);

// Step 2 of the setup hook: on_deep_link listens for the deep-link facility's event.
void start_deep_link_listener(shell::App& app);

}  // namespace ordavo::app
