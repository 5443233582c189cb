/*
 * Drives check_for_update against a plain-HTTP loopback server and inspects both the result and
 * what the server received. It covers the fields of a found PendingUpdate, the order in which
 * endpoints are tried and which failures move on to the next one, refusals before any request,
 * placeholder expansion, timeouts, the manifest size limit, redirect rules, credentials across
 * origins, proxies, and a client that cannot be built. CheckFixture owns one server, a log
 * capture, settings and build facts. Each test routes paths, adds endpoints through endpoints()
 * and calls the check. Loops clear settings.endpoints first, because endpoints() only appends.
 */
#include "services/updater/update_check.h"

#include <gtest/gtest.h>

#include "../../../support/log_capture.h"
#include "services/updater/update_download.h"
#include "loopback_server.h"

namespace tavro::services::updater {
namespace {

using testing::Answer;
using testing::LoopbackServer;
using Level = support::log::Level;

// The version has a leading v and the date a fraction and a non-zero offset. The artifact sits
// under linux-x86_64 alone, so an AppImage build must fall back to that key.
constexpr char kManifest[] =
    R"({"version":"v1.0.4","notes":"fixes","pub_date":"2026-12-01T08:00:00.250+03:00",)"
    R"("platforms":{"linux-x86_64":{"url":"https://d.example/a.AppImage","signature":"sig"}}})";

struct CheckFixture : ::testing::Test {
  LoopbackServer server;
  // Captures log output for the whole test; a test that needs records per case makes a LogCapture
  // of its own inside the loop.
  test::LogCapture log;
  UpdaterSettings settings;
  BuildFacts build{
      .current_version = *support::SemanticVersion::parse("1.0.3"),
      .bundle_kind = BundleKind::AppImage,
      .program_file = [] { return Result<std::string>(std::string("/opt/tavro/Tavro.AppImage")); },
      .user_agent = "tavro-updater/1.0.3",
  };

