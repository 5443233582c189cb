#pragma once
// Canonical forms of the pieces of URL pattern components, as the URL parser would
// write them into a URL.
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tavro::support {

Result<std::string> canonicalize_protocol(std::string_view value);
Result<std::string> canonicalize_username(std::string_view value);
Result<std::string> canonicalize_password(std::string_view value);
// Without a protocol the host is read as that of a special URL (a domain name).
Result<std::string> canonicalize_hostname(std::string_view value);
Result<std::string> canonicalize_hostname_for(std::string_view value, std::string_view protocol);
Result<std::string> canonicalize_ipv6_hostname(std::string_view value);
Result<std::string> canonicalize_port(std::string_view value);
Result<std::string> canonicalize_port_for(std::string_view value, std::string_view protocol);
Result<std::string> canonicalize_pathname(std::string_view value);
Result<std::string> canonicalize_opaque_pathname(std::string_view value);
Result<std::string> canonicalize_search(std::string_view value);
Result<std::string> canonicalize_hash(std::string_view value);

}  // namespace tavro::support
