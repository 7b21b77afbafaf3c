#pragma once
// The program's embedded-pages origin, served to a test web view exactly as the shell serves it.

#include <functional>
#include <optional>
#include <string>

#include "support/engine/page_harness.h"

namespace ordavo::test {

// "<scheme>://localhost/" of the build.
std::string embedded_origin();

// The program's embedded pages (serve_embedded_asset), for PageHarnessOptions::embedded_pages.
std::function<std::optional<shell::EmbeddedResponse>(const std::string& url)> embedded_pages();

// MAIN_URL as the error page carries it.
std::string main_url();

// Text content of the element with `id`, read in the page (JSON string).
std::string text_of(PageHarness& page, const std::string& id);

}  // namespace ordavo::test
