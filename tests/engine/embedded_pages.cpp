#include "embedded_pages.h"

#include "config/build_settings.h"
#include "lib/windows/embedded_assets.h"

namespace ordavo::test {

std::string embedded_origin() { return std::string(config::build::EMBEDDED_SCHEME) + "://localhost/"; }

SchemeRegistration embedded_pages_scheme() {
  return {config::build::EMBEDDED_SCHEME, [](const std::string& uri) -> std::optional<SchemeReply> {
            auto response = windows::serve_embedded_asset(uri);
            if (!response) return std::nullopt;
            return SchemeReply{200, response->content_type, std::move(response->body)};
          }};
}

std::string main_url() { return "https://" + std::string(config::build::APP_HOST) + "/new-web/userlogin"; }

std::string text_of(PageHarness& page, const std::string& id) {
  auto text = page.evaluate("document.getElementById('" + id + "').textContent");
  return text ? *text : "<" + text.error().text + ">";
}

}  // namespace ordavo::test
