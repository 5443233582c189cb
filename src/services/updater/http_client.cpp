#include "services/updater/http_client.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>

#include "services/updater/curl_library.h"

namespace tavro::services::updater {

namespace {

struct CurlDeleter {
  const CurlLibrary* api;
  void operator()(CURL* c) const { api->easy_cleanup(c); }
};
struct SlistDeleter {
  const CurlLibrary* api;
  void operator()(curl_slist* l) const { api->slist_free_all(l); }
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

// One hop's transfer state, shared with the callbacks. No exception may cross the library's
// C frames: the callbacks catch them here and the transfer rethrows them once it returns.
struct Transfer {
  const HttpSink* sink = nullptr;
  HttpHead head;
  bool has_location = false;
  bool head_seen = false;     // the final head went to the sink
  bool stopped = false;       // the sink's on_head said enough
  bool chunk_failed = false;  // the sink said stop while the body came
  bool out_of_memory = false;
  std::exception_ptr thrown;
  std::string chunk_message;
  const char* read_end = nullptr;  // just past the last piece of the read being delivered

  bool redirecting() const { return is_redirect(head.status) && has_location; }

  // At the end of a response's head: the final one goes to the sink. False: stop.
  bool deliver_head() {
    if (head.status < 200 || redirecting() || head_seen) return true;
    head_seen = true;
    if (!sink->on_head(head)) stopped = true;
    return !stopped;
  }

  // The read whose pieces went to the sink is complete.
  void end_read() {
    if (!read_end) return;
    read_end = nullptr;
    if (sink->on_read_end) sink->on_read_end();
  }

  // Runs a callback's work; false when it threw.
  template <class F>
  bool guarded(F&& work) {
    try {
      work();
      return true;
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
    } catch (...) {
      thrown = std::current_exception();
    }
    return false;
  }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  bool go_on = true;
  bool ok = t->guarded([&] {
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
      go_on = t->deliver_head();
    } else if (ieq_prefix(line, "content-length")) {
      t->head.content_length = parse_content_length(trim(line.substr(15)));
    } else if (ieq_prefix(line, "location")) {
      t->has_location = true;
    }
  });
  return ok && go_on ? size * count : 0;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  bool go_on = true;
  bool ok = t->guarded([&] {
    if (!t->head_seen) {  // a redirect's own body is not the answer, but it was read
      if (t->sink->on_redirect_body) go_on = t->sink->on_redirect_body(n, t->chunk_message);
      return;
    }
    // The library hands each read over from the start of its buffer, piece after piece: a
    // piece that does not continue the last one begins the next read.
    if (data != t->read_end) t->end_read();
    go_on = t->sink->on_chunk(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data), n), t->chunk_message);
    t->read_end = data + n;
  });
  if (ok && go_on) return n;
  if (ok) t->chunk_failed = true;
  return CURL_WRITEFUNC_ERROR;
}

// Called by the library between its turns of reading from the connection, so a read's
// Progress does not wait for the next one.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return t->guarded([&] { t->end_read(); }) ? 0 : 1;
}

bool web_scheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

bool is_credential_header(const std::string& name) {
  for (std::string_view credential : {"Authorization", "Proxy-Authorization", "Cookie", "Cookie2"})
    if (support::Headers::iequals(name, credential)) return true;
  return false;
}

