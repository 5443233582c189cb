#pragma once
// Host parsing and serialisation for URLs: domains (through IDNA), IPv4 in all its
// number forms, IPv6 with compression, and opaque hosts of non-special schemes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::support {

// Parses `input` as a host and writes its serialisation to `out` (replacing it).
// `is_opaque` is true for non-special schemes. false = failure.
bool parse_host(std::string_view input, bool is_opaque, std::string& out);

// Domain to ASCII into `out`; false = failure. The non-strict form also refuses an
// empty result and forbidden domain code points.
bool domain_to_ascii_into(std::string_view domain, bool be_strict, std::string& out);

bool ends_in_number(std::string_view domain);
// nullopt = failure.
std::optional<uint32_t> parse_ipv4(std::string_view input);
bool parse_ipv6(std::string_view input, uint16_t (&address)[8]);
void serialize_ipv4(uint32_t address, std::string& out);
void serialize_ipv6(const uint16_t (&address)[8], std::string& out);

bool is_forbidden_host_code_point(unsigned char c);
bool is_forbidden_domain_code_point(unsigned char c);

}  // namespace tavro::support
