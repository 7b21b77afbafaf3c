/*
 * Turns a list of update addresses into at most one available update. find_update checks every
 * address's scheme, then expands each address with the encoded running version and the build
 * target and asks it through ask. It stops at the first answer that settles the search: a manifest
 * that reads, a 204, or a body that is not JSON. The manifest's version must order strictly above
 * the running one before choose_archive picks the archive for this target. configured_update_query
 * supplies the query from the client configuration when the caller gives none.
 */
#include "lib/update/find_update.h"

#include <cstdio>

#include "config/client_config.h"
#include "lib/update/http_get.h"
#include "lib/update/update_limits.h"
#include "lib/update/update_manifest.h"
#include "lib/update/updater_settings.h"

namespace ordavo::update {
namespace {

// Searching resumes after the inserted text, so a replacement that itself contains `from` is not
// expanded a second time.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Renders {"a", "b"} as ["a", "b"] for the error text; an empty list gives [].
std::string quoted_list(const std::vector<std::string>& keys) {
  std::string list = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) list += (i ? ", \"" : "\"") + keys[i] + "\"";
  return list + "]";
}

enum class Answer { manifest, no_update, skipped, not_json };

struct Asked {
  Answer answer = Answer::skipped;
  nlohmann::json body;
  std::string decode_error;
};

// One GET of a manifest. Non-2xx answers are not read; a 2xx body must be JSON.
Result<Asked> ask(const Url& address, bool allow_insecure_transport, std::stop_token stop) {
  std::string body;
  HttpGet request;
  request.stop = std::move(stop);
  request.url = address.href();
  request.https_only = !allow_insecure_transport;
  request.headers = {"Accept: application/json"};
  request.max_body = MAX_MANIFEST_SIZE;
  request.too_large_error = MANIFEST_TOO_LARGE_ERROR;
  request.on_body = [&body](const HttpHead& head, std::string_view piece) {
    if (head.status < 200 || head.status > 299) return false;
    body.append(piece);
    return true;
  };
  auto head = http_get(request);
  if (!head) return head.error();
  // A non-2xx answer carries no error, so find_update simply moves on to the next address.
  if (head->status < 200 || head->status > 299) return Asked{};
  // 204 is checked before parsing because its empty body would not parse as JSON.
  if (head->status == 204) return Asked{Answer::no_update, {}, {}};
  try {
    // A parse failure is kept as text rather than as an error, because find_update ends the whole
    // search on it instead of trying further addresses.
    return Asked{Answer::manifest, nlohmann::json::parse(body), {}};
  } catch (const nlohmann::json::exception& failure) {
    return Asked{Answer::not_json, {}, std::string("error decoding response body: ") + failure.what()};
  }
}

Result<AvailableUpdate> choose_archive(UpdateManifest manifest, nlohmann::json raw, const UpdateQuery& query) {
  // The top-level archive is used only when the manifest has no platforms object. With one, the
  // first of the target's platform_keys that the object holds wins, in the order those keys are
  // listed.
  std::optional<PlatformEntry> archive = std::move(manifest.archive);
  if (manifest.platforms) {
    const auto keys = query.target.platform_keys();
    for (const auto& key : keys) {
      if (auto found = manifest.platforms->find(key); found != manifest.platforms->end()) {
        archive = std::move(found->second);
        break;
      }
    }
    if (!archive) {
      return Error("None of the fallback platforms `" + quoted_list(keys) +
                   "` were found in the response `platforms` object");
    }
  }
  return AvailableUpdate{query.current_version.to_string(),
                         manifest.version.to_string(),
                         std::move(manifest.notes),
                         manifest.pub_date,
                         std::move(archive->url),
                         std::move(archive->signature),
                         std::move(raw)};
}

}  // namespace

Result<UpdateQuery> configured_update_query() {
  // A configured version that does not parse as SemVer fails the query before the target is built.
  auto version = SemVer::parse(config::client_config().version);
  if (!version) return version.error();
  auto target = build_update_target();
  if (!target) return target.error();
  return UpdateQuery{std::move(version).value(),
                     std::move(target).value(),
                     config::client_config().facility_settings.updater.dangerous_insecure_transport_protocol,
                     {}};
}

