// 64 MiB streamed to a page over a channel in 64 KiB messages: each is parked and the page
// fetches it over the command scheme, through the whole bridge (key check, access table,
// dispatch). Baseline, in the same run and web view: the page fetching the same 1024
// chunks from a bare custom scheme that answers from memory. Needs a display.
//
//   bench_channel [rounds]     prints each round, the medians and the ratio
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../common/bench_view.h"
#include "bridge/bridge.h"
#include "services/channel/channel_service.h"
#include "bridge/assets/asset_scheme.h"
#include "bridge/page_channel.h"
#include "context/builtin_context.h"
#include "runtime/app.h"
#include "runtime/main_thread.h"
#include "runtime/window.h"
#include "support/gobject.h"

namespace {

using namespace tavro;
using Clock = std::chrono::steady_clock;

// Each chunk is 64 KiB and 1024 of them make the 64 MiB that every round must deliver;
// `finish_round` checks received bytes against kChunk * kChunks.
constexpr size_t kChunk = 64 * 1024;
constexpr size_t kChunks = 1024;  // 64 MiB

// The page posts "loaded" once parsed, which starts the first step. The channel callback finishes
// when the message count equals the end message's index, whether that end message arrives before
// or after the last data.
constexpr const char* kPage = R"HTML(<!doctype html><meta charset="utf-8"><script>
const report = (text) => window.webkit.messageHandlers.bench.postMessage(text);
window.benchBaseline = async function (count) {
  let total = 0;
  const all = [];
  for (let i = 0; i < count; i++)
    all.push(fetch('bench://localhost/chunk/' + i).then((r) => r.arrayBuffer()).then((b) => { total += b.byteLength; }));
  await Promise.all(all);
  report('baseline:' + total);
};
window.benchChannel = function () {
  let total = 0, messages = 0, expected = -1;
  const done = () => report('channel:' + total + ':' + messages);
  const id = window.__BRIDGE_INTERNALS__.transformCallback(function (m) {
    if (m.end) { expected = m.index; if (messages === expected) done(); return; }
    total += m.message.byteLength;
    if (++messages === expected) done();
  });
  report('ready:' + id);
};
report('loaded');
</script>)HTML";

// Shared by the main-loop callbacks and the sender thread; `failed` is atomic because the sender
// thread sets it. `round` counts baseline and channel rounds together: even is baseline, odd is
// channel.
struct Bench {
  runtime::App* app = nullptr;
  std::shared_ptr<bridge::PageBridge> bridge;
  std::shared_ptr<runtime::WebView> view;
  GBytes* chunk = nullptr;
  GMainLoop* loop = nullptr;
  int rounds = 5;
  int round = 0;
  Clock::time_point started;
  std::vector<double> baseline_ms, channel_ms;
  std::thread sender;
  std::atomic<bool> failed{false};
};

// Paths under /chunk/ all get a reference to the one shared chunk; any other path gets the page.
// The memory stream keeps its own reference, so the local one is dropped once the request is
// finished.
void serve(WebKitURISchemeRequest* request, gpointer data) {
  auto* b = static_cast<Bench*>(data);
  std::string path = webkit_uri_scheme_request_get_path(request);
  GBytes* bytes = path.starts_with("/chunk/") ? g_bytes_ref(b->chunk) : g_bytes_new_static(kPage, strlen(kPage));
  GObj<GInputStream> stream(adopt_ref, g_memory_input_stream_new_from_bytes(bytes));
  webkit_uri_scheme_request_finish(request, stream.get(), gint64(g_bytes_get_size(bytes)),
                                   path.starts_with("/chunk/") ? "application/octet-stream" : "text/html");
  g_bytes_unref(bytes);
}

// The result is ignored: each round reports its end through a "bench" script message instead.
void evaluate(Bench* b, const std::string& script) { (void)b->view->evaluate_script(script); }

double elapsed_ms(const Bench* b) {
  return std::chrono::duration<double, std::milli>(Clock::now() - b->started).count();
}

// Rounds alternate: baseline, channel, baseline, channel...; the first pair warms up.
void next_step(Bench* b) {
  // Rounds plus one warm-up pair, so 5 rounds run steps 0 to 11 and step 12 stops the loop.
  if (b->round >= 2 * (b->rounds + 1)) {
    g_main_loop_quit(b->loop);
    return;
  }
  b->started = Clock::now();
  // A channel round only registers its callback here; the data starts when the page answers
  // "ready:".
  evaluate(b, b->round % 2 == 0 ? "benchBaseline(" + std::to_string(kChunks) + ")" : "benchChannel()");
}

