// A window question against a plain page command, in one run and one web view: both go
// through the whole bridge; "plugin:window|is_maximized" also runs on a worker and hops
// to the main thread, "plugin:app|version" answers on the spot. The rounds alternate so
// both see the same machine state. Needs a display (or starts its own Xvfb).
//
//   bench_window [rounds]     prints each round, the medians and the ratio
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../../tests/support/webview_harness.h"
#include "bridge/assets/builtin_asset_table.h"
#include "bridge/bridge.h"
#include "context/builtin_context.h"
#include "runtime/app.h"
#include "services/app/app_service.h"
#include "services/window/window_service.h"

namespace {

using namespace tavro;

constexpr int kCalls = 1000;

constexpr char kPage[] = R"HTML(<!doctype html><meta charset="utf-8"><script>
window.bench = {
  async calls(command, n) {
    const t = performance.now();
    for (let i = 0; i < n; i++) await window.__BRIDGE_INTERNALS__.invoke(command);
    return performance.now() - t;
  },
};
</script>)HTML";

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Microseconds per call.
double timed(test::BridgeWebView& page, const char* command, int n) {
  std::string text = page.run("return await window.bench.calls('" + std::string(command) + "', " + std::to_string(n) +
                                  ");",
                              std::chrono::minutes(5));
  char* end = nullptr;
  double ms = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) {
    std::fprintf(stderr, "%s failed: %s\n", command, text.c_str());
    std::exit(1);
  }
  return ms * 1000 / n;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  auto built = context::build_builtin_context(
      std::make_unique<bridge::BuiltInAssetTable>(std::span<const bridge::EmbeddedAsset>{}));
  if (!built) {
    std::fprintf(stderr, "%s\n", built.error().c_str());
    return 1;
  }
  runtime::App app(std::make_shared<const context::BuiltInContext>(std::move(built).value()));
  app.add_service(services::make_window_service());
  app.add_service(services::make_app_service());
  auto page_bridge = bridge::make_page_bridge();
  if (!page_bridge) {
    std::fprintf(stderr, "%s\n", page_bridge.error().c_str());
    return 1;
  }
  bridge::install_bridge(app, *page_bridge);
  test::BridgeWebView page(app, {{"/bench.html", kPage}});
  if (!page.load("appasset://localhost/bench.html")) {
    std::fprintf(stderr, "the page did not load\n");
    return 1;
  }
  const char* window_question = "plugin:window|is_maximized";
  const char* plain = "plugin:app|version";
  timed(page, window_question, 50);  // warm both paths
  timed(page, plain, 50);

  std::vector<double> window_us, plain_us;
  for (int r = 0; r < rounds; ++r) {
    window_us.push_back(timed(page, window_question, kCalls));
    plain_us.push_back(timed(page, plain, kCalls));
    std::printf("round %d: is_maximized %.1f us, app version %.1f us\n", r + 1, window_us.back(), plain_us.back());
  }
  double w = median(window_us), p = median(plain_us);
  std::printf("median round trip: is_maximized %.1f us, app version %.1f us, ratio %.2f (goal <= 1.3)\n", w, p, w / p);
  return 0;
}
