/*
 * Turns a parsed JSON release manifest into a ReleaseManifest and picks the artifact for this
 * build. Reading accepts `name` as another spelling of `version` and stops at the first error; a
 * non-null `platforms` object selects the platform form and the top-level url and signature are
 * then not read, otherwise both are required as the flat form's one artifact. Resolution prefers
 * the flat artifact, else an explicit target key, else the fallback keys in order. A separate
 * helper rebuilds JSON with object keys sorted.
 */
#include "services/updater/release_manifest.h"

#include "bridge/json_text.h"
#include "services/updater/release_version.h"
#include "services/updater/updater_settings.h"

namespace tavro::services::updater {

namespace {

constexpr char kOs[] = "linux";
constexpr char kArch[] = "x86_64";

Result<std::string> read_string(const Json& value, std::string_view key) {
  // Type errors name the key, so the message says which field was wrong.
  if (!value.is_string()) return fail("invalid type for `" + std::string(key) + "`: " + bridge::type_mismatch("a string", value));
  return value.get<std::string>();
}

Result<support::Url> read_url(const Json& value, std::string_view key) {
  auto text = read_string(value, key);
  if (!text) return fail(text.error());
  auto url = support::Url::parse(*text);
  if (!url) return fail(url_parse_error(*text));
  return std::move(*url);
}

Result<ReleaseArtifact> read_platform_entry(const Json& value) {
  if (!value.is_object()) return fail("invalid type for a platform entry: " + bridge::type_mismatch("an object", value));
  auto url = value.find("url");
  if (url == value.end()) return fail("missing field `url`");
  auto signature = value.find("signature");
  if (signature == value.end()) return fail("missing field `signature`");
  auto u = read_url(*url, "url");
  if (!u) return fail(u.error());
  auto s = read_string(*signature, "signature");
  if (!s) return fail(s.error());
  return ReleaseArtifact{std::move(*u), std::move(*s)};
}

}  // namespace

Result<ReleaseManifest> read_release_manifest(const Json& value) {
  if (!value.is_object()) return fail("invalid type: " + bridge::type_mismatch("an object", value));
  ReleaseManifest m;
  auto version = value.find("version");
  auto name = value.find("name");
  // Both `version` and `name` present is an error even when equal; either one alone serves as the
  // version.
  if (version != value.end() && name != value.end()) return fail("duplicate field `version`");
  if (version == value.end()) version = name;
  if (version == value.end()) return fail("missing field `version`");
  auto text = read_string(*version, "version");
  if (!text) return fail(text.error());
  auto parsed = parse_release_version(*text);
  if (!parsed) return fail(parsed.error());
  m.version = std::move(*parsed);

  // A missing or null `notes` or `pub_date` leaves the optional empty; any other non-string is an
  // error.
  if (auto notes = value.find("notes"); notes != value.end() && !notes->is_null()) {
    auto n = read_string(*notes, "notes");
    if (!n) return fail(n.error());
    m.notes = std::move(*n);
  }
  if (auto date = value.find("pub_date"); date != value.end() && !date->is_null()) {
    auto d = read_string(*date, "pub_date");
    if (!d) return fail(d.error());
    auto when = parse_rfc3339(*d);
    if (!when) return fail("invalid value for `pub_date`: " + when.error());
    m.pub_date = *when;
  }
  if (auto platforms = value.find("platforms"); platforms != value.end() && !platforms->is_null()) {
    if (!platforms->is_object())
      return fail("invalid type for `platforms`: " + bridge::type_mismatch("an object", *platforms));
    // emplace makes an empty map, so an empty `platforms` object still selects the platform form
    // and later resolves to a not-found error.
    m.platforms.emplace();
    for (auto it = platforms->begin(); it != platforms->end(); ++it) {
      auto entry = read_platform_entry(it.value());
      if (!entry) return fail(entry.error());
      m.platforms->insert_or_assign(it.key(), std::move(*entry));
    }
    // Returning here means the top-level url and signature are never read in the platform form.
    return m;
  }
  auto url = value.find("url");
  if (url == value.end() || url->is_null()) return fail("the `url` field was not set on the updater response");
  auto signature = value.find("signature");
  if (signature == value.end() || signature->is_null())
    return fail("the `signature` field was not set on the updater response");
  auto u = read_url(*url, "url");
  if (!u) return fail(u.error());
  auto s = read_string(*signature, "signature");
  if (!s) return fail(s.error());
  m.flat = ReleaseArtifact{std::move(*u), std::move(*s)};
  return m;
}

std::vector<std::string> fallback_platform_keys(BundleKind kind) {
  std::vector<std::string> keys;
  std::string base = std::string(kOs) + "-" + kArch;
  if (auto bundle = bundle_kind_name(kind)) keys.push_back(base + "-" + std::string(*bundle));
  keys.push_back(base);
  return keys;
}

Result<ReleaseArtifact> resolve_update_artifact(const ReleaseManifest& manifest, const std::optional<std::string>& target,
                                                BundleKind kind) {
  // Relies on one of flat and platforms being set, as read_release_manifest leaves every manifest
  // it returns.
  if (manifest.flat) return *manifest.flat;
  const auto& platforms = *manifest.platforms;
  if (target) {
    auto it = platforms.find(*target);
    // With an explicit target the fallback keys are never tried.
    if (it == platforms.end())
      return fail("the platform `" + *target + "` was not found in the response `platforms` object");
    return it->second;
  }
  auto keys = fallback_platform_keys(kind);
  for (const auto& key : keys)
    if (auto it = platforms.find(key); it != platforms.end()) return it->second;
  std::string list = "[";
  // For keys a and b the list reads ["a", "b"], shown inside backticks in the message.
  for (size_t i = 0; i < keys.size(); ++i) list += (i ? ", \"" : "\"") + keys[i] + "\"";
  list += "]";
  return fail("None of the fallback platforms `" + list + "` were found in the response `platforms` object");
}

Json with_sorted_keys(const Json& value) {
  if (value.is_object()) {
    // std::map orders keys by byte value, and the recursion sorts nested objects, including those
    // inside arrays; scalars are copied unchanged.
    std::map<std::string, const Json*> sorted;
    for (auto it = value.begin(); it != value.end(); ++it) sorted[it.key()] = &it.value();
    Json out = Json::object();
    for (const auto& [key, member] : sorted) out[key] = with_sorted_keys(*member);
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(with_sorted_keys(item));
    return out;
  }
  return value;
}

}  // namespace tavro::services::updater