std::string encode_version_for_address(std::string_view version) {
  std::string encoded;
  for (const char c : version) {
    const auto byte = static_cast<unsigned char>(c);
    // Printable ASCII passes unchanged except '+'; a byte 0x7F becomes "%7F" and a tab (0x09)
    // becomes "%09". The four-byte buffer holds '%', two hex digits and the terminating NUL.
    if (byte < 0x20 || byte >= 0x7F || c == '+') {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", byte);
      encoded += escape;
    } else {
      encoded += c;
    }
  }
  return encoded;
}

std::string expand_address(std::string_view address, std::string_view encoded_version, const UpdateTarget& target) {
  // The order is part of the contract with update servers: encoded forms first, then literal.
  std::string text(address);
  replace_all(text, "%7B%7Bcurrent_version%7D%7D", encoded_version);
  replace_all(text, "%7B%7Btarget%7D%7D", target.os);
  replace_all(text, "%7B%7Barch%7D%7D", target.arch);
  replace_all(text, "%7B%7Bbundle_type%7D%7D", target.bundle_type);
  replace_all(text, "{{current_version}}", encoded_version);
  replace_all(text, "{{target}}", target.os);
  replace_all(text, "{{arch}}", target.arch);
  replace_all(text, "{{bundle_type}}", target.bundle_type);
  return text;
}

Result<std::optional<AvailableUpdate>> find_update(const std::vector<Url>& addresses, const UpdateQuery& query) {
  // Every scheme is checked before any request, so one disallowed address fails the call without
  // any server being asked.
  if (addresses.empty()) return Error(NO_ENDPOINTS_ERROR);
  for (const auto& address : addresses) {
    if (auto allowed = check_endpoint_scheme(address, query.allow_insecure_transport); !allowed) {
      return allowed.error();
    }
  }

  const std::string version = encode_version_for_address(query.current_version.to_string());
  std::optional<Error> last_error;
  std::optional<std::pair<UpdateManifest, nlohmann::json>> found;
  for (const auto& address : addresses) {
    auto url = Url::parse(expand_address(address.href(), version, query.target));
    if (!url) return url.error();
    auto asked = ask(*url, query.allow_insecure_transport, query.stop);
    if (!asked) {
      last_error = asked.error();  // a transport failure: the next address may still answer
      continue;
    }
    // A non-2xx answer neither records nor clears an error, so an earlier transport failure is
    // still reported if no later address delivers a manifest.
    if (asked->answer == Answer::skipped) continue;
    if (asked->answer == Answer::no_update) return std::optional<AvailableUpdate>();
    // A 2xx body that is not JSON ends the search with the decoder's text; later addresses are not
    // asked.
    if (asked->answer == Answer::not_json) return Error(asked->decode_error);
    auto manifest = read_update_manifest(asked->body);
    if (!manifest) {
      last_error = manifest.error();
      continue;
    }
    last_error.reset();
    found.emplace(std::move(manifest).value(), std::move(asked->body));
    break;
  }
  if (last_error) return *last_error;
  // Reached when every address answered non-2xx and none failed in transport.
  if (!found) return Error(NO_VALID_MANIFEST_ERROR);

  // An equal version is no update: with 1.2.0 running, a manifest offering 1.2.0 returns nothing.
  // choose_archive runs only after this check, so an old release lacking this platform is not an
  // error.
  if (!(found->first.version > query.current_version)) return std::optional<AvailableUpdate>();
  auto update = choose_archive(std::move(found->first), std::move(found->second), query);
  if (!update) return update.error();
  return std::optional<AvailableUpdate>(std::move(update).value());
}

Result<std::optional<AvailableUpdate>> find_update(const std::vector<Url>& addresses) {
  auto query = configured_update_query();
  if (!query) return query.error();
  return find_update(addresses, *query);
}

}  // namespace ordavo::update
