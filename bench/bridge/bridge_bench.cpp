// Page commands through the whole bridge (transport script, ipc scheme, key check, access
// table, dispatch, reply) against a bare custom-scheme echo doing the same transfer, in
// one run and one web view:
//   small JSON: sequential round trips of a small object, and the CPU time each costs the
//     client's main thread and the page's script thread, which a busy machine skews less;
//   burst: 1,000 of the same calls started at once, until the last has settled;
//   8 MiB: raw bytes to the shell and the same bytes back;
//   JSON array: a 512 x 512 picture made with "plugin:image|new" from a byte array (4 MB of
//     JSON text): the main thread's CPU time for the call against a plain parse of the same
//     text with the JSON library.
//   object of 50,000 keys: the bridge's parse of such an argument against the library's parse
//     of a number array of the same length (thread CPU time), and the whole call of it against
//     the bare scheme echoing the same text.
//   12 million numbers: a call whose argument is an array of 12 million numbers (48 MB of
//     JSON text), answered with its length, on each carrier (the command scheme, then the
//     posted message of a page whose policy refuses the scheme): the CPU time the client's
//     main thread spends on it against the whole client's (goal: a quarter at most).
// The rounds alternate between the two so that both see the same machine state.
// Needs a display (or starts its own Xvfb).
//
//   bench_bridge [rounds]     prints each round, the medians and the ratios (5 rounds unless told)
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "../../tests/support/granted_context.h"
#include "../../tests/support/webview_harness.h"
#include "bridge/bridge.h"
#include "bridge/json_text.h"
#include "runtime/app.h"
#include "services/image/image_service.h"

namespace {

using namespace tavro;

constexpr int kSmallCalls = 2000;
constexpr int kBurstCalls = 1000;
constexpr int kLargeCalls = 4;
constexpr size_t kLargeBytes = 8u << 20;
constexpr int kKeys = 50000;

constexpr char kPage[] = R"HTML(<!doctype html><meta charset="utf-8"><script>
const payload = { name: 'tavro', version: [1, 0, 3], flags: { a: true, b: null } };
const big = new Uint8Array(BYTES).map((_, i) => i & 255);
const side = 512;
const keyed = {};
for (let i = 0; i < KEYS; i++) keyed['key' + i] = i;
const keyedText = JSON.stringify(keyed);
const rgba = Array.from(new Uint8Array(side * side * 4), (_, i) => i & 255);
function check(bytes) {
  if (bytes.byteLength !== big.length || new Uint8Array(bytes)[12345] !== (12345 & 255)) throw new Error('bad echo');
}
window.bench = {
  async invokeSmall(n) {
    const t = performance.now();
    for (let i = 0; i < n; i++) await window.__BRIDGE_INTERNALS__.invoke('plugin:bench|echo', payload);
    return performance.now() - t;
  },
  // Throughput: n calls in flight at once, the time until the last has settled.
  async invokeBurst(n) {
    const t = performance.now();
    const calls = [];
    for (let i = 0; i < n; i++) calls.push(window.__BRIDGE_INTERNALS__.invoke('plugin:bench|echo', payload));
    await Promise.all(calls);
    return performance.now() - t;
  },
  async schemeBurst(n) {
    const t = performance.now();
    const calls = [];
    for (let i = 0; i < n; i++)
      calls.push(fetch('echo://localhost/small', { method: 'POST', body: JSON.stringify(payload),
                                                   headers: { 'Content-Type': 'application/json' } }).then((r) => r.json()));
    await Promise.all(calls);
    return performance.now() - t;
  },
  async schemeSmall(n) {
    const t = performance.now();
    for (let i = 0; i < n; i++) {
      const r = await fetch('echo://localhost/small', { method: 'POST', body: JSON.stringify(payload),
                                                        headers: { 'Content-Type': 'application/json' } });
      await r.json();
    }
    return performance.now() - t;
  },
  async invokeLarge(n) {
    const t = performance.now();
    for (let i = 0; i < n; i++) check(await window.__BRIDGE_INTERNALS__.invoke('plugin:bench|echo', big));
    return performance.now() - t;
  },
  async imageNew() {
    const rid = await window.__BRIDGE_INTERNALS__.invoke('plugin:image|new', { rgba, width: side, height: side });
    if (typeof rid !== 'number') throw new Error('no picture');
    return 0;
  },
  async invokeKeys() {
    const t = performance.now();
    const back = await window.__BRIDGE_INTERNALS__.invoke('plugin:bench|echo', keyed);
    if (back['key' + (KEYS - 1)] !== KEYS - 1) throw new Error('bad echo');
    return performance.now() - t;
  },
  async schemeKeys() {
    const t = performance.now();
    const r = await fetch('echo://localhost/keys', { method: 'POST', body: keyedText,
                                                     headers: { 'Content-Type': 'application/json' } });
    const back = await r.json();
    if (back['key' + (KEYS - 1)] !== KEYS - 1) throw new Error('bad echo');
    return performance.now() - t;
  },
  async schemeLarge(n) {
    const t = performance.now();
    for (let i = 0; i < n; i++) {
      const r = await fetch('echo://localhost/large', { method: 'POST', body: big,
                                                        headers: { 'Content-Type': 'application/octet-stream' } });
      check(await r.arrayBuffer());
    }
    return performance.now() - t;
  },
};
</script>)HTML";