  void endpoints(std::initializer_list<std::string> paths) {
    settings.dangerous_insecure_transport_protocol = true;  // the test server speaks plain HTTP
    // An entry starting with http is taken as a full URL, and anything else as a path on the
    // fixture's server. Entries are appended, never replacing earlier ones.
    for (const auto& p : paths) settings.endpoints.push_back(*support::Url::parse(p.rfind("http", 0) == 0 ? p : server.url(p)));
  }
  Answer json(int status, std::string body) {
    return Answer{.status = status, .headers = {{"Content-Type", "application/json"}}, .body = std::move(body)};
  }
  // Keeps only records on the updater's log target, leaving out logs from other components.
  std::vector<test::LogRecord> errors() const {
    std::vector<test::LogRecord> out;
    for (auto& r : log.records())
      if (r.target == kUpdaterLogTarget) out.push_back(r);
    return out;
  }
};

// An address nothing listens on: a closed loopback port.
constexpr char kUnreachable[] = "http://127.0.0.1:9/latest.json";

TEST_F(CheckFixture, FoundUpdateCarriesEverythingTheDownloadNeeds) {
  server.route("/latest.json", json(200, kManifest));
  endpoints({"/latest.json"});
  // Two spellings of one header name: merging keeps a single entry holding the later value b.
  CheckArguments args{.headers = {{"X-Client", "a"}, {"x-client", "b"}}, .timeout_ms = 5000};
  auto found = check_for_update(args, settings, build);
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  const PendingUpdate& u = **found;
  EXPECT_EQ(u.current_version, "1.0.3");
  EXPECT_EQ(u.version, "1.0.4");
  EXPECT_EQ(u.download_url.href(), "https://d.example/a.AppImage");
  EXPECT_EQ(u.signature, "sig");
  EXPECT_EQ(u.target, "linux");
  EXPECT_EQ(u.program_file, "/opt/tavro/Tavro.AppImage");
  // Written back, the date keeps its offset and loses the trailing zero of its fraction.
  EXPECT_EQ(*format_rfc3339(*u.date), "2026-12-01T08:00:00.25+03:00");
  EXPECT_EQ(u.notes, "fixes");
  ASSERT_EQ(u.request.headers.entries().size(), 1u);  // merged, and without the Accept default
  EXPECT_EQ(u.request.headers.entries()[0].second, "b");
  EXPECT_EQ(u.request.timeout, std::chrono::milliseconds(5000));

  auto head = server.requests().at(0);
  // The request on the wire carries the Accept default, although the headers stored in the
  // PendingUpdate do not.
  EXPECT_NE(head.find("\r\nAccept: application/json\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nX-Client: b\r\n"), std::string::npos) << head;
  // No header with value a reached the wire, so merging happened before sending.
  EXPECT_EQ(head.find(": a\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nUser-Agent: tavro-updater/1.0.3\r\n"), std::string::npos) << head;
  EXPECT_TRUE(errors().empty());
}

TEST_F(CheckFixture, EndpointOrderStatusAndLastErrorRules) {
  server.route("/ok", json(200, kManifest));
  server.route("/same", json(200, R"({"version":"1.0.3","url":"https://d.example/a","signature":"s"})"));
  // No body and no Content-Length, as a 204 carries none.
  server.route("/none", Answer{.status = 204, .content_length = false});
  server.route("/missing", json(404, "{}"));
  server.route("/html", Answer{.body = "<html>"});
  server.route("/noversion", json(200, R"({"url":"https://d.example/a","signature":"s"})"));
  server.route("/nolinux",
               json(200, R"({"version":"1.0.3","platforms":{"darwin-x86_64":{"url":"https://d.example/a","signature":"s"}}})"));

  struct Case {
    std::initializer_list<std::string> endpoints;
    const char* outcome;  // "update", "null", or the error text; "transport" for the client's message
    std::vector<std::string> logged;
  };
  // Transport messages come from the HTTP client and vary, so logged ones are compared only by
  // this prefix.
  const std::string transport = "failed to check for updates: ";
  const std::string bad_status = "update endpoint did not respond with a successful status code";
  // A transport failure or a non-success status is logged, and the next endpoint is tried. A 204
  // ends the check with no update even when a later endpoint offers one. An unreadable manifest is
  // logged and skipped. A bad status does not replace an earlier transport or parse error, which
  // is then returned. Only when there is no such error does the generic fetch text appear. A body
  // that is not JSON, or a manifest with no usable platform key, ends the check at once without
  // logging.
  const Case cases[] = {
      {{"/ok"}, "update", {}},
      {{"/same"}, "null", {}},
      {{kUnreachable, "/none"}, "null", {transport}},
      {{"/none", "/ok"}, "null", {}},
      {{kUnreachable, "/missing"}, "transport", {transport, bad_status}},
      {{"/missing", "/missing"}, "Could not fetch a valid release JSON from the remote", {bad_status, bad_status}},
      {{"/missing", "/ok"}, "update", {bad_status}},
      {{"/noversion", "/missing"}, "missing field `version`",
       {"failed to deserialize update response: missing field `version`", bad_status}},
      {{"/noversion", "/ok"}, "update", {"failed to deserialize update response: missing field `version`"}},
      {{"/html", "/ok"}, "html", {}},
      {{"/nolinux"},
       "None of the fallback platforms `[\"linux-x86_64-appimage\", \"linux-x86_64\"]` were found in the response "
       "`platforms` object",
       {}},
  };
  for (const auto& c : cases) {
    settings.endpoints.clear();
    test::LogCapture log_of_case;
    endpoints(c.endpoints);
    auto found = check_for_update({}, settings, build);
    // Folds the three results (error, no update, update) into one string to compare with the
    // outcome column.
    std::string outcome = !found ? found.error() : (*found ? "update" : "null");
    // Names the row by its first endpoint in failure messages.
    std::string what = *c.endpoints.begin() + " ...";
    if (std::string(c.outcome) == "transport") {
      EXPECT_EQ(outcome.rfind("error sending request for url (http://127.0.0.1:9/latest.json): ", 0), 0u) << outcome;
    } else if (std::string(c.outcome) == "html") {
      EXPECT_EQ(outcome.rfind("error decoding response body: ", 0), 0u) << outcome;  // later endpoints not tried
    } else {
      EXPECT_EQ(outcome, c.outcome) << what;
    }
    std::vector<std::string> logged;
    for (auto& r : log_of_case.records()) {
      EXPECT_EQ(r.level, Level::Error);
      // Every record of a check is an error on the updater target, in the order the endpoints were
      // tried.
      EXPECT_EQ(r.target, kUpdaterLogTarget);
      logged.push_back(r.message.rfind(transport, 0) == 0 ? transport : r.message);
    }
    EXPECT_EQ(logged, c.logged) << what;
  }
}

TEST_F(CheckFixture, RefusalsBeforeAnyRequest) {
  struct Case {
    CheckArguments args;
    bool with_endpoint;
    const char* error;
  };
  // Header checks, the proxy URL and the presence of endpoints are all validated before any
  // endpoint is contacted, which the empty request log after the loop confirms.
  const Case cases[] = {
      {{.headers = {{"Bad Name", "v"}}}, true, "invalid HTTP header name"},
      {{.headers = {{"X", "a\rb"}}}, true, "failed to parse header value"},
      {{.proxy = "not a proxy"}, true, "invalid URL `not a proxy`"},
      {{}, false, "Updater does not have any endpoints set."},
  };
  for (const auto& c : cases) {
    settings.endpoints.clear();
    if (c.with_endpoint) endpoints({"/ok"});
    auto found = check_for_update(c.args, settings, build);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), c.error);
  }
  EXPECT_TRUE(server.requests().empty());

  endpoints({"/ok"});
  // A failing program_file lookup fails the check, and its error text is returned unchanged.
  build.program_file = [] { return Result<std::string>(fail("No such file or directory (os error 2)")); };
  auto found = check_for_update({}, settings, build);
  EXPECT_EQ(found ? "" : found.error(), "No such file or directory (os error 2)");
}

TEST_F(CheckFixture, TargetFillsPlaceholdersAndIsTheOnlyKeyLookedUp) {
  server.route("/updates/darwin-aarch64/x86_64/1.0.3", json(200,
      R"({"version":"1.0.4","platforms":{"darwin-aarch64":{"url":"https://d.example/mac","signature":"m"},
          "linux-x86_64":{"url":"https://d.example/linux","signature":"l"}}})"));
  // target comes from the argument and the other placeholders from the running build. The route
  // matches the expanded path, and the query is checked on the raw request line.
  endpoints({server.url("/updates/{{target}}/{{arch}}/{{current_version}}?bundle={{bundle_type}}")});
  // Given a target, only that key is looked up, so the darwin entry wins although a linux one is
  // present.
  auto found = check_for_update({.target = "darwin-aarch64"}, settings, build);
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->download_url.href(), "https://d.example/mac");
  EXPECT_EQ((*found)->target, "darwin-aarch64");
  // In a request line a space ends the target, so the query must be the last thing before the
  // protocol.
  EXPECT_NE(server.requests().at(0).find("?bundle=appimage "), std::string::npos) << server.requests().at(0);
}

TEST_F(CheckFixture, TimeoutIsOneLimitForTheWholeRequest) {
  // Reached before the answer: a transport failure, the next endpoint is tried.
  server.route("/slow", Answer{.body = kManifest, .delay_head = std::chrono::milliseconds(1500)});
  server.route("/ok", json(200, kManifest));
  endpoints({"/slow", "/ok"});
  // 300 ms is far below the 1500 ms head delay, so the first endpoint times out as a transport
  // failure, is logged once, and /ok then answers.
  auto found = check_for_update({.timeout_ms = 300}, settings, build);
  ASSERT_TRUE(found) << found.error();
  EXPECT_TRUE(*found);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0].message.rfind("failed to check for updates: ", 0), 0u);

  // Reached while the body is read: the check ends there.
  server.route("/slowbody", Answer{.body = kManifest, .delay_body = std::chrono::milliseconds(1500)});
  settings.endpoints.clear();
  endpoints({"/slowbody", "/ok"});
  found = check_for_update({.timeout_ms = 300}, settings, build);
  ASSERT_FALSE(found);
  // Once headers arrive the endpoint has answered. A timeout while the body is read is not retried
  // on /ok and surfaces as the body read error.
  EXPECT_EQ(found.error().rfind("error reading response body: ", 0), 0u) << found.error();
}

TEST_F(CheckFixture, TimeoutBeyondTheClocksRangeIsNoLimit) {
  server.route("/ok", json(200, kManifest));
  endpoints({"/ok"});
  // Each value must act as no limit rather than wrapping into a short or negative one. The values
  // are UINT64_MAX, just below it, INT64_MAX and just past it, and INT64_MAX scaled down by 1000
  // and 1000000, which sit at the edge of what fits once converted to finer clock units.
  for (uint64_t ms : {UINT64_MAX, UINT64_MAX - 1, uint64_t(INT64_MAX), uint64_t(INT64_MAX) + 1,
                      uint64_t(INT64_MAX) / 1000, uint64_t(INT64_MAX) / 1000000}) {
    auto found = check_for_update({.timeout_ms = ms}, settings, build);
    EXPECT_TRUE(found && *found) << ms << ": " << (found ? "no update" : found.error());
  }
}

TEST_F(CheckFixture, EveryBodyByteCountsAgainstTheManifestLimit) {
  const std::string small = R"({"version":"1.0.4","url":"https://d.example/a","signature":")";
  // The filler alone already equals the limit, so big exceeds it on its own.
  std::string big = small + std::string(kMaxManifestBytes, 'x') + "\"}";
  // Each below the limit alone: a redirect's body and the manifest it leads to.
  std::string half = small + std::string(kMaxManifestBytes / 2 + 16, 'x') + "\"}";
  server.route("/big", json(200, big));
  server.route("/half", json(200, half));
  server.route("/heavy-hop", Answer{.status = 302, .headers = {{"Location", "/half"}},
                                    .body = std::string(kMaxManifestBytes / 2, 'r')});
  // Without Content-Length the client must count bytes as they arrive; this body alone exceeds the
  // limit.
  server.route("/endless-hop", Answer{.status = 302, .headers = {{"Location", "/half"}},
                                      .body = std::string(kMaxManifestBytes + 1, 'r'), .content_length = false});
  for (const char* path : {"/big", "/heavy-hop", "/endless-hop"}) {
    settings.endpoints.clear();
    endpoints({path, "/half"});
    auto found = check_for_update({}, settings, build);
    ASSERT_FALSE(found) << path;
    // The size refusal ends the check instead of trying /half, which on its own succeeds, as
    // checked below.
    EXPECT_EQ(found.error(), "the update manifest is larger than 16 MiB") << path;
  }
  settings.endpoints.clear();
  endpoints({"/half"});
  auto found = check_for_update({}, settings, build);
  EXPECT_TRUE(found && *found) << (found ? "no update" : found.error());
}

TEST_F(CheckFixture, RedirectsStayOnWebSchemesAndNeverLeaveHttps) {
  server.route("/hop", Answer{.status = 302, .headers = {{"Location", "/ok"}}});
  server.route("/ok", json(200, kManifest));
  server.route("/to-ftp", Answer{.status = 302, .headers = {{"Location", "ftp://127.0.0.1/latest.json"}}});
  // /loop0 through /loop10 each redirect to the next, and /loop11 answers: eleven redirects from
  // /loop0, ten from /loop1.
  for (int i = 0; i < 11; ++i)
    server.route("/loop" + std::to_string(i), Answer{.status = 301, .headers = {{"Location", "/loop" + std::to_string(i + 1)}}});
  server.route("/loop11", json(200, kManifest));

  endpoints({"/hop"});
  auto found = check_for_update({}, settings, build);
  ASSERT_TRUE(found) << found.error();
  EXPECT_TRUE(*found);

  for (const char* path : {"/to-ftp", "/loop0"}) {
    settings.endpoints.clear();
    endpoints({path});
    found = check_for_update({}, settings, build);
    ASSERT_FALSE(found) << path;
    // Both a non-web scheme and a chain past the limit fail as redirect errors, not as transport
    // failures that move on.
    EXPECT_EQ(found.error().rfind("error following redirect for url (", 0), 0u) << found.error();
  }
  // Ten hops are followed.
  settings.endpoints.clear();
  endpoints({"/loop1"});
  found = check_for_update({}, settings, build);
  EXPECT_TRUE(found) << found.error();
}

TEST_F(CheckFixture, CredentialsFollowARedirectOnlyWithinTheOrigin) {
  // Another port is another origin: the page's credentials must not reach it.
  LoopbackServer elsewhere;
  elsewhere.route("/latest.json", json(200, kManifest));
  server.route("/away", Answer{.status = 302, .headers = {{"Location", elsewhere.url("/latest.json")}}});
  server.route("/hop", Answer{.status = 307, .headers = {{"Location", "/ok"}}});
  server.route("/ok", json(200, kManifest));
  // Authorization, Proxy-Authorization, Cookie and Cookie2 carry credentials; X-Client is an
  // ordinary header that must survive both redirects.
  CheckArguments args{.headers = {{"Authorization", "Bearer secret"},
                                  {"Proxy-Authorization", "Basic proxysecret"},
                                  {"Cookie", "s=1"},
                                  {"Cookie2", "$Version=1"},
                                  {"X-Client", "kept"}}};

  for (const char* path : {"/away", "/hop"}) {
    settings.endpoints.clear();
    endpoints({path});
    auto found = check_for_update(args, settings, build);
    ASSERT_TRUE(found && *found) << path;
  }
  // The only request elsewhere receives came through the /away redirect.
  auto foreign = elsewhere.requests().at(0);
  for (const char* value : {"secret", "s=1", "$Version"}) EXPECT_EQ(foreign.find(value), std::string::npos) << foreign;
  EXPECT_NE(foreign.find("\r\nX-Client: kept\r\n"), std::string::npos) << foreign;
  // The last request to server is /ok after the same-origin 307, which must keep every credential
  // header.
  auto same = server.requests().back();
  for (const char* line : {"\r\nAuthorization: Bearer secret\r\n", "\r\nProxy-Authorization: Basic proxysecret\r\n",
                           "\r\nCookie: s=1\r\n", "\r\nCookie2: $Version=1\r\n"})
    EXPECT_NE(same.find(line), std::string::npos) << same;
}

TEST_F(CheckFixture, ProxyCarriesEveryRequestAndAnUnknownProxySchemeIsRefused) {
  // As a proxy the test server sees the absolute address; the host itself is never resolved.
  server.route("http://updates.invalid/latest.json", json(200, kManifest));
  endpoints({"http://updates.invalid/latest.json"});
  // The fixture's own server acts as the proxy; url("") is its base address without a path.
  auto found = check_for_update({.proxy = server.url("")}, settings, build);
  ASSERT_TRUE(found) << found.error();
  EXPECT_TRUE(*found);
  // The stored proxy URL is normalised with a trailing slash, matching server.url("/").
  ASSERT_EQ((*found)->request.proxy->href(), server.url("/"));
}

// A client that cannot be built ends the check at the first endpoint: no other would fare
// better, so none is asked and no transport failure is logged.
TEST_F(CheckFixture, ClientThatCannotBeBuiltEndsTheCheck) {
  // Loading this name fails, as the next assertion requires. The result is static, so the lambda
  // below can return a reference to it without capturing anything.
  static const Result<const CurlLibrary*> absent = load_curl_library("libtavro-absent-curl.so.4");
  ASSERT_FALSE(absent);
  server.route("/latest.json", json(200, kManifest));
  endpoints({"/latest.json", "/latest.json"});
  struct Case {
    const char* what;
    CheckArguments args;
    CurlLibrarySource library;
    std::string error_prefix;
  } cases[] = {
      {"refused proxy", {.proxy = "ftp://127.0.0.1:21"}, curl_library, "builder error: unknown proxy scheme `ftp`"},
      {"unloadable library", {}, []() -> const Result<const CurlLibrary*>& { return absent; },
       "builder error: failed to load libtavro-absent-curl.so.4: "},
  };
  for (const auto& c : cases) {
    test::LogCapture log_of_check;
    build.http_library = c.library;
    auto found = check_for_update(c.args, settings, build);
    ASSERT_FALSE(found) << c.what;
    EXPECT_EQ(found.error().rfind(c.error_prefix, 0), 0u) << c.what << ": " << found.error();
    // The streamed at(0) is evaluated only when the expectation fails, which is exactly when a
    // record exists.
    EXPECT_TRUE(log_of_check.records().empty()) << c.what << ": " << log_of_check.records().at(0).message;
    EXPECT_TRUE(server.requests().empty()) << c.what;
  }
  // The same build reaches the endpoint once the library loads.
  build.http_library = curl_library;
  // With the library restored, the same settings and endpoints succeed, so the failures came from
  // building the client alone.
  auto found = check_for_update({}, settings, build);
  ASSERT_TRUE(found) << found.error();
  EXPECT_TRUE(*found);
}

}  // namespace
}  // namespace tavro::services::updater
