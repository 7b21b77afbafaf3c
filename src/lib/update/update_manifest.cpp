/*
 * Turns a parsed JSON update manifest into an UpdateManifest, failing with a message that names
 * the first missing or mistyped field. A member that is JSON null counts as absent. The version
 * comes from "version" or else "name", with leading 'v's stripped before SemVer parsing. When a
 * "platforms" object is present, each of its keys gets its own url and signature and the top-level
 * ones are not read; otherwise the top-level url and signature form the single archive.
 */
#include "lib/update/update_manifest.h"

namespace ordavo::update {
namespace {

const nlohmann::json* member(const nlohmann::json& object, const char* name) {
  const auto found = object.find(name);
  return found == object.end() || found->is_null() ? nullptr : &*found;
}

Error wrong_type(const std::string& name, const char* expected) {
  return Error("invalid type for `" + name + "`: expected " + expected);
}

// Absent gives an empty optional and a non-string gives an error: "notes": 5 fails, while a
// missing "notes" does not.
Result<std::optional<std::string>> optional_string(const nlohmann::json& object, const char* name) {
  const auto* value = member(object, name);
  if (!value) return std::optional<std::string>();
  if (!value->is_string()) return wrong_type(name, "a string");
  return std::optional<std::string>(value->get<std::string>());
}

Result<SemVer> read_version(const nlohmann::json& manifest) {
  // "name" is the older spelling; "version" wins when a manifest has both.
  const char* name = member(manifest, "version") ? "version" : "name";
  const auto* value = member(manifest, name);
  if (!value) return Error("the `version` field was not set on the updater response");
  if (!value->is_string()) return wrong_type(name, "a string");
  // Every leading 'v' is removed: "v1.2.3" and "vv1.2.3" both parse as 1.2.3.
  std::string_view text = value->get_ref<const std::string&>();
  while (text.starts_with('v')) text.remove_prefix(1);
  auto version = SemVer::parse(text);
  if (!version) return Error("invalid value for `" + std::string(name) + "`: " + version.error().text);
  return version;
}

// `where` prefixes the type errors, e.g. "platforms.linux.url"; the missing-field errors do not
// use it.
Result<PlatformEntry> read_archive(const nlohmann::json& object, const std::string& where) {
  const auto* url = member(object, "url");
  if (!url) return Error("the `url` field was not set on the updater response");
  if (!url->is_string()) return wrong_type(where + "url", "a string");
  const auto* signature = member(object, "signature");
  if (!signature) return Error("the `signature` field was not set on the updater response");
  if (!signature->is_string()) return wrong_type(where + "signature", "a string");
  // The URL is parsed only once both fields are present strings.
  auto parsed = Url::parse(url->get<std::string>());
  if (!parsed) return Error("invalid value for `" + where + "url`: " + parsed.error().text);
  return PlatformEntry{std::move(parsed).value(), signature->get<std::string>()};
}

}  // namespace

Result<UpdateManifest> read_update_manifest(const nlohmann::json& manifest) {
  if (!manifest.is_object()) return Error("the updater response is not a JSON object");

  auto version = read_version(manifest);
  if (!version) return version.error();
  // Fields other than the version start empty and are filled below.
  UpdateManifest result{std::move(version).value(), {}, {}, {}, {}};

  auto notes = optional_string(manifest, "notes");
  if (!notes) return notes.error();
  result.notes = std::move(notes).value();

  auto pub_date = optional_string(manifest, "pub_date");
  if (!pub_date) return pub_date.error();
  if (*pub_date) {
    auto parsed = parse_rfc3339(**pub_date);
    if (!parsed) return Error("invalid value for `pub_date`: " + parsed.error().text);
    result.pub_date = *parsed;
  }

  if (const auto* platforms = member(manifest, "platforms")) {
    if (!platforms->is_object()) return wrong_type("platforms", "an object");
    std::map<std::string, PlatformEntry> entries;
    // One bad entry fails the whole manifest; entries are kept in a map ordered by key.
    for (const auto& [key, entry] : platforms->items()) {
      const std::string where = "platforms." + key + ".";
      if (!entry.is_object()) return wrong_type("platforms." + key, "an object");
      auto archive = read_archive(entry, where);
      if (!archive) return archive.error();
      entries.emplace(key, std::move(archive).value());
    }
    result.platforms = std::move(entries);
    return result;
  }

  // Reached only without "platforms"; here url and signature are required at the top level.
  auto archive = read_archive(manifest, "");
  if (!archive) return archive.error();
  result.archive = std::move(archive).value();
  return result;
}

}  // namespace ordavo::update
