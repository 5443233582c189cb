// The updater's certificate switches and proxy choice, against real TLS and a real proxy on
// the loopback address: a check, then the download that reuses the check's settings.
#include <stdlib.h>

#include <gtest/gtest.h>

#include "loopback_server.h"
#include "recording_proxy.h"
#include "scoped_variables.h"
#include "services/updater/update_check.h"
#include "services/updater/update_download.h"
#include "test_certificates.h"

namespace tavro::services::updater {
namespace {

using testing::Answer;
using testing::LoopbackServer;
using testing::RecordingProxy;
using testing::SslContext;
using testing::TestCertificates;

// Lowercase and uppercase spellings of each proxy variable. ProxyEnvironment clears all of them,
// so a proxy set in the shell that runs the tests cannot carry or divert any request here.
constexpr const char* kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                           "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

// Sets the proxy variables a test names, clears the others, restores all at the end.
struct ProxyEnvironment : testing::ScopedVariables {
  // kProxyVariables has static storage, so the span that the base keeps stays valid for the
  // object's whole life.
  ProxyEnvironment(std::initializer_list<std::pair<std::string, std::string>> values)
      : ScopedVariables(kProxyVariables, values) {}
};

const std::string kArtifact = "the artifact";

// Serves a manifest whose artifact lives on the same server.
void serve_update(LoopbackServer& server) {
  // The artifact URL comes from the server's own url(), so it carries the same scheme and port,
  // and the download goes back to this server.
  std::string manifest = R"({"version":"1.0.4","url":")" + server.url("/artifact") + R"(","signature":"s"})";
  server.route("/latest.json", Answer{.body = manifest});
  server.route("/artifact", Answer{.body = kArtifact});
}

struct TransportFixture : ::testing::Test {
  // get() builds the certificates once per run on first use; the reference stays valid because
  // that object is a function-local static.
  const TestCertificates& certs = TestCertificates::get();
  UpdaterSettings settings;
  BuildFacts build{
      .current_version = *support::SemanticVersion::parse("1.0.3"),
      .bundle_kind = BundleKind::AppImage,
      .program_file = [] { return Result<std::string>(std::string("/opt/tavro/Tavro.AppImage")); },
      .user_agent = "tavro-updater/1.0.3",
      .extra_ca_file = certs.trusted_ca,
  };

  // A check against `server`, then the download of what it found. The download's text on
  // failure, or the downloaded bytes.
  Result<std::string> check_and_download(LoopbackServer& server, CheckArguments args = {}) {
    settings.endpoints = {*support::Url::parse(server.url("/latest.json"))};
    // Plain http is allowed only when the server itself speaks it. A TLS server gets the
    // https-only setting.
    settings.dangerous_insecure_transport_protocol = server.url("").starts_with("http:");
    auto found = check_for_update(args, settings, build);
    if (!found) return fail(found.error());
    if (!*found) return fail("no update");
    // Only the PendingUpdate and build reach the download, not settings, so any transport choice
    // the download makes must come from what the check put into that update. The progress callback
    // ignores its argument.
    auto bytes = download_update(**found, build, [](std::string) {});
    if (!bytes) return fail("download: " + bytes.error());
    return std::string(bytes->begin(), bytes->end());
  }
};

TEST_F(TransportFixture, CertificateSwitchesDecideWhichServersAreAccepted) {
  struct Case {
    const char* name;
    SslContext identity;
    bool accept_invalid_certs;
    bool accept_invalid_hostnames;
    const char* refusal;  // part of the HTTP client's text; null: accepted
  };
  // Accepting invalid certificates admits both the unknown authority and the wrong host name.
  // Accepting invalid host names helps only a certificate from the trusted authority, so the
  // unknown authority is still refused with an SSL certificate problem.
  const Case cases[] = {
      {"trusted authority, right host", certs.local, false, false, nullptr},
      {"unknown authority", certs.untrusted, false, false, "SSL certificate problem: unable to get local issuer"},
      {"unknown authority, any host name", certs.untrusted, false, true, "SSL certificate problem"},
      {"unknown authority, any certificate", certs.untrusted, true, false, nullptr},
      {"other host", certs.other_host, false, false, "no alternative certificate subject name matches"},
      {"other host, any host name", certs.other_host, false, true, nullptr},
      {"other host, any certificate", certs.other_host, true, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server for each row, so its request log holds only this row's traffic.
    LoopbackServer server(c.identity);
    serve_update(server);
    settings.dangerous_accept_invalid_certs = c.accept_invalid_certs;
    settings.dangerous_accept_invalid_hostnames = c.accept_invalid_hostnames;
    auto got = check_and_download(server);
    if (!c.refusal) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, kArtifact);
      // Two requests: the manifest and the artifact, both on this server.
      EXPECT_EQ(server.requests().size(), 2u);
      continue;
    }
    ASSERT_FALSE(got);
    std::string prefix = "error sending request for url (" + server.url("/latest.json") + "): ";
    // rfind(prefix, 0) == 0 checks that the error starts with prefix. The prefix names the
    // manifest URL, so the refusal happens at the check, before any download.
    EXPECT_EQ(got.error().rfind(prefix, 0), 0u) << got.error();
    EXPECT_NE(got.error().find(c.refusal), std::string::npos) << got.error();
    // A refused handshake reaches no HTTP handler, so the server records no request.
    EXPECT_TRUE(server.requests().empty());
  }
}

TEST_F(TransportFixture, EnvironmentProxyServesUnlessTheCheckNamesOne) {
  const std::string dead = "http://127.0.0.1:9";  // nothing listens there
  // Each block runs once over plain HTTP and once over TLS. The proxy records a CONNECT with host
  // and port for https, and the absolute URL for http.
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "https" : "http");
    LoopbackServer server(tls ? certs.local : nullptr);
    serve_update(server);
    std::string host = server.url("").substr(server.url("").find("://") + 3);
    std::string variable = tls ? "https_proxy" : "http_proxy";
    auto line = [&](const std::string& path) {
      // Over https the path travels inside the tunnel, so both expected lines are the same CONNECT
      // text. Seeing two of them means the download opened its own tunnel.
      return tls ? "CONNECT " + host + " HTTP/1.1" : "GET " + server.url(path) + " HTTP/1.1";
    };

