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

  // Views into href() without copying. `query` and `fragment` exclude "?" / "#";
  // has_query()/has_fragment() tell a null component from an empty one.
  std::string_view scheme_view() const { return std::string_view(href_).substr(0, scheme_end_); }
  std::string_view username_view() const;
  std::string_view password_view() const;
  std::string_view hostname_view() const;
  std::string_view port_view() const;
  std::string_view pathname_view() const;
  std::string_view query_view() const;
  std::string_view fragment_view() const;
  bool has_query() const { return search_start_ != kNone; }
  bool has_fragment() const { return hash_start_ != kNone; }

  // Component spans in href_ are the implementer's; the public face is the above.
  struct Parts;

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  // href_ = scheme ":" ["//" [username [":" password] "@"] hostname [":" port]] ["/."]
  //         pathname ["?" query] ["#" fragment]; each start points past its delimiter's
  // position except search_start_ and hash_start_, which point at "?" and "#".
  std::string href_;
  uint32_t scheme_end_ = 0, username_end_ = 0, host_start_ = 0, host_end_ = 0;
  uint32_t pathname_start_ = 0, search_start_ = kNone, hash_start_ = kNone;
  std::optional<uint16_t> port_;
  bool has_host_ = false, opaque_path_ = false, special_ = false;
  friend struct UrlParser;
};

// Domain to ASCII (UTS 46, as the URL Standard uses it). nullopt = failure.
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

}  // namespace tavro::support
