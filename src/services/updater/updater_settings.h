#pragma once
// The updater's settings as the build configures them, read once at set-up.
#include <string>
#include <vector>

#include "support/json.h"
#include "support/result.h"
#include "support/url.h"

namespace tavro::services::updater {

struct UpdaterSettings {
  std::vector<support::Url> endpoints;
  std::string pubkey;  // Base64 of a minisign public-key file
  bool dangerous_insecure_transport_protocol = false;
  bool dangerous_accept_invalid_certs = false;
  bool dangerous_accept_invalid_hostnames = false;
  bool require_signed_version = false;
  bool allow_downgrades = false;
};

// Each key in its camel-case or kebab-case form; unknown keys are ignored. Refuses a
// missing key, a value of the wrong type and an endpoint that is not https (unless
// insecure transport is allowed).
Result<UpdaterSettings> read_updater_settings(const Json& value);

// "invalid URL: {text}" and the like, for a text the URL parser refuses.
std::string url_parse_error(std::string_view text);

}  // namespace tavro::services::updater
