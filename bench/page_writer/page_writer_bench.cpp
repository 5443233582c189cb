// The page's argument writer (the transport script's body of a scheme call) in a real web
// view, against the engine's JSON.stringify alone, against JSON.stringify with the
// converting replacer, and against the writer of the commit this branch grew from, loaded
// beside it in the same page:
//   1,000,000 small objects and an object of 200,000 keys: goal at most 1.5 times stringify;
//   a Uint8Array of 1 MiB against a plain array of the same bytes: goal at most 1.0;
//   the same bytes beside a Date.
// Each round times every writer once on each payload, in an order that turns from round to
// round, so that all see the same machine state; the medians and ratios follow.
// Needs a display (or starts its own Xvfb).
//
//   bench_page_writer [rounds]     (9 rounds unless told)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../../tests/support/granted_context.h"
#include "../../tests/support/webview_harness.h"
#include "bridge/bridge_key.h"
#include "bridge/json_text.h"
#include "bridge/page_scripts.h"
#include "page_writer/base_scripts.h"

namespace {

using namespace tavro;

constexpr char kHarness[] = R"JS(
window.fetch = (url, init) => { window.lastBody = init.body; return new Promise(() => {}); };
window.ipc = { postMessage: () => {} };
window.__BRIDGE_INTERNALS__ = {};
)JS";

constexpr char kNext[] = R"JS(
window.baseInternals = window.__BRIDGE_INTERNALS__;
window.__BRIDGE_INTERNALS__ = {};
)JS";

constexpr char kPayloads[] = R"JS(
const nativeStringify = JSON.stringify;
function replacer(_key, value) {
  if (value === null || (typeof value !== "object" && typeof value !== "function")) return value;
  const prototype = Object.getPrototypeOf(value);
  if (prototype !== Object.prototype && prototype !== Array.prototype && prototype !== null) {
    if (value instanceof Uint8Array) return Array.from(value);
    if (value instanceof Map) return Object.fromEntries(value);
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
  }
  if ("__BRIDGE_TO_IPC_KEY__" in value) return value.__BRIDGE_TO_IPC_KEY__();
  return value;
}
const keyed = {};
for (let i = 0; i < 200000; i++) keyed["key" + i] = i;
const bytes = new Uint8Array(1 << 20).map((_, i) => (i * 7) & 255);
const payloads = {
  small: { items: Array.from({ length: 1000000 }, (_, i) => ({ id: i, name: "item" + i, done: i % 2 === 0 })) },
  keyed: { v: keyed },
  bytes: { v: bytes },
  plainBytes: { v: Array.from(bytes) },
  bytesBesideDate: { at: new Date(0), v: bytes },
};
const writers = {
  stringify: (payload) => nativeStringify(payload),
  replacer: (payload) => nativeStringify(payload, replacer),
  base: (payload) => {
    window.baseInternals.postMessage({ cmd: "plugin:bench|note", callback: 1, error: 2, payload });
    return window.lastBody;
  },
  writer: (payload) => {
    window.__BRIDGE_INTERNALS__.postMessage({ cmd: "plugin:bench|note", callback: 1, error: 2, payload });
    return window.lastBody;
  },
};
window.bench = {
  // ms for one writing; the text is checked against the replacer's once per payload.
  time(writer, payload) {
    const t = performance.now();
    const text = writers[writer](payloads[payload]);
    // A text made of pieces is joined when it is first read, as fetch reads a body.
    if (typeof text === "string") text.charCodeAt(text.length - 1);
    const spent = performance.now() - t;
    window.lastBody = undefined;
    if (typeof text !== "string") throw new Error(writer + " wrote no text for " + payload);
    return spent;
  },
  same(writer, payload) {
    return writers[writer](payloads[payload]) === writers.replacer(payloads[payload]);
  },
};
)JS";

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double timed(test::BridgeWebView& page, const std::string& writer, const std::string& payload) {
  std::string text = page.run("return window.bench.time('" + writer + "', '" + payload + "');", std::chrono::minutes(5));
  char* end = nullptr;
  double ms = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) {
    std::fprintf(stderr, "%s on %s failed: %s\n", writer.c_str(), payload.c_str(), text.c_str());
    std::exit(1);
  }
  return ms;
}