// Half a page, the other half in the same web view once it has been left: its policy refuses
// the command scheme, so its calls go as posted messages.
constexpr char kHugeScript[] = R"HTML(<script>
const numbers = Array.from({length: NUMBERS}, (_, i) => i % 1000);
window.bench = {
  async huge() {
    const t = performance.now();
    const length = await window.__BRIDGE_INTERNALS__.invoke('plugin:bench|echo', { numbers });
    if (length !== numbers.length) throw new Error('bad count ' + length);
    return performance.now() - t;
  },
};
</script>)HTML";
constexpr size_t kHugeNumbers = 12000000;
// Each carrier's page: the command scheme's, and the one whose policy refuses it.
const std::pair<const char*, const char*> kHugePages[] = {{"command scheme", "/huge.html"},
                                                          {"posted message", "/huge-message.html"}};

runtime::Service echo_service() {
  return {.name = "bench", .on_command = [](runtime::CommandCall& call) {
            if (call.command != "echo") return false;
            if (auto* bytes = std::get_if<runtime::Bytes>(&call.body)) {
              call.responder->resolve_bytes(std::move(*bytes));
              return true;
            }
            // A long argument is answered with its length alone: its way in is what is measured.
            const Json& body = std::get<Json>(call.body);
            if (auto numbers = body.is_object() ? body.find("numbers") : body.end(); numbers != body.end())
              call.responder->resolve(Json(numbers->size()));
            else call.responder->resolve(body);
            return true;
          }};
}

// The baseline: reads the body into memory and answers with the same bytes.
void register_echo_scheme(WebKitWebContext* context) {
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "echo");
  webkit_web_context_register_uri_scheme(
      context, "echo",
      [](WebKitURISchemeRequest* request, gpointer) {
        GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
        GOutputStream* sink = g_memory_output_stream_new_resizable();
        g_object_ref(request);
        g_output_stream_splice_async(
            sink, body, GOutputStreamSpliceFlags(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE | G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
            G_PRIORITY_DEFAULT, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
              auto* request = static_cast<WebKitURISchemeRequest*>(data);
              g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, nullptr);
              GBytes* bytes = g_memory_output_stream_steal_as_bytes(G_MEMORY_OUTPUT_STREAM(source));
              const char* type = soup_message_headers_get_content_type(
                  webkit_uri_scheme_request_get_http_headers(request), nullptr);
              GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
              WebKitURISchemeResponse* response =
                  webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
              webkit_uri_scheme_response_set_content_type(response, type ? type : "application/octet-stream");
              SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
              soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
              webkit_uri_scheme_response_set_http_headers(response, headers);
              webkit_uri_scheme_request_finish_with_response(request, response);
              g_object_unref(response);
              g_object_unref(stream);
              g_bytes_unref(bytes);
              g_object_unref(source);
              g_object_unref(request);
            },
            request);
        g_object_unref(body);
      },
      nullptr, nullptr);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double cpu_ms(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}
double thread_cpu_ms() { return cpu_ms(CLOCK_THREAD_CPUTIME_ID); }

// The text the page sends for the picture, as its JSON.stringify writes it.
std::string image_call_text() {
  std::string text = "{\"rgba\":[";
  for (size_t i = 0; i < 512 * 512 * 4; ++i) {
    if (i) text += ',';
    text += std::to_string(i & 255);
  }
  return text + "],\"width\":512,\"height\":512}";
}

// Thread CPU time, like the main thread's figure, so that a busy machine skews neither.
double plain_parse_ms(const std::string& text) {
  double start = thread_cpu_ms();
  Json parsed = Json::parse(text);
  double spent = thread_cpu_ms() - start;
  if (parsed["rgba"].size() != 512 * 512 * 4) std::exit(1);
  return spent;
}

// The object the page sends, as its JSON.stringify writes it, and a number array of the same
// length: what a parse linear in the text costs for that many bytes.
std::string keyed_object_text() {
  std::string text = "{";
  for (int i = 0; i < kKeys; ++i) text += (i ? ",\"key" : "\"key") + std::to_string(i) + "\":" + std::to_string(i);
  return text + "}";
}

std::string number_array_text(size_t length) {
  std::string text = "[0";
  for (int i = 1; text.size() + 12 < length; ++i) text += "," + std::to_string(i);
  text += ",";
  text.append(length - text.size() - 1, '1');
  return text + "]";
}

