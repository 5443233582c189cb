/*
 * Turns the updater's JSON configuration into UpdaterSettings. Each key is accepted in either its
 * camel-case or its kebab-case spelling. Endpoints are parsed as URLs, the public key is required,
 * and five optional booleans are read through one table. The Windows section is checked for shape
 * but nothing from it is kept. Every endpoint must be https unless insecure transport is allowed.
 */
#include "services/updater/updater_settings.h"

#include <optional>
#include <tuple>

#include "bridge/json_text.h"

namespace tavro::services::updater {

namespace {

// The value under either spelling of a key; the camel-case form wins when both are there.
const Json* find_key(const Json& object, std::string_view camel, std::string_view kebab = {}) {
  // The camel-case spelling is looked up first, so it wins when both are present.
  auto it = object.find(camel);
  if (it != object.end()) return &*it;
  if (!kebab.empty()) {
    it = object.find(kebab);
    if (it != object.end()) return &*it;
  }
  return nullptr;
}

// An absent key leaves out untouched at its default. A wrong type names the camel-case spelling in
// the error, whichever spelling was used.
Status read_flag(const Json& object, std::string_view camel, std::string_view kebab, bool& out) {
  const Json* value = find_key(object, camel, kebab);
  if (!value) return {};
  if (!value->is_boolean()) return fail("invalid type for `" + std::string(camel) + "`: " + bridge::type_mismatch("a boolean", *value));
  out = value->get<bool>();
  return {};
}

// Only validates; nothing from the windows section reaches UpdaterSettings.
Status check_windows_settings(const Json& value) {
  if (!value.is_object()) return fail("invalid type for `windows`: " + bridge::type_mismatch("an object", value));
  if (const Json* args = find_key(value, "installerArgs", "installer-args")) {
    if (!args->is_array()) return fail("invalid type for `installerArgs`: " + bridge::type_mismatch("an array", *args));
    for (const Json& a : *args)
      if (!a.is_string()) return fail("invalid type for `installerArgs`: " + bridge::type_mismatch("a string", a));
  }
  if (const Json* mode = find_key(value, "installMode", "install-mode")) {
    if (!mode->is_string()) return fail("invalid type for `installMode`: " + bridge::type_mismatch("a string", *mode));
    auto m = mode->get<std::string>();
    // Any other string, including one differing only in case such as "BasicUi", is refused.
    if (m != "basicUi" && m != "quiet" && m != "passive")
      return fail("unknown variant `" + m + "`, expected one of `basicUi`, `quiet`, `passive`");
  }
  return {};
}

}  // namespace

std::string url_parse_error(std::string_view text) {
  return "invalid URL `" + std::string(text) + "`";
}

Result<UpdaterSettings> read_updater_settings(const Json& value) {
  if (!value.is_object()) return fail("invalid type: " + bridge::type_mismatch("an object", value));
  UpdaterSettings s;
  // "endpoints" is optional here. An absent list stays empty and is refused only when a check
  // runs.
  if (const Json* endpoints = find_key(value, "endpoints")) {
    if (!endpoints->is_array()) return fail("invalid type for `endpoints`: " + bridge::type_mismatch("an array", *endpoints));
    for (const Json& e : *endpoints) {
      if (!e.is_string()) return fail("invalid type for `endpoints`: " + bridge::type_mismatch("a string", e));
      auto text = e.get<std::string>();
      auto url = support::Url::parse(text);
      // The first endpoint that does not parse fails all settings.
      if (!url) return fail(url_parse_error(text));
      s.endpoints.push_back(std::move(*url));
    }
  }
  const Json* pubkey = find_key(value, "pubkey");
  // The public key is the only required field.
  if (!pubkey) return fail("missing field `pubkey`");
  if (!pubkey->is_string()) return fail("invalid type for `pubkey`: " + bridge::type_mismatch("a string", *pubkey));
  s.pubkey = pubkey->get<std::string>();
  // Each tuple pairs both spellings with the member it sets. The first flag of the wrong type
  // stops the reading.
  for (auto [camel, kebab, out] : {
           std::tuple{"dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol",
                      &s.dangerous_insecure_transport_protocol},
           std::tuple{"dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs", &s.dangerous_accept_invalid_certs},
           std::tuple{"dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames",
                      &s.dangerous_accept_invalid_hostnames},
           std::tuple{"requireSignedVersion", "require-signed-version", &s.require_signed_version},
           std::tuple{"allowDowngrades", "allow-downgrades", &s.allow_downgrades},
       }) {
    if (Status st = read_flag(value, camel, kebab, *out); !st) return fail(st.error());
  }
  if (const Json* windows = find_key(value, "windows"))
    if (Status st = check_windows_settings(*windows); !st) return fail(st.error());

  if (!s.dangerous_insecure_transport_protocol) {
    for (const auto& e : s.endpoints)
      if (e.scheme() != "https")
        return fail("The configured updater endpoint must use a secure protocol like `https`.");
  }
  return s;
}

}  // namespace tavro::services::updater
