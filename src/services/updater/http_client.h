#pragma once
// GET over libcurl for the updater: TLS checked against the system's authorities, a total
// time limit over every hop, an explicit or environment proxy, redirects followed by hand
// so that none leaves http(s) or drops from https to http.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "services/updater/curl_library.h"
#include "support/headers.h"
#include "support/result.h"
#include "support/url.h"

namespace tavro::services::updater {

inline constexpr int kMaxRedirects = 10;
// The most one read from the network brings.
inline constexpr long kReadBufferBytes = 256L * 1024;

struct HttpOptions {
  std::string user_agent;
  std::optional<std::chrono::milliseconds> timeout;  // the whole request, every hop and the body
  std::optional<support::Url> proxy;                 // every scheme; unset: the environment's
  bool accept_invalid_certs = false;      // any certificate, for any host
  bool accept_invalid_hostnames = false;  // a trusted certificate for another host
  bool allow_insecure_transport = false;  // may go from https to http
  std::optional<std::string> extra_ca_file;  // trusted instead of the system's authorities
  CurlLibrarySource library = curl_library;
};

// What the server answered before its body.
struct HttpHead {
  long status = 0;
  std::optional<uint64_t> content_length;
};

struct HttpFailure {
  // Builder: the client could not be made as asked (no library, a proxy it refuses), so
  // no other address would fare better.
  enum class Stage { Builder, NoResponse, Body };
  Stage stage;
  std::string message;
};

// Sees the final response's head once, before its body, then the body's bytes as they
// come. Returning false from any of them stops the transfer: quietly from on_head (the
// caller has what it needs), as a body failure from the others, with the text they set.
// The library hands one read from the network over in pieces of at most 16 KiB; on_read_end
// (if set) follows the last piece of each read, so the pieces since the one before are one
// chunk as the network delivered it. on_redirect_body (if set) is told how many bytes each
// read of a redirect's own body brought; they are not part of the answer.
struct HttpSink {
  std::function<bool(const HttpHead&)> on_head;
  std::function<bool(std::span<const uint8_t>, std::string& message)> on_chunk;
  std::function<void()> on_read_end;
  std::function<bool(size_t bytes, std::string& message)> on_redirect_body;
};

// A status outside 2xx is not a failure here; the sink decides. Returns the failure, if
// any: before the final head (no response) or while the body was read.
std::optional<HttpFailure> http_get(const support::Url& url, const support::Headers& headers,
                                    const HttpOptions& options, const HttpSink& sink);

// Checks a proxy the way the client would use it.
Status validate_proxy(const support::Url& proxy);

// A page's time limit in milliseconds; one beyond what the clock can hold is as good as none.
std::chrono::milliseconds timeout_from_millis(uint64_t ms);

// "404 Not Found", "599 <unknown status code>".
std::string status_text(long status);

// Content-Length as a plain unsigned decimal (an optional leading "+"); nullopt otherwise.
std::optional<uint64_t> parse_content_length(std::string_view value);

}  // namespace tavro::services::updater