    {  // The environment's proxy carries the check and the download.
      RecordingProxy proxy;
      ProxyEnvironment env{{variable, proxy.url()}};
      auto got = check_and_download(server);
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(proxy.request_lines(), (std::vector<std::string>{line("/latest.json"), line("/artifact")}));
    }
    {  // Its exceptions hold too.
      RecordingProxy proxy;
      ProxyEnvironment env{{variable, proxy.url()}, {"no_proxy", "127.0.0.1"}};
      auto got = check_and_download(server);
      ASSERT_TRUE(got) << got.error();
      EXPECT_TRUE(proxy.request_lines().empty());
    }
    {  // A proxy named by the check replaces the environment's, exceptions included.
      RecordingProxy proxy;
      // The scheme's variable and all_proxy both point at the dead port, and no_proxy would exempt
      // the host. The named proxy must still carry both requests, so the environment's exceptions
      // no longer apply once the check names a proxy.
      ProxyEnvironment env{{variable, dead}, {"all_proxy", dead}, {"no_proxy", "127.0.0.1"}};
      auto got = check_and_download(server, {.proxy = proxy.url()});
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(proxy.request_lines(), (std::vector<std::string>{line("/latest.json"), line("/artifact")}));
    }
    {  // Without one, an unreachable environment proxy is the check's transport failure.
      ProxyEnvironment env{{variable, dead}};
      auto got = check_and_download(server);
      ASSERT_FALSE(got);
      // Instead of falling back to a direct connection, the check fails with the transport prefix
      // naming the manifest URL.
      EXPECT_EQ(got.error().rfind("error sending request for url (" + server.url("/latest.json") + "): ", 0), 0u)
          << got.error();
    }
  }
}

TEST_F(TransportFixture, RedirectFromHttpsToHttpIsFollowedOnlyWhenInsecureTransportIsAllowed) {
  LoopbackServer secure(certs.local);
  LoopbackServer plain;
  // The manifest on plain points its artifact back at secure. In the allowed case the download
  // therefore also starts on https and must follow the 307 down to plain.
  plain.route("/latest.json", Answer{.body = R"({"version":"1.0.4","url":")" + secure.url("/artifact") +
                                            R"(","signature":"s"})"});
  plain.route("/artifact", Answer{.body = kArtifact});
  // Both https routes only redirect to the plain server, so any successful answer proves that a
  // step from https to http was followed.
  secure.route("/latest.json", Answer{.status = 302, .headers = {{"Location", plain.url("/latest.json")}}});
  secure.route("/artifact", Answer{.status = 307, .headers = {{"Location", plain.url("/artifact")}}});
  const std::string refused = "error following redirect for url (" + secure.url("/latest.json") + "): redirect to `" +
                              plain.url("/latest.json") + "` refused: it leaves https";
  for (bool insecure : {false, true}) {
    SCOPED_TRACE(insecure ? "insecure transport allowed" : "https only");
    settings.endpoints = {*support::Url::parse(secure.url("/latest.json"))};
    settings.dangerous_insecure_transport_protocol = insecure;
    auto found = check_for_update({}, settings, build);
    if (!insecure) {
      ASSERT_FALSE(found);
      EXPECT_EQ(found.error(), refused);
      EXPECT_TRUE(plain.requests().empty());
      // The download refuses the same step down.
      PendingUpdate update{.download_url = *support::Url::parse(secure.url("/artifact"))};
      auto bytes = download_update(update, build, [](std::string) {});
      ASSERT_FALSE(bytes);
      EXPECT_NE(bytes.error().find("` refused: it leaves https"), std::string::npos) << bytes.error();
      EXPECT_TRUE(plain.requests().empty());
      continue;
    }
    ASSERT_TRUE(found && *found) << (found ? "no update" : found.error());
    auto bytes = download_update(**found, build, [](std::string) {});
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), kArtifact);
    // Two requests, the manifest and the artifact, each reached through a redirect from secure.
    EXPECT_EQ(plain.requests().size(), 2u);
  }
}

}  // namespace
}  // namespace tavro::services::updater
