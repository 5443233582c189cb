// Calls of one page over the command scheme reach their service in the order the page made
// them, even when an earlier one carries megabytes of JSON text that is parsed elsewhere,
// and a long body that does not parse gets the parser's text.
#include <gtest/gtest.h>

#include <vector>

#include "../../support/granted_context.h"
#include "../../support/main_loop.h"
#include "../../support/webview_harness.h"
#include "bridge/bridge.h"
#include "bridge/json_text.h"
#include "support/heavy_work.h"

namespace tavro {
namespace {

// A picture as a byte array: 4 MB of JSON text, far longer than what is parsed on the spot.
constexpr char kPage[] = R"HTML(<!doctype html><script>
window.picture = Array.from(new Uint8Array(1 << 20), (_, i) => i & 255);
</script>)HTML";

struct SchemeOrder : ::testing::Test {
  runtime::App app{test::context_granting("plugin:probe|note")};
  std::shared_ptr<bridge::PageBridge> page_bridge;
  std::vector<int> noted;  // the "n" of each call, in the order the service got them
  std::unique_ptr<test::BridgeWebView> page;

  void SetUp() override {
    test::Headless::ensure();
    runtime::init_main_thread();
    app.add_service({.name = "probe", .on_command = [this](runtime::CommandCall& call) {
                       const Json& body = std::get<Json>(call.body);
                       noted.push_back(body.at("n").get<int>());
                       call.responder->resolve(body.at("n"));
                       return true;
                     }});
    auto made = bridge::make_page_bridge();
    ASSERT_TRUE(made.ok()) << made.error();
    page_bridge = std::move(*made);
    bridge::install_bridge(app, page_bridge);
    page = std::make_unique<test::BridgeWebView>(app, std::map<std::string, std::string>{{"/index.html", kPage}});
    ASSERT_TRUE(page->load("appasset://localhost/index.html"));
  }
  void TearDown() override { page.reset(); }
};

TEST_F(SchemeOrder, ALongCallAndTheShortOnesMadeAfterItReachTheServiceInThatOrder) {
  std::string answers = page->run(R"JS(
    const invoke = window.__BRIDGE_INTERNALS__.invoke;
    const calls = [invoke('plugin:probe|note', { n: 1, rgba: window.picture }),
                   invoke('plugin:probe|note', { n: 2 }),
                   invoke('plugin:probe|note', { n: 3 })];
    return await Promise.all(calls);
  )JS");
  EXPECT_EQ(answers, "[1,2,3]");
  EXPECT_EQ(noted, (std::vector<int>{1, 2, 3}));

  // Nothing is left waiting: a lone short call is answered on its own.
  EXPECT_EQ(page->run("return await window.__BRIDGE_INTERNALS__.invoke('plugin:probe|note', { n: 4 });"), "4");
  EXPECT_EQ(noted.back(), 4);
}

#if TAVRO_THREAD_CHECKS
// A long body, JSON or raw, is read, parsed and freed on workers: the main thread copies,
// parses and frees none of it.
TEST_F(SchemeOrder, ALongBodyIsReadParsedAndFreedOffTheMainThread) {
  using support::HeavyWork;
  const HeavyWork kinds[] = {HeavyWork::kParse, HeavyWork::kFree, HeavyWork::kCopy};
  auto counts = [&](auto count) {
    std::vector<uint64_t> out;
    for (HeavyWork kind : kinds) out.push_back(count(kind));
    return out;
  };
  const auto on_main = counts(support::heavy_work_on_main_thread);
  const auto off_main = counts(support::heavy_work_off_main_thread);
  std::string answers = page->run(R"JS(
    const invoke = window.__BRIDGE_INTERNALS__.invoke;
    return await Promise.all([invoke('plugin:probe|note', { n: 1, rgba: window.picture }),
                              invoke('plugin:probe|note', new Uint8Array(1 << 20)).catch(() => 'bytes')]);
  )JS");
  EXPECT_EQ(answers, "[1,\"bytes\"]");
  // Both read and the JSON parsed elsewhere; each body freed there after its call.
  const std::vector<uint64_t> expected_off = {1, 2, 2};
  auto done = [&] {
    auto now = counts(support::heavy_work_off_main_thread);
    for (size_t i = 0; i < now.size(); ++i)
      if (now[i] - off_main[i] < expected_off[i]) return false;
    return true;
  };
  test::run_main_context_until(done);
  EXPECT_EQ(counts(support::heavy_work_on_main_thread), on_main);
}
#endif

TEST_F(SchemeOrder, ALongBodyThatDoesNotParseGetsTheParsersTextAndHoldsNothingUp) {
  // The text the page sends: a long array whose last element is missing.
  std::string broken = "[";
  for (int i = 0; i < 100000; ++i) broken += "1,";
  broken += "]";
  const std::string key = page_bridge->key().text();
  std::string outcome = page->run(R"JS(
    const text = '[' + '1,'.repeat(100000) + ']';
    const failed = fetch('ipc://localhost/' + encodeURIComponent('plugin:probe|note'), { method: 'POST', body: text,
      headers: { 'Content-Type': 'application/json', 'Bridge-Callback': '1', 'Bridge-Error': '2',
                 'Bridge-Invoke-Key': )JS" + Json(key).dump() + R"JS( } });
    const after = window.__BRIDGE_INTERNALS__.invoke('plugin:probe|note', { n: 5 });
    const r = await failed;
    return [r.status, await r.text(), await after];
  )JS");
  Json expected = Json::array({500, bridge::parse_json_text(broken).error(), 5});
  EXPECT_EQ(Json::parse(outcome), expected);
  EXPECT_EQ(noted, (std::vector<int>{5}));
}

}  // namespace
}  // namespace tavro
