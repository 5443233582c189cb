#pragma once
// The shell's navigation policy: the web application, local addresses, the host given
// with "--url", the built-in pages and the client's own scheme stay in the web view;
// everything else, and the application's public pages anywhere, go to the desktop.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/service.h"
#include "support/url.h"

namespace tavro::shell {

inline constexpr char kLinkRouterName[] = "link-router";

struct TrustedHosts {
  std::string web_app_host;                // host of the built-in web application origin
  std::optional<std::string> server_host;  // from "--url"; never empty when present
};

bool is_public_page(std::string_view path);
bool is_trusted_host(std::string_view host, const TrustedHosts& trusted);

// What route_navigation answers.
using NavigationVerdict = bool;
inline constexpr NavigationVerdict KeepInWebview = true;
inline constexpr NavigationVerdict HandOffToSystem = false;

enum class Route {
  Keep,     // the web view navigates
  HandOff,  // cancelled, and the address goes to the desktop's default handler
  Drop,     // cancelled, and nothing is started
};
Route route_url(const support::Url& url, const TrustedHosts& trusted);

// What the desktop may be handed without a click: web, mail and phone addresses and our
// own scheme. A frame must not make the desktop open files, shares or other handlers.
bool may_hand_off(std::string_view scheme);

// Takes a whole URL text to the desktop; must not block the caller.
using HandOff = std::function<void(std::string url)>;

// Decides at once; a hand-off only passes the whole address to `hand_off`.
NavigationVerdict route_navigation(const TrustedHosts& trusted, const HandOff& hand_off, const support::Url& url);

// The "link-router" service: its navigation hook is route_navigation. Without `hand_off`,
// hand-offs go to the desktop's default handler on a worker thread, one after another.
runtime::Service make_link_router(std::optional<std::string> server_host, HandOff hand_off = nullptr);

}  // namespace tavro::shell
