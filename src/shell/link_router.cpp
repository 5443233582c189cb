/*
 * Implements the navigation policy and packages it as a runtime service. route_url checks
 * public-page paths before anything else, keeps trusted hosts and the appasset and tavro schemes,
 * and hands off or drops the rest by scheme. route_navigation turns that Route into the web view's
 * verdict and starts the hand-off. make_link_router shares one LinkRouter between the setup hook
 * and the navigation hook, so the queue made at setup is the one later hand-offs use.
 */
#include "shell/link_router.h"

#include <memory>

#include "build_config.h"
#include "runtime/app.h"
#include "runtime/serial_queue.h"
#include "services/opener/launch.h"

namespace tavro::shell {
namespace {

constexpr std::string_view PublicPagePrefixes[] = {"/pricing",    "/releases",   "/offer",   "/terms",  "/privacy",
                                                    "/pd-consent", "/ad-consent", "/cookies", "/contact"};

// Only a strict subdomain matches: "a.example.com" of "example.com", but not "badexample.com",
// because the character before the suffix must be a dot, and not "example.com" itself.
bool is_subdomain_of(std::string_view host, std::string_view parent) {
  return host.size() > parent.size() && host.ends_with(parent) && host[host.size() - parent.size() - 1] == '.';
}

// Gives an empty string when the origin does not parse; an empty web_app_host then matches no
// host.
std::string host_of(std::string_view origin) {
  auto url = support::Url::parse(origin);
  return url ? url->hostname() : std::string();
}

// The router's own state: the hosts it trusts, and how hand-offs leave.
struct LinkRouter {
  TrustedHosts trusted;
  HandOff hand_off;
  std::unique_ptr<runtime::SerialQueue> queue;  // when handing off to the desktop
};

}  // namespace

// A plain prefix match on the path, so "/pricing/plans" counts as well.
bool is_public_page(std::string_view path) {
  for (std::string_view prefix : PublicPagePrefixes)
    if (path.starts_with(prefix)) return true;
  return false;
}

bool is_trusted_host(std::string_view host, const TrustedHosts& trusted) {
  if (host.empty()) return false;
  if (!trusted.web_app_host.empty() &&
      (host == trusted.web_app_host || is_subdomain_of(host, trusted.web_app_host)))
    return true;
  // Loopback names and any name under .localhost are kept whatever TrustedHosts holds.
  if (host == "localhost" || host == "127.0.0.1" || host == "appasset.localhost" || host.ends_with(".localhost"))
    return true;
  // The host from "--url" matches exactly; its subdomains are not trusted.
  return trusted.server_host && host == *trusted.server_host;
}

bool may_hand_off(std::string_view scheme) { return services::opener::may_hand_off(scheme); }

Route route_url(const support::Url& url, const TrustedHosts& trusted) {
  const std::string_view scheme = url.scheme_view();
  // The path is tested before the host, so a public page leaves the view even on a trusted host,
  // and a scheme the desktop may not take is dropped with nothing started.
  if (!is_public_page(url.pathname_view()) &&
      (is_trusted_host(url.hostname_view(), trusted) || scheme == "appasset" || scheme == "tavro"))
    return Route::Keep;
  return may_hand_off(scheme) ? Route::HandOff : Route::Drop;
}

NavigationVerdict route_navigation(const TrustedHosts& trusted, const HandOff& hand_off, const support::Url& url) {
  Route route = route_url(url, trusted);
  // Without a hand_off, a HandOff route only cancels. Drop and HandOff give the same verdict, so
  // the verdict alone does not show whether anything was started.
  if (route == Route::HandOff && hand_off) hand_off(url.href());
  return route == Route::Keep ? KeepInWebview : HandOffToSystem;
}

runtime::Service make_link_router(std::optional<std::string> server_host, HandOff hand_off) {
  auto router = std::make_shared<LinkRouter>();
  router->trusted = TrustedHosts{host_of(build::kWebAppOrigin), std::move(server_host)};
  router->hand_off = std::move(hand_off);

  runtime::Service service;
  service.name = kLinkRouterName;
  // An injected hand_off is used as given. Otherwise it stays empty until setup runs, and until
  // then hand-offs only cancel.
  if (!router->hand_off) {
    service.setup = [router](runtime::App& app) -> Status {
      // The launchers take up to a quarter second each: never on the main thread. One at
      // a time keeps the desktop opening addresses in the order they were clicked.
      router->queue = std::make_unique<runtime::SerialQueue>(app.workers());
      router->hand_off = [queue = router->queue.get()](std::string url) {
        // The opener's result is discarded, so an address the desktop cannot open goes nowhere
        // without a report.
        queue->post([url = std::move(url)] { (void)services::opener::open_with_desktop_handler(url); });
      };
      return {};
    };
  }
  service.on_navigation = [router](runtime::WebView&, const support::Url& url) {
    return route_navigation(router->trusted, router->hand_off, url);
  };
  return service;
}

}  // namespace tavro::shell
