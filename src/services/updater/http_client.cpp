#include "services/updater/http_client.h"

#include <algorithm>
#include <memory>

#include "services/updater/curl_library.h"

namespace tavro::services::updater {

namespace {

// Only made once the library has loaded.
const CurlLibrary& api() { return **curl_library(); }

struct CurlDeleter {
  void operator()(CURL* c) const { api().easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { api().slist_free_all(l); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

bool ieq_prefix(std::string_view line, std::string_view name) {
  return line.size() > name.size() && line[name.size()] == ':' &&
         support::Headers::iequals(line.substr(0, name.size()), name);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One hop's transfer state, shared with the callbacks.
struct Transfer {
  const HttpSink* sink = nullptr;
  HttpHead head;
  bool has_location = false;
  bool head_seen = false;     // the final head went to the sink
  bool stopped = false;       // the sink's on_head said enough
  bool chunk_failed = false;  // the sink's on_chunk said stop
  std::string chunk_message;

  bool redirecting() const { return is_redirect(head.status) && has_location; }

  // At the end of a response's head: the final one goes to the sink. False: stop.
  bool deliver_head() {
    if (head.status < 200 || redirecting() || head_seen) return true;
    head_seen = true;
    if (!sink->on_head(head)) stopped = true;
    return !stopped;
  }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.substr(0, 5) == "HTTP/") {  // a new response (interim, redirect or final)
    t->head.content_length.reset();
    t->has_location = false;
    long status = 0;
    auto space = line.find(' ');
    if (space != std::string_view::npos)
      for (size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
        status = status * 10 + (line[i] - '0');
    t->head.status = status;
  } else if (line == "\r\n" || line == "\n") {
    if (!t->deliver_head()) return 0;
  } else if (ieq_prefix(line, "content-length")) {
    t->head.content_length = parse_content_length(trim(line.substr(15)));
  } else if (ieq_prefix(line, "location")) {
    t->has_location = true;
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (!t->head_seen) return n;  // a redirect's own body is not the answer
  if (!t->sink->on_chunk(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data), n), t->chunk_message)) {
    t->chunk_failed = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

// Called by the library after each turn of reading from the connection.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->head_seen && t->sink->on_arrival) t->sink->on_arrival();
  return 0;
}

bool web_scheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

bool is_credential_header(const std::string& name) {
  return support::Headers::iequals(name, "Authorization") || support::Headers::iequals(name, "Cookie");
}

std::string transport_error(const support::Url& url, CURLcode code, const char* detail) {
  std::string text = detail && *detail ? detail : api().easy_strerror(code);
  return "error sending request for url (" + url.href() + "): " + text;
}

}  // namespace

std::optional<uint64_t> parse_content_length(std::string_view value) {
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t digit = uint64_t(c - '0');
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

Status validate_proxy(const support::Url& proxy) {
  static constexpr std::string_view kSchemes[] = {"http", "https", "socks4", "socks4a", "socks5", "socks5h"};
  std::string scheme = proxy.scheme();
  if (std::find(std::begin(kSchemes), std::end(kSchemes), scheme) == std::end(kSchemes))
    return fail("builder error: unknown proxy scheme `" + scheme + "`");
  if (proxy.hostname().empty()) return fail("builder error: proxy URL has no host");
  return {};
}

std::optional<HttpFailure> http_get(const support::Url& start, const support::Headers& headers,
                                    const HttpOptions& options, const HttpSink& sink) {
  using Stage = HttpFailure::Stage;
  using Clock = std::chrono::steady_clock;
  if (const auto& library = curl_library(); !library)
    return HttpFailure{Stage::NoResponse, "builder error: " + library.error()};
  if (options.proxy)
    if (Status s = validate_proxy(*options.proxy); !s) return HttpFailure{Stage::NoResponse, s.error()};

  CurlHandle curl(api().easy_init());
  if (!curl) return HttpFailure{Stage::NoResponse, "builder error: the HTTP client could not be created"};
  Slist list;
  // Credentials are the origin's: once a redirect leaves it, they stay behind.
  auto fill_list = [&](bool with_credentials) {
    list.reset();
    for (const auto& [name, value] : headers.entries()) {
      if (!with_credentials && is_credential_header(name)) continue;
      // "Name;" is how the library sends a header with an empty value.
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      curl_slist* grown = api().slist_append(list.get(), line.c_str());
      if (!grown) return false;
      (void)list.release();
      list.reset(grown);
    }
    return true;
  };
  if (!fill_list(true)) return HttpFailure{Stage::NoResponse, "builder error: out of memory"};
  bool left_origin = false;
  char error_buffer[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  api().easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  api().easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  api().easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  api().easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  api().easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  api().easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
  api().easy_setopt(c, CURLOPT_HTTPGET, 1L);
  api().easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024);
  api().easy_setopt(c, CURLOPT_SSL_VERIFYPEER, options.accept_invalid_certs ? 0L : 1L);
  // Any certificate means any: the library would still check the name of an unverified one.
  bool check_name = !options.accept_invalid_certs && !options.accept_invalid_hostnames;
  api().easy_setopt(c, CURLOPT_SSL_VERIFYHOST, check_name ? 2L : 0L);
  if (options.extra_ca_file) api().easy_setopt(c, CURLOPT_CAINFO, options.extra_ca_file->c_str());
  if (options.proxy) {
    api().easy_setopt(c, CURLOPT_PROXY, options.proxy->href().c_str());
    api().easy_setopt(c, CURLOPT_NOPROXY, "");  // every host, whatever the environment says
  }
  api().easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's answer is not the server's
  api().easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  api().easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  if (sink.on_arrival) {
    api().easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    api().easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  }

  std::optional<Clock::time_point> deadline;
  if (options.timeout) deadline = Clock::now() + *options.timeout;

  support::Url url = start;
  for (int hop = 0;; ++hop) {
    if (!web_scheme(url.scheme()))
      return HttpFailure{Stage::NoResponse, "error sending request for url (" + url.href() + "): URL scheme is not allowed"};
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) return HttpFailure{Stage::NoResponse, transport_error(url, CURLE_OPERATION_TIMEDOUT, nullptr)};
      api().easy_setopt(c, CURLOPT_TIMEOUT_MS, long(left));
    }
    Transfer t;
    t.sink = &sink;
    api().easy_setopt(c, CURLOPT_HEADERDATA, &t);
    api().easy_setopt(c, CURLOPT_WRITEDATA, &t);
    api().easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    api().easy_setopt(c, CURLOPT_URL, url.href().c_str());
    error_buffer[0] = 0;
    CURLcode code = api().easy_perform(c);

    if (t.stopped) return std::nullopt;
    if (t.chunk_failed) return HttpFailure{Stage::Body, t.chunk_message};
    if (code != CURLE_OK) {
      std::string text = transport_error(url, code, error_buffer);
      if (t.head_seen) return HttpFailure{Stage::Body, "error reading response body: " + text};
      return HttpFailure{Stage::NoResponse, text};
    }
    if (!t.redirecting()) return std::nullopt;
    char* target = nullptr;
    api().easy_getinfo(c, CURLINFO_REDIRECT_URL, &target);
    auto next = target ? support::Url::parse(target) : std::nullopt;
    if (!next)
      return HttpFailure{Stage::NoResponse, "error following redirect for url (" + url.href() + "): bad location"};
    if (hop + 1 > kMaxRedirects)
      return HttpFailure{Stage::NoResponse, "error following redirect for url (" + url.href() + "): too many redirects"};
    if (!web_scheme(next->scheme()) ||
        (url.scheme() == "https" && next->scheme() == "http" && !options.allow_insecure_transport))
      return HttpFailure{Stage::NoResponse, "error following redirect for url (" + url.href() + "): redirect to `" +
                                                next->href() + "` refused: it leaves https"};
    if (!left_origin && next->origin() != url.origin()) {
      left_origin = true;
      if (!fill_list(false)) return HttpFailure{Stage::NoResponse, "builder error: out of memory"};
      api().easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
    }
    url = std::move(*next);
  }
}

std::string status_text(long status) {
  static constexpr std::pair<long, std::string_view> kReasons[] = {
      {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
      {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non Authoritative Information"},
      {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
      {208, "Already Reported"}, {226, "IM Used"}, {300, "Multiple Choices"}, {301, "Moved Permanently"},
      {302, "Found"}, {303, "See Other"}, {304, "Not Modified"}, {305, "Use Proxy"},
      {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"},
      {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"},
      {406, "Not Acceptable"}, {407, "Proxy Authentication Required"}, {408, "Request Timeout"},
      {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
      {413, "Payload Too Large"}, {414, "URI Too Long"}, {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"}, {417, "Expectation Failed"}, {418, "I'm a teapot"},
      {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"},
      {426, "Upgrade Required"}, {428, "Precondition Required"}, {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
      {510, "Not Extended"}, {511, "Network Authentication Required"},
  };
  std::string code = std::to_string(status);
  for (const auto& [s, reason] : kReasons)
    if (s == status) return code + " " + std::string(reason);
  return code + " <unknown status code>";
}

}  // namespace tavro::services::updater
