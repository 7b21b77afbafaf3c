/*
 * Runs one update check: builds the addresses and query from the configuration and environment,
 * and asks the operations for an offered update. It decides from the manifest's min_version
 * whether the update is forced, and logs the outcome. It then asks the user and passes an accepted
 * update to install_available_update. The version helpers strip Unicode white space and leading
 * 'v' characters before comparing semantic versions.
 */
#include "lib/update/check_for_updates.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "config/client_config.h"
#include "core/error_stream.h"
#include "core/semver.h"
#include "core/utf8.h"
#include "lib/update/install_available_update.h"
#include "lib/update/update_target.h"
#include "lib/update/updater_settings.h"

namespace ordavo::update {
namespace {

// A variable that is not set or not valid UTF-8 counts as not set.
std::optional<std::string> read_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// The addresses of this check: the configured ones, or the one the environment names. Configured
// addresses that break the scheme rule fail every check, also one the environment redirects.
Result<std::vector<Url>> check_addresses(const UpdaterSettings& settings) {
  auto configured = configured_endpoints(settings);
  if (!configured) return configured.error();
  auto endpoint = read_env(UPDATE_ENDPOINT_ENV);
  // An empty value counts as unset and leaves the configured list in place.
  if (!endpoint || endpoint->empty()) return configured;
  auto url = Url::parse(*endpoint);  // the whole value: a comma or blank does not split it
  if (!url) return url.error();
  // The override obeys the same scheme rule as the configured endpoints, including the
  // insecure-transport allowance.
  if (auto allowed = check_endpoint_scheme(*url, settings.dangerous_insecure_transport_protocol); !allowed) {
    return allowed.error();
  }
  return std::vector<Url>{std::move(url).value()};
}

Result<UpdateQuery> check_query(const config::ClientConfig& config) {
  const UpdaterSettings& settings = config.facility_settings.updater;
  auto version = SemVer::parse(config.version);
  if (!version) return version.error();
  auto target = build_update_target();
  if (!target) return target.error();
  // The stop token is left empty here; check_for_updates fills it in before the search.
  return UpdateQuery{
      std::move(version).value(), std::move(target).value(), settings.dangerous_insecure_transport_protocol, {}};
}

// The code point starting at `i`, and its length; a stray byte stands for itself.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The lead byte gives the length: below 0x80 one byte, 0xC0 to 0xDF two, 0xE0 to 0xEF three,
  // 0xF0 and above four. A stray continuation byte counts as one.
  std::size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  if (i + length > s.size()) return {b, 1};
  // The mask keeps the lead byte's payload bits. For "é", C3 A9, the mask gives 0x03, and the loop
  // makes (0x03 << 6) | 0x29 = 0xE9. Continuation bytes are not checked.
  char32_t c = length == 1 ? b : b & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return {c, length};
}

// Unicode White_Space.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view s) {
  while (!s.empty()) {
    auto [c, length] = decode_at(s, 0);
    if (!is_white_space(c)) break;
    s.remove_prefix(length);
  }
  // From the end: step back to the start of the last code point.
  while (!s.empty()) {
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && s.size() - start < 4) --start;
    auto [c, length] = decode_at(s, start);
    // A sequence that does not end exactly at the end of the text stops the trimming.
    if (start + length != s.size() || !is_white_space(c)) break;
    s.remove_suffix(length);
  }
  return s;
}

std::optional<SemVer> normalised_version(std::string_view text) {
  text = trim_white_space(text);
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  auto parsed = SemVer::parse(text);
  if (!parsed) return std::nullopt;
  return std::move(parsed).value();
}

std::string notes_text(const AvailableUpdate& update) { return update.notes ? *update.notes : NO_NOTES_TEXT; }