double keyed_parse_ms(const std::string& text) {
  double start = thread_cpu_ms();
  auto parsed = bridge::parse_json_text(text);
  double spent = thread_cpu_ms() - start;
  if (!parsed || parsed->size() != size_t(kKeys)) std::exit(1);
  return spent;
}

double array_parse_ms(const std::string& text) {
  double start = thread_cpu_ms();
  Json parsed = Json::parse(text);
  double spent = thread_cpu_ms() - start;
  if (!parsed.is_array()) std::exit(1);
  return spent;
}

// CPU time so far of the page's script thread, the main thread of the web process this
// process started, as the scheduler counts it (ms).
double page_thread_cpu_ms() {
  std::error_code ignored;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
    std::ifstream children(task.path() / "children");
    for (long pid; children >> pid;) {
      const std::string proc = "/proc/" + std::to_string(pid);
      std::string name;
      std::getline(std::ifstream(proc + "/comm"), name);
      if (name.rfind("WebKitWebProces", 0) != 0) continue;
      double ns = 0;
      std::ifstream(proc + "/schedstat") >> ns;
      return ns / 1e6;
    }
  }
  std::fprintf(stderr, "no web process found\n");
  std::exit(1);
}

double timed(test::BridgeWebView& page, const std::string& call) {
  std::string text = page.run("return await window.bench." + call + ";", std::chrono::minutes(5));
  char* end = nullptr;
  double ms = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) {
    std::fprintf(stderr, "%s failed: %s\n", call.c_str(), text.c_str());
    std::exit(1);
  }
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  runtime::App app(test::context_granting("plugin:bench|echo"));
  app.add_service(echo_service());
  app.add_service(services::make_image_service());
  auto page_bridge = bridge::make_page_bridge();
  if (!page_bridge) {
    std::fprintf(stderr, "%s\n", page_bridge.error().c_str());
    return 1;
  }
  bridge::install_bridge(app, *page_bridge);
  app.on_web_context(register_echo_scheme);
  std::string page_text = kPage;
  page_text.replace(page_text.find("BYTES"), 5, std::to_string(kLargeBytes));
  for (size_t at; (at = page_text.find("KEYS")) != std::string::npos;) page_text.replace(at, 4, std::to_string(kKeys));
  std::string huge_script = kHugeScript;
  huge_script.replace(huge_script.find("NUMBERS"), 7, std::to_string(kHugeNumbers));
  const std::string huge_start = "<!doctype html><meta charset=\"utf-8\">";
  test::BridgeWebView page(
      app, {{"/bench.html", page_text},
            {kHugePages[0].second, huge_start + huge_script},
            {kHugePages[1].second,
             huge_start + "<meta http-equiv=\"Content-Security-Policy\" content=\"connect-src 'self'\">" + huge_script}});
  if (!page.load("appasset://localhost/bench.html")) {
    std::fprintf(stderr, "the page did not load\n");
    return 1;
  }
  // Warm both paths once.
  timed(page, "invokeSmall(50)");
  timed(page, "schemeSmall(50)");
  timed(page, "invokeLarge(1)");
  timed(page, "schemeLarge(1)");
  timed(page, "invokeBurst(100)");
  timed(page, "schemeBurst(100)");
  timed(page, "imageNew()");
  timed(page, "invokeKeys()");
  timed(page, "schemeKeys()");
  const std::string image_text = image_call_text();
  const std::string keyed_text = keyed_object_text(), array_text = number_array_text(keyed_text.size());

  std::vector<double> image_main, image_parse;
  std::vector<double> keyed_parse, array_parse, invoke_keys, scheme_keys;
  std::vector<double> invoke_small, scheme_small, invoke_burst, scheme_burst, invoke_large, scheme_large;
  const std::string small = "(" + std::to_string(kSmallCalls) + ")", large = "(" + std::to_string(kLargeCalls) + ")";
  const std::string burst = "(" + std::to_string(kBurstCalls) + ")";
  // Per small call: wall-clock time, then CPU time of the client's main thread and of the
  // page's thread (us).
  std::vector<double> small_cpu[2][2];
  auto small_round = [&](const std::string& call, std::vector<double>& wall, std::vector<double>* cpu) {
    double client = thread_cpu_ms(), page_thread = page_thread_cpu_ms();
    wall.push_back(timed(page, call + small) * 1000 / kSmallCalls);
    cpu[0].push_back((thread_cpu_ms() - client) * 1000 / kSmallCalls);
    cpu[1].push_back((page_thread_cpu_ms() - page_thread) * 1000 / kSmallCalls);
  };
  for (int r = 0; r < rounds; ++r) {
    small_round("invokeSmall", invoke_small, small_cpu[0]);
    small_round("schemeSmall", scheme_small, small_cpu[1]);
    invoke_burst.push_back(timed(page, "invokeBurst" + burst));
    scheme_burst.push_back(timed(page, "schemeBurst" + burst));
    invoke_large.push_back(timed(page, "invokeLarge" + large) / kLargeCalls);
    scheme_large.push_back(timed(page, "schemeLarge" + large) / kLargeCalls);
    double cpu = thread_cpu_ms();
    timed(page, "imageNew()");
    image_main.push_back(thread_cpu_ms() - cpu);
    image_parse.push_back(plain_parse_ms(image_text));
    keyed_parse.push_back(keyed_parse_ms(keyed_text));
    array_parse.push_back(array_parse_ms(array_text));
    invoke_keys.push_back(timed(page, "invokeKeys()"));
    scheme_keys.push_back(timed(page, "schemeKeys()"));
    std::printf("round %d: object of 50,000 keys parse %.1f ms, number array %.1f ms; call invoke %.1f ms, echo %.1f ms\n",
                r + 1, keyed_parse.back(), array_parse.back(), invoke_keys.back(), scheme_keys.back());
    std::printf("round %d: small invoke %.1f us, echo %.1f us; 1,000 at once invoke %.1f ms, echo %.1f ms; "
                "8 MiB invoke %.1f ms, echo %.1f ms; JSON array main thread %.1f ms, parse %.1f ms\n",
                r + 1, invoke_small.back(), scheme_small.back(), invoke_burst.back(), scheme_burst.back(),
                invoke_large.back(), scheme_large.back(), image_main.back(), image_parse.back());
  }
  double is = median(invoke_small), ss = median(scheme_small), il = median(invoke_large), sl = median(scheme_large);
  double ib = median(invoke_burst), sb = median(scheme_burst);
  std::printf("median small JSON round trip: invoke %.1f us, bare scheme %.1f us, ratio %.2f (goal <= 1.0)\n", is, ss,
              is / ss);
  std::printf("median small JSON CPU per call: client main thread invoke %.1f us, echo %.1f us; "
              "page thread invoke %.1f us, echo %.1f us\n",
              median(small_cpu[0][0]), median(small_cpu[1][0]), median(small_cpu[0][1]), median(small_cpu[1][1]));
  std::printf("median 1,000 small at once:   invoke %.1f ms, bare scheme %.1f ms, ratio %.2f; %.0f vs %.0f calls/s\n", ib,
              sb, ib / sb, kBurstCalls * 1000 / ib, kBurstCalls * 1000 / sb);
  std::printf("median 8 MiB each way:        invoke %.1f ms, bare scheme %.1f ms, ratio %.2f (goal <= 1.1)\n", il, sl,
              il / sl);
  double im = median(image_main), ip = median(image_parse);
  std::printf("median JSON array of 1 MiB:   main thread %.1f ms, plain parse %.1f ms, ratio %.2f (goal <= 0.5)\n", im,
              ip, im / ip);
  double kp = median(keyed_parse), ap = median(array_parse), ik = median(invoke_keys), sk = median(scheme_keys);
  std::printf("median object of 50,000 keys (%zu bytes): parse %.1f ms, number array of the same length %.1f ms, "
              "ratio %.2f (goal <= 3); whole call invoke %.1f ms, bare scheme %.1f ms, ratio %.2f\n",
              keyed_text.size(), kp, ap, kp / ap, ik, sk, ik / sk);

  // 12 million numbers on each carrier: the scheme on the page as it is, then posted messages
  // on the same page under a policy that refuses the scheme.
  for (const auto& [name, path] : kHugePages) {
    if (!page.load(std::string("appasset://localhost") + path)) {
      std::fprintf(stderr, "the page %s did not load\n", path);
      return 1;
    }
    timed(page, "huge()");  // warm, and on the second page the scheme's refusal
    std::vector<double> main_cpu, client_cpu, wall;
    for (int r = 0; r < rounds; ++r) {
      double main_before = thread_cpu_ms(), client_before = cpu_ms(CLOCK_PROCESS_CPUTIME_ID);
      wall.push_back(timed(page, "huge()"));
      main_cpu.push_back(thread_cpu_ms() - main_before);
      client_cpu.push_back(cpu_ms(CLOCK_PROCESS_CPUTIME_ID) - client_before);
      std::printf("round %d: 12 million numbers by %s: main thread %.1f ms of the client's %.1f ms CPU; %.1f ms\n",
                  r + 1, name, main_cpu.back(), client_cpu.back(), wall.back());
    }
    double m = median(main_cpu), c = median(client_cpu);
    std::printf("median 12 million numbers by %s: main thread %.1f ms CPU, whole client %.1f ms, share %.2f "
                "(goal <= 0.25); call %.1f ms\n",
                name, m, c, m / c, median(wall));
  }
  return 0;
}
