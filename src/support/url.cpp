/*
 * Reads every URL component as a slice of the one serialised href_, bounded by offsets the parser
 * fills in. The *_view methods compute these slices and their string-returning twins copy them.
 * origin builds its result from the views, parsing the path once more for blob URLs.
 */
#include "support/url.h"

namespace tavro::support {

std::string_view Url::username_view() const {
  if (!has_host_) return {};
  // scheme_end_ + 3 steps over the ":" and "//" after the scheme to where the username begins.
  return std::string_view(href_).substr(scheme_end_ + 3, username_end_ - (scheme_end_ + 3));
}

std::string_view Url::password_view() const {
  // A password exists only when a ":" follows the username before the host; host_start_ - 1 leaves
  // out the "@".
  if (!has_host_ || username_end_ >= host_start_ || href_[username_end_] != ':') return {};
  return std::string_view(href_).substr(username_end_ + 1, host_start_ - 1 - (username_end_ + 1));
}

std::string_view Url::hostname_view() const {
  return std::string_view(href_).substr(host_start_, host_end_ - host_start_);
}

std::string_view Url::port_view() const {
  if (!port_) return {};
  return std::string_view(href_).substr(host_end_ + 1, pathname_start_ - (host_end_ + 1));
}

std::string_view Url::pathname_view() const {
  // The path ends at the "?", else at the "#", else at the end of href_.
  uint32_t end = has_query() ? search_start_ : has_fragment() ? hash_start_ : uint32_t(href_.size());
  return std::string_view(href_).substr(pathname_start_, end - pathname_start_);
}

std::string_view Url::query_view() const {
  if (!has_query()) return {};
  uint32_t end = has_fragment() ? hash_start_ : uint32_t(href_.size());
  return std::string_view(href_).substr(search_start_ + 1, end - (search_start_ + 1));
}

std::string_view Url::fragment_view() const {
  if (!has_fragment()) return {};
  return std::string_view(href_).substr(hash_start_ + 1);
}

std::string Url::protocol() const { return href_.substr(0, scheme_end_ + 1); }
std::string Url::scheme() const { return href_.substr(0, scheme_end_); }
std::string Url::username() const { return std::string(username_view()); }
std::string Url::password() const { return std::string(password_view()); }
std::string Url::hostname() const { return std::string(hostname_view()); }
bool Url::has_host() const { return has_host_; }
std::string Url::port() const { return std::string(port_view()); }
std::optional<uint16_t> Url::port_number() const { return port_; }
std::string Url::pathname() const { return std::string(pathname_view()); }
bool Url::is_special() const { return special_; }
bool Url::has_opaque_path() const { return opaque_path_; }

std::string Url::host() const {
  if (!has_host_) return {};
  // When a port is set the host runs up to the path, so "example.com:8080" keeps its ":8080".
  uint32_t end = port_ ? pathname_start_ : host_end_;
  return href_.substr(host_start_, end - host_start_);
}

std::string Url::search() const {
  std::string_view q = query_view();
  return q.empty() ? std::string() : "?" + std::string(q);
}

std::string Url::hash() const {
  std::string_view f = fragment_view();
  return f.empty() ? std::string() : "#" + std::string(f);
}

std::string Url::origin() const {
  std::string_view scheme = scheme_view();
  if (scheme == "blob") {
    // A blob URL's origin is that of the http(s) URL its path holds.
    auto inner = Url::parse(pathname_view());
    if (inner && (inner->scheme_view() == "http" || inner->scheme_view() == "https"))
      return inner->origin();
    return "null";
  }
  if (!special_ || scheme == "file") return "null";
  std::string out(scheme);
  out += "://";
  out += hostname_view();
  if (port_) {
    out.push_back(':');
    out += port_view();
  }
  return out;
}

}  // namespace tavro::support