bool ask_user(shell::App& app, const AvailableUpdate& update, bool forced) {
  if (forced) {
    // The forced dialog offers no way to decline: neither Esc nor the close button.
    return app.show_message_dialog({shell::DialogKind::Warning, FORCED_UPDATE_TITLE, forced_update_message(update),
                                    shell::DialogButtons::single("立即升级"), false});
  }
  return app.show_message_dialog({shell::DialogKind::Info, UPDATE_DIALOG_TITLE, optional_update_message(update),
                                  shell::DialogButtons::pair("立即安装", "稍后再说")});
}

}  // namespace

std::optional<std::string> min_version_of(const nlohmann::json& raw_manifest) {
  // Anything other than a string-valued min_version member of a JSON object gives no value, so a
  // numeric or missing min_version never forces an update.
  if (!raw_manifest.is_object()) return std::nullopt;
  auto member = raw_manifest.find("min_version");
  if (member == raw_manifest.end() || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

bool is_forced(std::string_view current_version, std::string_view min_version) {
  auto current = normalised_version(current_version);
  auto minimum = normalised_version(min_version);
  // An update is forced only when both versions parse and the running one is strictly lower.
  // Running 1.2.0 against a minimum of 1.3.0 forces it; running 1.3.0 against 1.3.0 does not.
  return current && minimum && compare(*current, *minimum) < 0;
}

// Formats the value for the log line as None or Some("..."), escaping quotes, backslashes and
// control characters; a min_version of 1.3.0 prints Some("1.3.0").
std::string debug_notation(const std::optional<std::string>& text) {
  if (!text) return "None";
  std::string out = "Some(\"";
  for (std::size_t i = 0; i < text->size();) {
    auto [c, length] = decode_at(*text, i);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
          char escape[16];
          std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(c));
          out += escape;
        } else {
          out.append(*text, i, length);
        }
    }
    i += length;
  }
  return out + "\")";
}

std::string optional_update_message(const AvailableUpdate& update) {
  return "发现新版本 " + update.version + "（当前 " + update.current_version + "）\n\n" + notes_text(update) +
         "\n\n是否立即下载并安装？";
}

std::string forced_update_message(const AvailableUpdate& update) {
  return "当前版本过低，需升级到 " + update.version + " 后才能继续使用\n\n" + notes_text(update);
}

Result<void> check_for_updates(shell::App& app, const config::ClientConfig& config, bool startup_check,
                               std::stop_token stop) {
  return check_for_updates(app, config, startup_check, real_update_operations(), std::move(stop));
}

Result<void> check_for_updates(shell::App& app, const config::ClientConfig& config, bool startup_check,
                               const UpdateOperations& operations, std::stop_token stop) {
  auto addresses = check_addresses(config.facility_settings.updater);
  if (!addresses) return addresses.error();
  auto query = check_query(config);
  if (!query) return query.error();
  // The worker's token lets the search end early when the program stops.
  query->stop = stop;

  auto found = operations.find(*addresses, *query);
  if (!found) return found.error();
  // When there is no update, only a check the user started from the menu says so in a dialog.
  if (!*found) {
    if (!startup_check) {
      app.show_message_dialog(
          {shell::DialogKind::Info, UPDATE_DIALOG_TITLE, UP_TO_DATE_MESSAGE, shell::DialogButtons::ok()});
    }
    return success();
  }
  const AvailableUpdate& update = **found;

  const auto min_version = min_version_of(update.raw_manifest);
  const bool forced = min_version && is_forced(update.current_version, *min_version);
  write_error_line("[updater] 检查完成：" + update.current_version + " → " + update.version +
                   "（min_version=" + debug_notation(min_version) + "，强制=" + (forced ? "true" : "false") + "）");

  // The auto-install variable set to exactly "1" installs without a dialog. Otherwise, declining
  // the dialog ends the check as a success.
  if (read_env(AUTO_INSTALL_ENV) != "1" && !ask_user(app, update, forced)) return success();
  install_available_update(app, config.facility_settings.updater, update, operations, std::move(stop));
  return success();
}

}  // namespace ordavo::update
