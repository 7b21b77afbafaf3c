/*
 * Give engine tests the build's embedded-pages origin, a resolver that serves its assets through
 * serve_embedded_asset, the main URL, and text read from page elements.
 */
#include "embedded_pages.h"

#include "config/build_settings.h"
#include "lib/windows/embedded_assets.h"

namespace ordavo::test {

std::string embedded_origin() { return std::string(config::build::EMBEDDED_SCHEME) + "://localhost/"; }

std::function<std::optional<shell::EmbeddedResponse>(const std::string& url)> embedded_pages() {
  return [](const std::string& url) { return windows::serve_embedded_asset(url); };
}

std::string main_url() { return "https://" + std::string(config::build::APP_HOST) + "/new-web/userlogin"; }

std::string text_of(PageHarness& page, const std::string& id) {
  auto text = page.evaluate("document.getElementById('" + id + "').textContent");
  // On failure the error text comes back in angle brackets, so a comparison fails with the reason
  // visible.
  return text ? *text : "<" + text.error().text + ">";
}

}  // namespace ordavo::test