std::string script(std::string_view text) { return "<script>" + std::string(text) + "</script>"; }

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  runtime::App app(test::context_granting("plugin:bench|note"));
  std::string base(bench::base::transport);
  base.replace(base.find("\"@BRIDGE_KEY@\""), 14, "\"k\"");
  std::string html = "<!doctype html><meta charset=\"utf-8\">" + script(kHarness) + script(base) + script(kNext) +
                     script(bridge::invoke_transport_script(bridge::BridgeKey("k"))) + script(kPayloads);
  test::BridgeWebView page(app, {{"/bench.html", html}});
  if (!page.load("appasset://localhost/bench.html")) {
    std::fprintf(stderr, "the page did not load\n");
    return 1;
  }
  const std::vector<std::string> payloads = {"small", "keyed", "bytes", "plainBytes", "bytesBesideDate"};
  const std::vector<std::string> writers = {"stringify", "replacer", "base", "writer"};
  for (const auto& payload : payloads) {
    for (const char* writer : {"base", "writer"}) {
      if (page.run(std::string("return window.bench.same('") + writer + "', '" + payload + "');",
                   std::chrono::minutes(5)) != "true") {
        std::fprintf(stderr, "%s does not write %s as the replacer does\n", writer, payload.c_str());
        return 1;
      }
    }
  }
  std::printf("base: the writer of %s\n", TAVRO_BASE_COMMIT);
  // ms per payload and writer
  std::vector<std::vector<std::vector<double>>> ms(payloads.size(), std::vector<std::vector<double>>(writers.size()));
  for (int r = 0; r < rounds; ++r) {
    std::printf("round %d:", r + 1);
    for (size_t p = 0; p < payloads.size(); ++p) {
      std::printf(" %s", payloads[p].c_str());
      // Bytes alone say nothing of stringify, which writes a Uint8Array as an object of keys.
      const size_t first = payloads[p] == "bytes" || payloads[p] == "plainBytes" ? 2 : 0;
      // Whoever comes first meets the garbage the last one left: the order turns each round.
      for (size_t i = 0; i < writers.size() - first; ++i) {
        size_t w = first + (i + r) % (writers.size() - first);
        ms[p][w].push_back(timed(page, writers[w], payloads[p]));
        std::printf(" %s %.0f", writers[w].c_str(), ms[p][w].back());
      }
      std::printf(";");
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  auto med = [&](size_t p, size_t w) { return median(ms[p][w]); };
  for (size_t p = 0; p < 2; ++p) {
    double s = med(p, 0), rep = med(p, 1), b = med(p, 2), a = med(p, 3);
    std::printf("median %s: stringify %.1f ms, with the replacer %.1f ms; writer before %.1f ms (%.2f of stringify), "
                "after %.1f ms (%.2f of stringify, goal <= 1.5; %.2f of the replacer)\n",
                p == 0 ? "1,000,000 small objects" : "object of 200,000 keys", s, rep, b, b / s, a, a / s, a / rep);
  }
  std::printf("median Uint8Array of 1 MiB: before %.1f ms, after %.1f ms; plain array of the same bytes: before %.1f ms, "
              "after %.1f ms; after, bytes against the plain array %.2f (goal <= 1.0)\n",
              med(2, 2), med(2, 3), med(3, 2), med(3, 3), med(2, 3) / med(3, 3));
  std::printf("median Uint8Array of 1 MiB beside a Date: before %.1f ms, after %.1f ms (with the replacer %.1f ms)\n",
              med(4, 2), med(4, 3), med(4, 1));
  return 0;
}