void send_over_channel(Bench* b, bridge::CallbackId id) {
  // The clock restarts here, so a channel round excludes the time spent setting up the page
  // callback.
  b->started = Clock::now();
  // The previous round's sender must be joined first, since assigning to a joinable std::thread
  // terminates the program.
  if (b->sender.joinable()) b->sender.join();
  b->sender = std::thread([b, id] {
    bridge::PageChannel channel(id, b->bridge->channel_peer(*b->app, b->view));
    const auto* data = static_cast<const uint8_t*>(g_bytes_get_data(b->chunk, nullptr));
    for (size_t i = 0; i < kChunks; ++i)
      if (!channel.send_bytes(runtime::Bytes(data, data + kChunk))) b->failed = true;
  });  // the last copy goes with the thread's lambda: the end message follows the data
}

void finish_round(Bench* b, std::vector<double>& into, const char* name, size_t total) {
  double ms = elapsed_ms(b);
  if (total != kChunk * kChunks) {
    std::fprintf(stderr, "%s round %d received %zu bytes, expected %zu\n", name, b->round, total, kChunk * kChunks);
    b->failed = true;
  }
  // Steps 0 and 1 are the warm-up pair: they are printed as round 0 but not recorded.
  if (b->round >= 2) into.push_back(ms);
  std::printf("round %d %-8s %8.1f ms%s\n", b->round / 2, name, ms, b->round < 2 ? " (warm-up)" : "");
  ++b->round;
  // The next round is started from inside the message handler, so the rounds run as a chain on the
  // main loop.
  next_step(b);
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* b = static_cast<Bench*>(data);
  GCharPtr text(jsc_value_to_string(webkit_javascript_result_get_js_value(result)));
  std::string message = text.get();
  if (message == "loaded") {
    next_step(b);
  } else if (message.starts_with("baseline:")) {
    // The substring offsets are the prefix lengths: "baseline:" is 9 characters, "ready:" is 6,
    // "channel:" is 8. For "channel:67108864:1024", stoull stops at the second colon and reads
    // 67108864.
    finish_round(b, b->baseline_ms, "baseline", std::stoull(message.substr(9)));
  } else if (message.starts_with("ready:")) {
    send_over_channel(b, bridge::CallbackId(std::stoul(message.substr(6))));
  } else if (message.starts_with("channel:")) {
    finish_round(b, b->channel_ms, "channel", std::stoull(message.substr(8)));
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // With an even count this takes the upper middle value; an empty vector yields 0, which the
  // ratio below checks for.
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display\n");
    // Exit code 2 separates a missing display from the setup failures, which return 1.
    return 2;
  }
  runtime::init_main_thread();
  Bench bench;
  if (argc > 1) bench.rounds = std::max(1, std::atoi(argv[1]));

  auto built = context::build_builtin_context(bridge::make_embedded_asset_table());
  if (!built) {
    std::fprintf(stderr, "%s\n", built.error().c_str());
    return 1;
  }
  runtime::App app(std::make_shared<const context::BuiltInContext>(std::move(built).value()));
  bench.app = &app;
  auto page_bridge = bridge::make_page_bridge();
  if (!page_bridge) return 1;
  bench.bridge = *page_bridge;
  if (auto s = app.add_and_setup_service(services::make_channel_service(bench.bridge)); !s) return 1;
  bridge::install_bridge(app, bench.bridge);

  GObj<WebKitWebContext> context(adopt_ref, webkit_web_context_new());
  app.web_context_created(context.get());
  webkit_web_context_register_uri_scheme(context.get(), "bench", serve, &bench, nullptr);

  std::string chunk(kChunk, '\0');
  // A fixed byte pattern, for example i = 2 gives 262 % 251 = 11.
  for (size_t i = 0; i < kChunk; ++i) chunk[i] = char(i * 131 % 251);
  bench.chunk = g_bytes_new(chunk.data(), chunk.size());

  auto [window, webkit, view] = tavro::bench::open_bench_view(app, context.get(), G_CALLBACK(on_message), &bench);
  bench.view = view;

  GMainLoopPtr loop(g_main_loop_new(nullptr, FALSE));
  bench.loop = loop.get();
  webkit_web_view_load_uri(webkit, "bench://localhost/page.html");
  gtk_widget_show_all(window);
  // Runs until `next_step` quits the loop after the last round.
  g_main_loop_run(loop.get());
  // The last channel round's sender may still be joinable after the loop ends.
  if (bench.sender.joinable()) bench.sender.join();

  double base = median(bench.baseline_ms), chan = median(bench.channel_ms);
  std::printf("64 MiB in 64 KiB messages, median of %d: channel %.1f ms, bare scheme %.1f ms, ratio %.2f\n",
              bench.rounds, chan, base, base > 0 ? chan / base : 0.0);
  gtk_widget_destroy(window);
  g_bytes_unref(bench.chunk);
  // Fails if any round received the wrong byte count or any send failed.
  return bench.failed ? 1 : 0;
}
