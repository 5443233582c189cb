#pragma once
// A parsed URL, following the WHATWG URL Standard's basic URL parser.
// Accessors return the serialised components as the standard's API getters do
// (`search` and `hash` include their leading "?" / "#" when non-empty).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::support {

class Url {
 public:
  // Absolute parse, or relative to `base`. nullopt = failure.
  static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

  const std::string& href() const { return href_; }  // full serialisation
  std::string protocol() const;  // scheme + ":"
  std::string scheme() const;    // without ":"
  std::string username() const;
  std::string password() const;
  std::string host() const;       // serialised host, with ":port" when a port is set
  std::string hostname() const;   // serialised host ("" when none; IPv6 in brackets)
  bool has_host() const;          // host is non-null (may be the empty host)
  std::string port() const;       // "" when none or default
  std::optional<uint16_t> port_number() const;
  std::string pathname() const;
  std::string search() const;
  std::string hash() const;
  std::string origin() const;     // ASCII serialisation of the origin ("null" when opaque)
  bool is_special() const;
  bool has_opaque_path() const;

  // Component spans in href_ are the implementer's; the public face is the above.
  struct Parts;

 private:
  std::string href_;
  uint32_t scheme_end_ = 0, username_end_ = 0, host_start_ = 0, host_end_ = 0;
  uint32_t pathname_start_ = 0, search_start_ = 0, hash_start_ = 0;
  std::optional<uint16_t> port_;
  bool has_host_ = false, opaque_path_ = false;
  friend struct UrlParser;
};

// Domain to ASCII (UTS 46, as the URL Standard uses it). nullopt = failure.
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

}  // namespace tavro::support