std::string transport_error(const CurlLibrary& api, const support::Url& url, CURLcode code, const char* detail) {
  std::string text = detail && *detail ? detail : api.easy_strerror(code);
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
  const auto& library = options.library();
  if (!library) return HttpFailure{Stage::Builder, "builder error: " + library.error()};
  const CurlLibrary& api = **library;
  if (options.proxy)
    if (Status s = validate_proxy(*options.proxy); !s) return HttpFailure{Stage::Builder, s.error()};

  CurlHandle curl(api.easy_init(), CurlDeleter{&api});
  if (!curl) return HttpFailure{Stage::Builder, "builder error: the HTTP client could not be created"};
  Slist list(nullptr, SlistDeleter{&api});
  // Credentials are the origin's: once a redirect leaves it, they stay behind.
  auto fill_list = [&](bool with_credentials) {
    list.reset();
    for (const auto& [name, value] : headers.entries()) {
      if (!with_credentials && is_credential_header(name)) continue;
      // "Name;" is how the library sends a header with an empty value.
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      curl_slist* grown = api.slist_append(list.get(), line.c_str());
      if (!grown) return false;
      (void)list.release();
      list.reset(grown);
    }
    return true;
  };
  if (!fill_list(true)) return HttpFailure{Stage::Builder, "builder error: out of memory"};
  bool left_origin = false;
  char error_buffer[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  api.easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  api.easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
  api.easy_setopt(c, CURLOPT_HTTPGET, 1L);
  api.easy_setopt(c, CURLOPT_BUFFERSIZE, kReadBufferBytes);
  api.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, options.accept_invalid_certs ? 0L : 1L);
  // Any certificate means any: the library would still check the name of an unverified one.
  bool check_name = !options.accept_invalid_certs && !options.accept_invalid_hostnames;
  api.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, check_name ? 2L : 0L);
  if (options.extra_ca_file) api.easy_setopt(c, CURLOPT_CAINFO, options.extra_ca_file->c_str());
  if (options.proxy) {
    api.easy_setopt(c, CURLOPT_PROXY, options.proxy->href().c_str());
    api.easy_setopt(c, CURLOPT_NOPROXY, "");  // every host, whatever the environment says
  }
  api.easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's answer is not the server's
  api.easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  api.easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  if (sink.on_read_end) {
    api.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    api.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  }

  std::optional<Clock::time_point> deadline;
  if (options.timeout) {
    Clock::time_point now = Clock::now();
    // A limit past the clock's end is no limit; adding it would wrap into the past.
    if (*options.timeout < std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now))
      deadline = now + *options.timeout;
  }

  support::Url url = start;
  for (int hop = 0;; ++hop) {
    if (!web_scheme(url.scheme()))
      return HttpFailure{Stage::NoResponse, "error sending request for url (" + url.href() + "): URL scheme is not allowed"};
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) return HttpFailure{Stage::NoResponse, transport_error(api, url, CURLE_OPERATION_TIMEDOUT, nullptr)};
      api.easy_setopt(c, CURLOPT_TIMEOUT_MS, long(left));
    }
    Transfer t;
    t.sink = &sink;
    api.easy_setopt(c, CURLOPT_HEADERDATA, &t);
    api.easy_setopt(c, CURLOPT_WRITEDATA, &t);
    api.easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    api.easy_setopt(c, CURLOPT_URL, url.href().c_str());
    error_buffer[0] = 0;
    CURLcode code = api.easy_perform(c);
    if (t.thrown) std::rethrow_exception(t.thrown);
    // What came with the transfer's last read, or before it failed.
    if (!t.guarded([&] { t.end_read(); }) && t.thrown) std::rethrow_exception(t.thrown);

    if (t.stopped) return std::nullopt;
    if (t.chunk_failed) return HttpFailure{Stage::Body, t.chunk_message};
    if (t.out_of_memory) {
      code = CURLE_OUT_OF_MEMORY;
      error_buffer[0] = 0;  // the library's own account is of the callback it saw refuse
    }
    if (code != CURLE_OK) {
      std::string text = transport_error(api, url, code, error_buffer);
      if (t.head_seen) return HttpFailure{Stage::Body, "error reading response body: " + text};
      return HttpFailure{Stage::NoResponse, text};
    }
    if (!t.redirecting()) return std::nullopt;
    char* target = nullptr;
    api.easy_getinfo(c, CURLINFO_REDIRECT_URL, &target);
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
      if (!fill_list(false)) return HttpFailure{Stage::Builder, "builder error: out of memory"};
      api.easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
    }
    url = std::move(*next);
  }
}

std::chrono::milliseconds timeout_from_millis(uint64_t ms) {
  using Ms = std::chrono::milliseconds;
  return ms > uint64_t(Ms::max().count()) ? Ms::max() : Ms(int64_t(ms));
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
