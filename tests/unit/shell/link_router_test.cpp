#include "shell/link_router.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_config.h"
#include "runtime/window.h"

namespace tavro::shell {
namespace {

// The web application's host, whatever the build sets: "H" in the tables below.
std::string web_app_host() { return support::Url::parse(build::kWebAppOrigin)->hostname(); }

std::string with_host(std::string text) {
  for (size_t at; (at = text.find("{H}")) != std::string::npos;) text.replace(at, 3, web_app_host());
  return text;
}

struct Navigation {
  bool keep;
  std::vector<std::string> handed;
};

// route_navigation through the service, as the web view's chain calls it.
Navigation navigate(const std::string& address, std::optional<std::string> server_host = std::nullopt) {
  Navigation out;
  runtime::Service router =
      make_link_router(std::move(server_host), [&](std::string url) { out.handed.push_back(std::move(url)); });
  runtime::WebView view("main", "main", nullptr);
  auto url = support::Url::parse(address);
  EXPECT_TRUE(url) << address;
  out.keep = router.on_navigation(view, *url);
  return out;
}

constexpr Route K = Route::Keep, O = Route::HandOff, X = Route::Drop;

TEST(LinkRouter, DecisionTable) {
  const struct {
    const char* address;
    Route route;
  } cases[] = {
      {"https://{H}/workspace", K},
      {"https://{H}/pricing", O},
      {"https://docs.{H}/guide", K},
      {"https://docs.{H}/terms", O},
      {"http://localhost/app", K},
      {"http://localhost/contact-us", O},
      {"http://127.0.0.1/", K},
      {"http://dev.localhost/", K},
      {"http://appasset.localhost/x", K},
      {"https://example.com/workspace", O},
      {"http://example.com/", O},
      {"appasset://localhost/index.html", K},
      {"appasset:/index.html", K},
      {"tavro://open", K},
      {"tavro:open", K},
      {"tavro://x/pricing", O},
      {"mailto:team@example.com?subject=Hi", O},
      {"tel:+15550100", O},
      // A port, user, query or fragment never changes the verdict.
      {"https://user:pw@{H}:8443/workspace?pricing#/pricing", K},
      {"http://localhost:3000/pricing?x=1", O},
      // Capitals are lower-cased by the parser; a trailing dot, an IPv6 loopback, a host
      // that only ends with H or continues after it are strangers.
      {"http://LOCALHOST/app", K},
      {"http://localhost./app", O},
      {"http://[::1]/", O},
      {"https://evil{H}/", O},
      {"https://{H}.evil.example/", O},
      // Public pages: a plain, case-sensitive prefix test on the serialised path.
      {"https://{H}/Pricing", K},
      {"https://{H}/pricing-faq", O},
      {"https://{H}/pricingplans", O},
      {"https://{H}/offers", O},
      {"https://{H}/terms-of-use", O},
      {"https://{H}/releases/1.0", O},
      {"https://{H}/privacy", O},
      {"https://{H}/pd-consent", O},
      {"https://{H}/ad-consent", O},
      {"https://{H}/cookies", O},
      {"https://{H}/%70ricing", K},
      {"https://{H}/en/pricing", K},
      // Addresses the desktop could turn into a program start, a share or a document:
      // cancelled, and nothing is handed on.
      {"file:///usr/share/applications/x.desktop", X},
      {"file://localhost/etc/passwd", X},
      {"data:text/html,<p>x</p>", X},
      {"blob:https://{H}/4b6f1c0e", X},
      {"about:blank", X},
      {"javascript:alert(1)", X},
      {"smb://server/share", X},
      {"sftp://host/file", X},
      {"x-custom-handler:run", X},
      {"appasset://localhost/pricing", X},
      {"ftp://localhost/pricing", X},
  };
  for (const auto& c : cases) {
    std::string address = with_host(c.address);
    Navigation n = navigate(address);
    EXPECT_EQ(n.keep, c.route == K) << address;
    EXPECT_EQ(n.handed.size(), c.route == O ? 1u : 0u) << address;
  }
}

TEST(LinkRouter, HandsOnTheWholeSerialisedAddress) {
  const struct {
    const char* address;
    const char* handed;
  } cases[] = {
      {"https://{H}/pricing?plan=team&x=%20#faq", "https://{H}/pricing?plan=team&x=%20#faq"},
      {"HTTPS://Example.COM:443/a b?q=1#f", "https://example.com/a%20b?q=1#f"},
      {"mailto:team@example.com?subject=Hi%20there&body=a", "mailto:team@example.com?subject=Hi%20there&body=a"},
      {"tavro://x/pricing?id=7", "tavro://x/pricing?id=7"},
  };
  for (const auto& c : cases) {
    Navigation n = navigate(with_host(c.address));
    EXPECT_FALSE(n.keep) << c.address;
    EXPECT_EQ(n.handed, std::vector<std::string>{with_host(c.handed)}) << c.address;
  }
}

TEST(LinkRouter, ServerHostIsTrustedExactly) {
  const struct {
    const char* address;
    std::optional<std::string> server_host;
    Route route;
  } cases[] = {
      {"https://staging.example.org/app", "staging.example.org", K},
      {"https://staging.example.org:9000/app", "staging.example.org", K},
      {"https://eu.staging.example.org/app", "staging.example.org", O},
      {"https://staging.example.org/pricing", "staging.example.org", O},
      {"https://staging.example.org/app", std::nullopt, O},
      {"http://10.0.0.5/app", "10.0.0.5", K},
      {"http://10.0.0.6/app", "10.0.0.5", O},
  };
  for (const auto& c : cases) {
    Navigation n = navigate(c.address, c.server_host);
    EXPECT_EQ(n.keep, c.route == K) << c.address << " with " << c.server_host.value_or("(none)");
    EXPECT_EQ(n.handed.size(), c.route == O ? 1u : 0u) << c.address;
  }
}

TEST(LinkRouter, EmptyHostIsNeverTrusted) {
  TrustedHosts trusted{web_app_host(), "x.test"};
  EXPECT_FALSE(is_trusted_host("", trusted));
  // A build without a usable origin must not trust every name ending in a dot.
  EXPECT_FALSE(is_trusted_host("localhost.", TrustedHosts{"", std::nullopt}));
  EXPECT_FALSE(is_trusted_host("a.", TrustedHosts{"", std::nullopt}));
}

}  // namespace
}  // namespace tavro::shell
