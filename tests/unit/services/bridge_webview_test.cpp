// The page bridge in a real web view: injected globals, both carriers, the gate's texts,
// the key, and the app service, as a page on the development origin and the built-in page
// see them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "../../support/webview_harness.h"
#include "bridge/assets/builtin_asset_table.h"
#include "bridge/bridge.h"
#include "context/builtin_context.h"
#include "services/app/app_service.h"
#include "services/channel/channel_service.h"
#include "services/embedded_scripts.h"
#include "services/image/image_service.h"
#include "services/path/path_service.h"

namespace tavro {
namespace {

// Pages served from this origin count as the development origin. The loopback server below listens
// on the matching port.
constexpr char kDevOrigin[] = "http://localhost:3000";
constexpr uint16_t kDevPort = 3000;

// Runs before the bridge's own scripts: it can watch the transport's requests (and so
// learn the key, which no page script can) and switch the command scheme off.
constexpr char kTransportProbe[] = R"JS(
(function () {
  const realFetch = window.fetch;
  // Taken now, so traps a page plants later never see what the probe reads.
  const has = Headers.prototype.has, get = Headers.prototype.get;
  window.__probe = { ipcFetches: 0, key: null, breakScheme: false, consoleErrors: [], commands: [] };
  const realError = console.error;
  console.error = function (...args) {
    window.__probe.consoleErrors.push(args.map(String).join(" "));
    return realError.apply(this, args);
  };
  window.fetch = function (url, init) {
    if (String(url).startsWith("ipc:")) {
      window.__probe.ipcFetches++;
      window.__probe.commands.push(decodeURIComponent(String(url).slice("ipc://localhost/".length)));
      const headers = new Headers((init && init.headers) || {});
      if (has.call(headers, "Bridge-Invoke-Key")) window.__probe.key = get.call(headers, "Bridge-Invoke-Key");
      if (window.__probe.breakScheme) return Promise.reject(new TypeError("scheme switched off by the test"));
    }
    return realFetch.apply(this, arguments);
  };
})();
)JS";

// A page that frames the attacker's page from http://{host}:3000 and hears what it reports.
std::string framing_page(const std::string& frame_host) {
  return "<!doctype html><html><body><script>window.__frameReady = new Promise((resolve) => {"
         "  window.addEventListener('message', (e) => { if (e.data === 'ready') resolve(); }); });"
         "window.__frameReport = new Promise((resolve) => {"
         "  window.addEventListener('message', (e) => { if (e.data !== 'ready') resolve(e.data); }); });"
         "</script><iframe src=\"http://" + frame_host + ":3000/attacker\"></iframe></body></html>";
}

// Handed the page's key, the frame calls over the command scheme itself.
constexpr char kAttackerFrame[] = R"HTML(<!doctype html><html><body><script>
window.addEventListener('message', async (e) => {
  let scheme;
  try {
    const r = await fetch('ipc://localhost/' + encodeURIComponent('plugin:app|version'), { method: 'POST', body: '{}',
      headers: { 'Content-Type': 'application/json', 'Bridge-Callback': '1', 'Bridge-Error': '2',
                 'Bridge-Invoke-Key': e.data.key } });
    scheme = { response: r.headers.get('Bridge-Response'), body: await r.text() };
  } catch (x) {
    scheme = { failed: String(x) };
  }
  parent.postMessage({ scheme }, '*');
});
parent.postMessage('ready', '*');
</script></body></html>)HTML";

// Pages the loopback server serves on the development port, keyed by path. "/" holds a same-origin
// iframe that the globals check inspects.
const std::map<std::string, std::string> kDevPages = {
    {"/", "<!doctype html><html><body><p>dev</p><iframe src=\"/frame\"></iframe></body></html>"},
    {"/frame", "<!doctype html><html><body>frame</body></html>"},
    {"/frames-other-host", framing_page("127.0.0.1")},
    {"/frames-dev-origin", framing_page("localhost")},
    {"/attacker", kAttackerFrame},
};
const std::map<std::string, std::string> kBuiltinPages = {
    {"/index.html", "<!doctype html><html><body>built in</body></html>"},
    {"/frames-dev-origin.html", framing_page("localhost")},
};

// Throws instead of asserting because it runs from the fixture's member initializer, where gtest
// assertions cannot return from a constructor.
std::shared_ptr<const context::BuiltInContext> program_context() {
  auto ctx = context::build_builtin_context(
      std::make_unique<bridge::BuiltInAssetTable>(std::span<const bridge::EmbeddedAsset>{}));
  if (!ctx) throw std::runtime_error(ctx.error());
  return std::make_shared<const context::BuiltInContext>(std::move(*ctx));
}

// The application's page services that these tests call, the bridge, and one web view.
struct BridgePage : ::testing::Test {
  std::shared_ptr<bridge::PageBridge> page_bridge;
  runtime::App app{program_context()};
  std::unique_ptr<test::LoopbackServer> server;
  std::unique_ptr<test::BridgeWebView> page;

  // Order matters here. Services are added first. The probe's on_webview hook is registered before
  // install_bridge, so its script is injected ahead of the bridge's. The server and web view are
  // created last, so the first load sees all of them.
  void SetUp() override {
    test::Headless::ensure();
    runtime::init_main_thread();
    ASSERT_TRUE(app.add_and_setup_service(services::make_path_service()).ok());
    ASSERT_TRUE(app.add_and_setup_service(services::make_app_service()).ok());
    ASSERT_TRUE(app.add_and_setup_service(services::make_image_service()).ok());
    auto made = bridge::make_page_bridge();
    ASSERT_TRUE(made.ok()) << made.error();
    page_bridge = std::move(*made);
    // The channel service holds the same page_bridge that install_bridge receives below.
    ASSERT_TRUE(app.add_and_setup_service(services::make_channel_service(page_bridge)).ok());
    // The window service's page script alone: its commands are not what these tests look at.
    app.add_service({.name = "window", .page_script = std::string(services::scripts::window_drag_region)});
    // The probe's hooks come first, so its script is injected before the bridge's.
    app.on_webview([](runtime::WebView& view) {
      // The probe goes into the top frame only and runs at document start, so fetch is wrapped
      // before any page script runs.
      WebKitUserScript* probe =
          webkit_user_script_new(kTransportProbe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view.webkit()), probe);
      // The content manager keeps its own reference to the script, so this one is released.
      webkit_user_script_unref(probe);
    });
    bridge::install_bridge(app, page_bridge);
    server = std::make_unique<test::LoopbackServer>(kDevPort, kDevPages);
    page = std::make_unique<test::BridgeWebView>(app, kBuiltinPages);
  }
  void TearDown() override {
    // The web view goes first, then the server; the app and bridge members outlive both.
    page.reset();
    server.reset();
  }

  std::string run(const std::string& body) { return page->run(body); }
  // Text that is not JSON comes back as the string "unparsable: <text>". A comparison then fails
  // while showing the text, instead of an exception ending the test.
  Json run_json(const std::string& body) {
    std::string text = run(body);
    try {
      return Json::parse(text);
    } catch (...) {
      return Json("unparsable: " + text);
    }
  }
};

// One invoke in the page: {"ok": result} or {"err": error}; ArrayBuffers become
// {"bytes": [...]}.
constexpr char kInvokeHelper[] = R"JS(
  const invoke = window.__BRIDGE_INTERNALS__.invoke;
  async function call(cmd, payload, options) {
    try {
      const value = await invoke(cmd, payload, options);
      return { ok: value instanceof ArrayBuffer ? { bytes: Array.from(new Uint8Array(value)) } : value };
    } catch (e) {
      return { err: e };
    }
  }
)JS";

// One row of the call table. payload_js is pasted into the script as code, not as a string.
struct Expected {
  std::string cmd;
  std::string payload_js;  // a JavaScript expression
  Json scheme_answer;
  Json fallback_answer;  // null: the same as over the scheme
};

// Emits one awaited call per row, so answers come back in table order. cmd is JSON-encoded into a
// string literal, while payload_js goes in verbatim.
std::string calls_script(const std::vector<Expected>& calls) {
  std::string js = kInvokeHelper;
  js += "const out = [];\n";
  for (const auto& c : calls) js += "out.push(await call(" + Json(c.cmd).dump() + ", " + c.payload_js + "));\n";
  return js + "return out;";
}

const std::vector<Expected>& command_table() {
  // Grants are matched exactly and by case on both plugin and command: "App", "Plugin" and a
  // trailing "|x" are refused. register_listener passes the grant but no service handles it, and
  // the unknown plugin os gets its own text.
  static const std::vector<Expected> table = {
      {"plugin:app|version", "{}", {{"ok", "1.0.3"}}, nullptr},
      {"plugin:app|name", "undefined", {{"ok", "Tavro"}}, nullptr},
      {"plugin:app|identifier", "{}", {{"ok", "app.tavro.desktop"}}, nullptr},
      {"plugin:app|runtime_version", "{}", {{"ok", "2.12.1"}}, nullptr},
      {"plugin:app|bundle_type", "{}", {{"ok", "appimage"}}, nullptr},
      {"plugin:app|supports_multiple_windows", "{}", {{"ok", true}}, nullptr},
      {"plugin:window|destroy", "{}", {{"err", "Command plugin:window|destroy not allowed by ACL"}}, nullptr},
      {"plugin:App|version", "{}", {{"err", "Command plugin:App|version not allowed by ACL"}}, nullptr},
      {"Plugin:app|version", "{}", {{"err", "Command Plugin:app|version not allowed by ACL"}}, nullptr},
      {"plugin:app|version|x", "{}", {{"err", "Command plugin:app|version|x not allowed by ACL"}}, nullptr},
      {"plugin:app|register_listener", "{}", {{"err", "Command register_listener not found"}}, nullptr},
      {"plugin:os|version", "{}", {{"err", "plugin os not found"}}, nullptr},
      {"plugin:path|basename", "{path: '/a/b.txt'}", {{"ok", "b.txt"}}, nullptr},
      {"plugin:path|basename", "{path: 5}",
       {{"err", "invalid args `path` for command `basename`: expected a string, found the number 5"}}, nullptr},
      {"plugin:path|basename", "{}",
       {{"err", "invalid args `path` for command `basename`: command basename missing required key path"}}, nullptr},
      // Bytes travel as bytes over the scheme; the fallback turns them into a JSON array.
      {"plugin:path|basename", "new Uint8Array([1, 2])",
       {{"err", "invalid args `path` for command `basename`: command basename expected a value for key path but the "
                "IPC call used a bytes payload"}},
       {{"err", "invalid args `path` for command `basename`: command basename missing required key path"}}},
      {"plugin:path|basename", "new Uint8Array([1, 2]).buffer",
       {{"err", "invalid args `path` for command `basename`: command basename expected a value for key path but the "
                "IPC call used a bytes payload"}},
       {{"err", "invalid args `path` for command `basename`: command basename missing required key path"}}},
      // An object of a class of its own is no buffer: it goes as JSON.
      {"plugin:path|basename", "new (class { constructor() { this.path = '/c/d.txt'; } })()", {{"ok", "d.txt"}},
       nullptr},
      {"plugin:path|join", "{paths: ['a', '', 'b']}", {{"ok", "a/b"}}, nullptr},
      {"plugin:path|join", "new Map([['paths', ['x', 'y']]])", {{"ok", "x/y"}}, nullptr},
      // Values inside a payload: the serialising member, bytes and a record without a prototype.
      {"plugin:path|join", "{paths: ['a', {__BRIDGE_TO_IPC_KEY__() { return 'b'; }}]}", {{"ok", "a/b"}}, nullptr},
      {"plugin:image|from_bytes", "{bytes: new Uint8Array([4, 5])}",
       {{"err", "failed to process image: The image format could not be determined"}}, nullptr},
      {"plugin:path|basename", "Object.assign(Object.create(null), {path: '/a/b.txt'})", {{"ok", "b.txt"}}, nullptr},
  };
  return table;
}

std::vector<Json> expected_answers(bool fallback) {
  std::vector<Json> out;
  // A row's fallback answer is used only when the fallback is asked for and that answer is not
  // null. For example, the Uint8Array rows expect "missing required key path" on the fallback
  // instead of the bytes-payload text.
  for (const auto& c : command_table()) out.push_back(fallback && !c.fallback_answer.is_null() ? c.fallback_answer : c.scheme_answer);
  return out;
}

// Each table row is sent over the scheme first, one fetch per row. Then one call is sent with
// breakScheme set: its fetch fails and it is answered over the fallback. The whole table, sent
// again, adds no further fetch. The count ends at table size plus one.
TEST_F(BridgePage, DevelopmentOriginGetsEveryTextOverBothCarriers) {
  ASSERT_TRUE(page->load(std::string(kDevOrigin) + "/"));

  Json over_scheme = run_json(calls_script(command_table()));
  EXPECT_EQ(over_scheme, Json(expected_answers(false)));
  Json fetches = run_json("return window.__probe.ipcFetches;");
  EXPECT_EQ(fetches, Json(command_table().size()));

  // One failed request switches the page to the message fallback for good.
  Json switched = run_json(std::string(kInvokeHelper) +
                           "window.__probe.breakScheme = true; const r = await call('plugin:app|version', {});"
                           "window.__probe.breakScheme = false; return r;");
  // The call whose fetch failed still resolves with the right value, so the switch costs the page
  // no answer.
  EXPECT_EQ(switched, Json({{"ok", "1.0.3"}}));
  Json over_fallback = run_json(calls_script(command_table()));
  EXPECT_EQ(over_fallback, Json(expected_answers(true)));
  EXPECT_EQ(run_json("return window.__probe.ipcFetches;"), Json(command_table().size() + 1))
      << "after the switch no call tries the scheme again";
}

// image|new gets 8 values for a 1 by 2 image, four per pixel. rgba then returns those bytes, and
// size returns the dimensions. The same script runs three ways: over the scheme, over the fallback
// after the switch, and by posting messages directly.
TEST_F(BridgePage, BytesAndStructuredResultsCrossBothCarriers) {
  ASSERT_TRUE(page->load(std::string(kDevOrigin) + "/"));
  const std::string script = std::string(kInvokeHelper) + R"JS(
    const made = await call('plugin:image|new', { rgba: [1, 2, 3, 4, 5, 6, 7, 8], width: 1, height: 2 });
    return [made.ok, await call('plugin:image|rgba', { rid: made.ok }), await call('plugin:image|size', { rid: made.ok })];
  )JS";
  const Json bytes = {1, 2, 3, 4, 5, 6, 7, 8};
  const Json size = {{"ok", {{"width", 1}, {"height", 2}}}};
  Json scheme = run_json(script);
  ASSERT_EQ(scheme.size(), 3u) << scheme;
  // Over the scheme the result arrives as an ArrayBuffer, which the helper turns into {"bytes":
  // [...]}.
  EXPECT_EQ(scheme[1], Json({{"ok", {{"bytes", bytes}}}}));
  EXPECT_EQ(scheme[2], size);

  // After the page's own switch its messages say the scheme is blocked: results come as
  // callback scripts, so bytes arrive as an array of numbers.
  run("window.__probe.breakScheme = true; return null;");
  Json fallback = run_json(script);
  ASSERT_EQ(fallback.size(), 3u) << fallback;
  EXPECT_EQ(fallback[1], Json({{"ok", bytes}}));
  EXPECT_EQ(fallback[2], size);

  // A message that does not say so gets bytes and objects through reply channels.
  Json direct = run_json(R"JS(
    const I = window.__BRIDGE_INTERNALS__;
    const post = (cmd, payload) => new Promise((resolve, reject) => {
      const ok = I.transformCallback(resolve, true), error = I.transformCallback(reject, true);
      window.ipc.postMessage(JSON.stringify({ __BRIDGE_INVOKE_KEY__: window.__probe.key, cmd, callback: ok, error,
                                              payload, options: {} }));
    });
    const rid = await post('plugin:image|new', { rgba: [9, 8, 7], width: 1, height: 1 });
    const rgba = await post('plugin:image|rgba', { rid });
    return { isBuffer: rgba instanceof ArrayBuffer, bytes: Array.from(new Uint8Array(rgba)),
             size: await post('plugin:image|size', { rid }) };
  )JS");
  EXPECT_EQ(direct, Json::parse(R"({"isBuffer": true, "bytes": [9, 8, 7], "size": {"width": 1, "height": 1}})"));
}

// Ten raw fetches, each lacking or breaking one thing, show the order of the checks: method, key,
// callback header, error header, content type, body. A callback of "-7" and an error id of
// 4294967296, one past the unsigned 32-bit range, both get the numeric-string text. The last
// request's "+7" is accepted. A missing JSON body is answered normally.
TEST_F(BridgePage, TransportFailuresReachThePageWithTheirTexts) {
  ASSERT_TRUE(page->load(std::string(kDevOrigin) + "/"));
  // The first call makes the page send its key, so the probe holds it before the raw requests read
  // window.__probe.key.
  ASSERT_EQ(run_json(std::string(kInvokeHelper) + "return await call('plugin:app|version', {});"),
            Json({{"ok", "1.0.3"}}));
  Json answers = run_json(R"JS(
    const key = window.__probe.key;
    const ids = { 'Bridge-Callback': '1', 'Bridge-Error': '2' };
    async function send(name, init) {
      const r = await fetch('ipc://localhost/' + encodeURIComponent(name), init);
      return [r.status, r.headers.get('Bridge-Response'), (r.headers.get('Content-Type') || '').split(';')[0],
              await r.text()];
    }
    const json = { 'Content-Type': 'application/json' };
    return [
      await send('plugin:app|version', { method: 'OPTIONS' }),
      await send('plugin:app|version', { method: 'GET' }),
      await send('plugin:app|version', { method: 'POST' }),
      await send('plugin:app|version', { method: 'POST', headers: { 'Bridge-Invoke-Key': key } }),
      await send('plugin:app|version', { method: 'POST', headers: { 'Bridge-Invoke-Key': key, 'Bridge-Callback': '-7' } }),
      await send('plugin:app|version', { method: 'POST', headers: { 'Bridge-Invoke-Key': key, ...ids, 'Bridge-Error': '4294967296' } }),
      await send('plugin:app|version', { method: 'POST', body: 'x', headers: { 'Content-Type': 'text/plain', 'Bridge-Invoke-Key': key, ...ids } }),
      await send('plugin:app|version', { method: 'POST', body: '{', headers: { ...json, 'Bridge-Invoke-Key': key, ...ids } }),
      await send('plugin:path|dirname', { method: 'POST', body: '{"path": "/"}', headers: { ...json, 'Bridge-Invoke-Key': key, ...ids } }),
      await send('plugin:app|version', { method: 'POST', headers: { ...json, 'Bridge-Invoke-Key': key, ...ids, 'Bridge-Callback': '+7' } }),
    ];
  )JS");
  ASSERT_TRUE(answers.is_array() && answers.size() == 10) << answers;
  // OPTIONS gets 200 with no body or content type. A command that fails gets 200 with
  // Bridge-Response "error" and its message as JSON, while malformed requests get 500 and plain
  // text.
  const Json expected = Json::parse(R"([
    [200, null, "", ""],
    [405, null, "text/plain", "only POST and OPTIONS are allowed"],
    [500, null, "text/plain", "missing Bridge-Invoke-Key header"],
    [500, null, "text/plain", "missing Bridge-Callback header"],
    [500, null, "text/plain", "Bridge callback header value must be a numeric string"],
    [500, null, "text/plain", "Bridge error header value must be a numeric string"],
    [500, null, "text/plain", "content type text/plain is not implemented"],
    [500, null, "text/plain", "PARSE"],
    [200, "error", "application/json", "\"path does not have a parent\""],
    [200, "ok", "application/json", "\"1.0.3\""]
  ])");
  for (size_t i = 0; i < expected.size(); ++i) {
    // The exact parse-error text is not pinned down, so that row is matched on status 500 and a
    // "parse error" substring only.
    if (expected[i][3] == "PARSE") {
      EXPECT_EQ(answers[i][0], 500);
      EXPECT_NE(answers[i][3].get<std::string>().find("parse error"), std::string::npos) << answers[i];
      continue;
    }
    EXPECT_EQ(answers[i], expected[i]) << "request " << i;
  }

  // A reply without Bridge-Response rejects the call with the body.
  Json deep = run_json(std::string(kInvokeHelper) +
                       "let v = 0; for (let i = 0; i < 600; i++) v = { a: v }; return await call('plugin:app|version', v);");
  ASSERT_TRUE(deep.contains("err")) << deep;
  EXPECT_NE(deep["err"].get<std::string>().find("deeper than 512"), std::string::npos) << deep;
}

// A message with the key that does not parse is answered by a console error alone; one
// without the key written first is dropped before it is read: no console error either.
TEST_F(BridgePage, AKeyedMessageThatDoesNotParseGetsAConsoleErrorAndAKeylessOneNothing) {
  // Five bad messages are posted. A missing payload, a header name with a space and a body cut
  // short after the key each log one console error, in that order. "not json" and a message whose
  // key is written last are dropped. None of them settles a callback. The genuine message at the
  // end is awaited, which proves all five were handled.
  ASSERT_TRUE(page->load(std::string(kDevOrigin) + "/"));
  ASSERT_EQ(run_json(std::string(kInvokeHelper) + "return await call('plugin:app|version', {});"),
            Json({{"ok", "1.0.3"}}));
  // stderr is captured to read the shell's drop log, since dropped messages never reach the page.
  testing::internal::CaptureStderr();
  Json outcome = run_json(R"JS(
    const I = window.__BRIDGE_INTERNALS__;
    const key = window.__probe.key;
    const settled = [];
    const ok = I.transformCallback(() => settled.push('ok')), error = I.transformCallback(() => settled.push('error'));
    const post = (message) => window.ipc.postMessage(JSON.stringify(message));
    post({ __BRIDGE_INVOKE_KEY__: key, cmd: 'plugin:app|version', callback: ok, error });
    post({ __BRIDGE_INVOKE_KEY__: key, cmd: 'plugin:app|version', callback: ok, error, payload: {},
           options: { headers: { 'Bad Name': 'v' } } });
    window.ipc.postMessage(JSON.stringify({ __BRIDGE_INVOKE_KEY__: key }).slice(0, -1) + ',"cmd":');
    window.ipc.postMessage('not json');
    post({ cmd: 'plugin:app|version', callback: ok, error, payload: {}, __BRIDGE_INVOKE_KEY__: key });
    // Messages are handled in order: once a genuine one is answered, those before were handled.
    await new Promise((resolve, reject) => {
      const genuine = I.transformCallback(resolve, true), failed = I.transformCallback(reject, true);
      post({ __BRIDGE_INVOKE_KEY__: key, cmd: 'plugin:app|version', callback: genuine, error: failed, payload: {} });
    });
    return { settled, errors: window.__probe.consoleErrors };
  )JS");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(outcome["settled"], Json::array());
  ASSERT_EQ(outcome["errors"].size(), 3u) << outcome;
  EXPECT_NE(outcome["errors"][0].get<std::string>().find("payload"), std::string::npos) << outcome;
  EXPECT_EQ(outcome["errors"][1], "invalid header `Bad Name` `v`");
  EXPECT_NE(outcome["errors"][2].get<std::string>().find("parse error"), std::string::npos) << outcome;
  std::vector<std::string> dropped;
  // Splits the captured stderr at newlines and keeps lines reporting a missing key prefix. A last
  // line without a newline is not scanned.
  for (size_t start = 0, end; (end = err.find('\n', start)) != std::string::npos; start = end + 1)
    if (err.find("does not begin with the bridge key", start) < end) dropped.push_back(err.substr(start, end - start));
  // The second is counted for a summary that comes later.
  ASSERT_EQ(dropped.size(), 1u) << err;
  // "not json" is 8 characters long, so the logged line gives the message's size. No line may
  // contain the command text itself.
  EXPECT_NE(dropped[0].find(" 8 characters"), std::string::npos) << dropped[0];
  EXPECT_EQ(err.find("plugin:app|version"), std::string::npos) << "a line held the message";
}

// A message long enough to be parsed on a worker holds back the messages after it, short
// or long, broken or not: the page hears of them in the order it posted them.
TEST_F(BridgePage, PostedMessagesAreAnsweredInTheOrderTheyCame) {
  // The first, third and fourth messages carry 2^20 numbers each. The third is cut by one
  // character, so its answer is a console error. customProtocolIpcBlocked makes answers come back
  // as callback scripts. The basename of each path is the word the page hears, e.g. "/long/first"
  // gives "first".
  ASSERT_TRUE(page->load(std::string(kDevOrigin) + "/"));
  ASSERT_EQ(run_json(std::string(kInvokeHelper) + "return await call('plugin:app|version', {});"),
            Json({{"ok", "1.0.3"}}));
  Json heard = run_json(R"JS(
    const I = window.__BRIDGE_INTERNALS__;
    const key = window.__probe.key;
    const heard = [];
    let allHeard;
    const all = new Promise((resolve) => { allHeard = resolve; });
    const hear = (what) => { heard.push(what); if (heard.length === 5) allHeard(); };
    const realError = console.error;
    console.error = (...args) => { hear('console error'); realError(...args); };
    const message = (payload) => JSON.stringify({ __BRIDGE_INVOKE_KEY__: key, cmd: 'plugin:path|basename',
      callback: I.transformCallback(hear, true), error: I.transformCallback(hear, true), payload,
      options: { customProtocolIpcBlocked: true } });
    const long = (name) => ({ path: '/long/' + name, numbers: Array.from({ length: 1 << 20 }, (_, i) => i) });
    window.ipc.postMessage(message(long('first')));
    window.ipc.postMessage(message({ path: '/short/second' }));
    window.ipc.postMessage(message(long('third')).slice(0, -1));
    window.ipc.postMessage(message(long('fourth')));
    window.ipc.postMessage(message({ path: '/short/fifth' }));
    await all;
    return heard;
  )JS");
  // The expected list is in posting order: the short second message waits behind the long first
  // one.
  EXPECT_EQ(heard, Json({"first", "second", "console error", "fourth", "fifth"}));
}

// The key the probe saw is 20 characters long. Both carriers are then tried with a wrong key, and
// the stderr log is checked for what it reveals.
TEST_F(BridgePage, AWrongKeyGetsNoAnswerOverEitherCarrier) {
  ASSERT_TRUE(page->load(std::string(kDevOrigin) + "/"));
  ASSERT_EQ(run_json(std::string(kInvokeHelper) + "return await call('plugin:app|version', {});"),
            Json({{"ok", "1.0.3"}}));
  std::string key = run_json("return window.__probe.key;").get<std::string>();
  ASSERT_EQ(key.size(), 20u);

  testing::internal::CaptureStderr();
  // The scheme request is finished as failed, before its body (which would not parse) is
  // read. Each fallback message is handled in order, so the answer to a genuine one that
  // follows means the wrong one was passed over.
  Json settled = run_json(R"JS(
    const I = window.__BRIDGE_INTERNALS__;
    const key = window.__probe.key;  // the probe would take the forged one next
    const settled = [];
    const ids = (name) => [I.transformCallback(() => settled.push(name + ' ok'), true),
                           I.transformCallback(() => settled.push(name + ' error'), true)];
    const [c1, e1] = ids('scheme');
    await fetch('ipc://localhost/' + encodeURIComponent('plugin:window|destroy'), { method: 'POST', body: '{',
      headers: { 'Content-Type': 'application/json', 'Bridge-Callback': String(c1), 'Bridge-Error': String(e1),
                 'Bridge-Invoke-Key': 'not-the-key' } })
      .then((r) => settled.push('scheme response ' + r.status), (e) => settled.push('scheme failed'));
    const [c2, e2] = ids('fallback');
    window.ipc.postMessage(JSON.stringify({ __BRIDGE_INVOKE_KEY__: 'also-wrong', cmd: 'plugin:app|version',
                                            callback: c2, error: e2, payload: {} }));
    await new Promise((resolve, reject) => {
      const ok = I.transformCallback(resolve, true), error = I.transformCallback(reject, true);
      window.ipc.postMessage(JSON.stringify({ __BRIDGE_INVOKE_KEY__: key, cmd: 'plugin:app|version', callback: ok,
                                              error, payload: {} }));
    });
    return settled;
  )JS");
  // Makes the drop counter write its summary now, so the second refusal's line is in the captured
  // text.
  page_bridge->drops().flush();  // the second refusal is counted, not left to the timer
  std::string err = testing::internal::GetCapturedStderr();

  // Only the fetch's rejection ran. Neither the scheme's nor the fallback's callbacks were called.
  EXPECT_EQ(settled, Json({"scheme failed"})) << "no callback ran and the scheme request ended unanswered";
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = err.find('\n', start)) != std::string::npos; start = end + 1)
    if (err.find("wrong bridge key", start) < end) lines.push_back(err.substr(start, end - start));
  // Both carriers' refusals share one budget of lines: the second, within the second, is only counted.
  ASSERT_EQ(lines.size(), 2u) << err;
  // The first refusal line names the key that was sent, and the genuine key appears nowhere in
  // stderr.
  EXPECT_NE(lines[0].find("not-the-key"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "dropped 1 more page message: 1 with a wrong bridge key");
  EXPECT_EQ(err.find(key), std::string::npos) << "the expected key was written";
}

// A frame of another origin that holds the key (stolen, or handed over by its page) gets
// the refusal over the command scheme, whichever origins the two are and whatever each
// is granted on its own.
TEST_F(BridgePage, AFrameOfAnotherOriginCannotCallWithTheKey) {
  // In each case a page frames a page of another origin. The page first makes its own call, so the
  // probe holds the key. It waits for the frame's 'ready' and then hands it the key. The frame's
  // own scheme fetch must come back with Bridge-Response "error" and the grant refusal.
  struct Case {
    std::string page;
    const char* frame;
  };
  const std::vector<Case> cases = {
      {"appasset://localhost/frames-dev-origin.html", "granted frame in the built-in page"},
      {"http://127.0.0.1:3000/frames-dev-origin", "granted frame in a page of no grant"},
      {std::string(kDevOrigin) + "/frames-other-host", "frame of no grant in a granted page"},
  };
  const Json refused = {{"scheme", {{"response", "error"}, {"body", "\"Command plugin:app|version not allowed by ACL\""}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    ASSERT_TRUE(page->load(c.page));
    Json report = run_json(std::string(kInvokeHelper) + R"JS(
      const own = await call('plugin:app|name', {});
      await window.__frameReady;
      document.querySelector('iframe').contentWindow.postMessage({ key: window.__probe.key }, '*');
      return { own, frame: await window.__frameReport };
    )JS");
    ASSERT_TRUE(report.contains("frame")) << report;
    EXPECT_EQ(report["frame"], refused);
  }
  // The page itself is still answered.
  EXPECT_EQ(run_json(std::string(kInvokeHelper) + "return await call('plugin:app|version', {});"),
            Json({{"ok", "1.0.3"}}));
}

// Reads a file under tests/fixtures in the source tree. A missing file yields an empty string,
// which the caller asserts against.
std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(TAVRO_SOURCE_DIR) + "/tests/fixtures/" + name);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A page that replaces built-ins and plants accessors before its first call must not meet
// the key on either carrier, whatever the payload.
TEST_F(BridgePage, PageTrapsNeverSeeTheKeyOnEitherCarrier) {
  // The trap fixture runs before the helper. Each canary line drives one trapped built-in
  // (Headers.set, JSON.stringify, String.slice, TextEncoder with Array.isArray), so the trap log
  // proves the traps fired. The same five calls then run over the scheme and, after breakScheme,
  // over the fallback.
  ASSERT_TRUE(page->load(std::string(kDevOrigin) + "/"));
  std::string traps = read_fixture("bridge/key_traps.js");
  ASSERT_FALSE(traps.empty());
  Json outcome = run_json(traps + kInvokeHelper + R"JS(
    new Headers().set('x-canary', 'canary-one');
    JSON.stringify({ c: 'canary-two' });
    'canary-three'.slice(0);  // a string as `this`, as a transport's own call would hand it
    Array.isArray(new TextEncoder().encode('canary-four'));
    const calls = async () => [
      await call('plugin:app|version', {}),
      await call('plugin:path|join', { paths: ['a', 'b'] }, { headers: { 'X-Extra': '1' } }),
      await call('plugin:path|join', new Map([['paths', ['c']]])),
      await call('plugin:image|from_bytes', new Uint8Array([1, 2, 3])),
      await call('plugin:image|from_bytes', { bytes: new Uint8Array([4, 5]).buffer }),
    ];
    const scheme = await calls();
    window.__probe.breakScheme = true;
    const fallback = await calls();
    return { scheme, fallback, fetches: window.__probe.ipcFetches, trapped: window.__trapped.join('\n') };
  )JS");
  ASSERT_TRUE(outcome.contains("trapped")) << outcome;
  // Asked only now: the answer to this script passes through the traps too.
  Json probe_key = run_json("return window.__probe.key;");
  std::string key = probe_key.is_string() ? probe_key.get<std::string>() : "";
  ASSERT_EQ(key.size(), 20u) << probe_key;
  // Five calls over the scheme, then one more that failed there and moved to the fallback.
  EXPECT_EQ(outcome["fetches"], 6) << outcome;
  for (const char* carrier : {"scheme", "fallback"}) {
    const Json& answers = outcome[carrier];
    ASSERT_EQ(answers.size(), 5u) << carrier << outcome;
    EXPECT_EQ(answers[0], Json({{"ok", "1.0.3"}})) << carrier;
    EXPECT_EQ(answers[1], Json({{"ok", "a/b"}})) << carrier;
    EXPECT_EQ(answers[2], Json({{"ok", "c"}})) << carrier;
    // The error text for raw bytes sent to from_bytes is not pinned down, only that the call
    // fails.
    EXPECT_TRUE(answers[3].contains("err")) << carrier << answers[3];
    EXPECT_EQ(answers[4], Json({{"err", "failed to process image: The image format could not be determined"}}))
        << carrier;
  }
  std::string trapped = outcome["trapped"].get<std::string>();
  for (const char* canary : {"canary-one", "canary-two", "canary-three", "canary-four"})
    EXPECT_NE(trapped.find(canary), std::string::npos) << "the traps did not write down " << canary;
  // The log contains every canary but never the key.
  EXPECT_EQ(trapped.find(key), std::string::npos) << "a trap saw the key";
}

// The page leaves the scheme for the fallback when a request or its answer fails, never
// because one of its own callbacks threw.
TEST_F(BridgePage, OnlyAFailedAnswerMovesThePageToTheFallback) {
  // This service answers locale with text that is not JSON. It claims no other command.
  app.add_service({.name = "os", .on_command = [](runtime::CommandCall& call) {
                     if (call.command != "locale") return false;
                     call.responder->respond(runtime::ReplyJson{"[1,"});  // no JSON: the page cannot read it
                     return true;
                   }});
  ASSERT_TRUE(page->load(std::string(kDevOrigin) + "/"));
  // The page's own callback throws after receiving the value. The two calls that follow must still
  // go over the scheme: the direct I.ipc call plus two calls make 3 fetches.
  Json thrown = run_json(std::string(kInvokeHelper) + R"JS(
    const I = window.__BRIDGE_INTERNALS__;
    const before = window.__probe.ipcFetches;
    let ran;
    const answered = new Promise((resolve) => { ran = resolve; });
    const ok = I.transformCallback((value) => { ran(value); throw new Error('the page callback fails'); }, true);
    const error = I.transformCallback(() => {}, true);
    I.ipc({ cmd: 'plugin:app|version', callback: ok, error, payload: {} });
    const value = await answered;
    const next = [await call('plugin:app|version', {}), await call('plugin:app|name', {})];
    return { value, next, fetches: window.__probe.ipcFetches - before };
  )JS");
  EXPECT_EQ(thrown, Json({{"value", "1.0.3"}, {"next", {{{"ok", "1.0.3"}}, {{"ok", "Tavro"}}}}, {"fetches", 3}}));

  // locale's unreadable answer over the scheme counts as a failed answer. The call is sent again
  // on the fallback and the page stays there, so the following call adds no fetch.
  Json unreadable = run_json(std::string(kInvokeHelper) + R"JS(
    const before = window.__probe.ipcFetches;
    const answer = await call('plugin:os|locale', {});
    const next = await call('plugin:app|version', {});
    return { answer, next, fetches: window.__probe.ipcFetches - before };
  )JS");
  ASSERT_TRUE(unreadable.contains("answer")) << unreadable;
  // Sent again over the fallback, where the shell itself finds the result is no JSON.
  ASSERT_TRUE(unreadable["answer"].contains("err")) << unreadable;
  EXPECT_NE(unreadable["answer"]["err"].get<std::string>().find("parse error"), std::string::npos) << unreadable;
  EXPECT_EQ(unreadable["next"], Json({{"ok", "1.0.3"}}));
  EXPECT_EQ(unreadable["fetches"], 1) << "the call after it went over the fallback";
}

// The service claims every os command but answers only locale. That leaves version unanswered, and
// locale gets text that is not JSON.
TEST_F(BridgePage, ACallThatCannotBeAnsweredIsRejectedOverEitherCarrier) {
  // A granted command whose service forgets to answer "version" and gives "locale" a
  // result that is no JSON.
  app.add_service({.name = "os", .on_command = [](runtime::CommandCall& call) {
                     if (call.command == "locale") call.responder->respond(runtime::ReplyJson{"[1,"});
                     return true;
                   }});
  ASSERT_TRUE(page->load(std::string(kDevOrigin) + "/"));
  Json answers = run_json(std::string(kInvokeHelper) + R"JS(
    const overScheme = await call('plugin:os|version', {});
    const I = window.__BRIDGE_INTERNALS__;
    const post = (cmd) => new Promise((resolve, reject) => {
      const ok = I.transformCallback(resolve, true), error = I.transformCallback(reject, true);
      window.ipc.postMessage(JSON.stringify({ __BRIDGE_INVOKE_KEY__: window.__probe.key, cmd, callback: ok, error,
                                              payload: {}, options: {} }));
    }).then((ok) => ({ ok }), (err) => ({ err }));
    return [overScheme, await post('plugin:os|version'), await post('plugin:os|locale')];
  )JS");
  ASSERT_TRUE(answers.is_array() && answers.size() == 3) << answers;
  // An unanswered call is rejected with runtime::kUnansweredCallText, the same over the scheme and
  // over a posted message.
  const Json unanswered = {{"err", runtime::kUnansweredCallText}};
  EXPECT_EQ(answers[0], unanswered);
  EXPECT_EQ(answers[1], unanswered);
  ASSERT_TRUE(answers[2].contains("err")) << answers[2] << ": a reply channel that cannot send must still settle";
  EXPECT_NE(answers[2]["err"].get<std::string>().find("parse error"), std::string::npos) << answers[2];
}

TEST_F(BridgePage, GlobalsAreInTheTopFrameOnlyAndCannotBeReplaced) {
  ASSERT_TRUE(page->load(std::string(kDevOrigin) + "/"));
  // Waits for the same-origin frame to finish loading, so the checks on its window see its final
  // state.
  Json facts = run_json(R"JS(
    const frame = document.querySelector('iframe');
    await new Promise((resolve) => frame.contentDocument && frame.contentDocument.readyState === 'complete'
        ? resolve() : frame.addEventListener('load', resolve));
    const I = window.__BRIDGE_INTERNALS__;
    return {
      shell: window.isDesktopShell,
      frameShell: 'isDesktopShell' in frame.contentWindow,
      frameInternals: '__BRIDGE_INTERNALS__' in frame.contentWindow,
      frameIpc: 'ipc' in frame.contentWindow,
      metadata: I.metadata,
      path: I.plugins.path,
      pattern: I.__BRIDGE_PATTERN__,
      patternFrozen: Object.isFrozen(I.__BRIDGE_PATTERN__),
      ipcFrozen: Object.isFrozen(window.ipc) && Object.isFrozen(I.ipc),
      fileSrc: I.convertFileSrc('a b/c'),
      ipcSrc: I.convertFileSrc('plugin:event|listen', 'ipc'),
      enumerable: Object.keys(I).concat(Object.keys(I.plugins)).concat(
          Object.keys(window).filter((k) => k.includes('BRIDGE') || k === 'ipc' || k === 'isDesktopShell' ||
                                            k.startsWith('__internal_unstable'))),
      callbacksIsMap: I.callbacks instanceof Map,
    };
  )JS");
  // Only the top frame gets the globals. convertFileSrc percent-encodes the whole path, '/'
  // included. It uses the asset scheme unless another is named. No bridge member or bridge global
  // is enumerable.
  EXPECT_EQ(facts, Json::parse(R"({
    "shell": true, "frameShell": false, "frameInternals": false, "frameIpc": false,
    "metadata": {"currentWindow": {"label": "main"}, "currentWebview": {"label": "main"}},
    "path": {"sep": "/", "delimiter": ":"},
    "pattern": {"pattern": "brownfield"}, "patternFrozen": true, "ipcFrozen": true,
    "fileSrc": "asset://localhost/a%20b%2Fc", "ipcSrc": "ipc://localhost/plugin%3Aevent%7Clisten",
    "enumerable": [], "callbacksIsMap": true
  })"));

  // Every way of replacing a global fails or leaves it as it was.
  Json attempts = run_json(R"JS(
    const I = window.__BRIDGE_INTERNALS__;
    const results = {};
    const attempt = (name, fn) => { try { fn(); results[name] = 'no error'; } catch (e) { results[name] = 'threw'; } };
    attempt('assign flag', () => { 'use strict'; window.isDesktopShell = false; });
    attempt('delete internals', () => { 'use strict'; delete window.__BRIDGE_INTERNALS__; });
    attempt('redefine invoke', () => Object.defineProperty(I, 'invoke', { value: () => 1 }));
    attempt('assign runCallback', () => { 'use strict'; I.runCallback = () => 1; });
    attempt('assign postMessage', () => { 'use strict'; window.ipc.postMessage = () => 1; });
    attempt('redefine ipc', () => Object.defineProperty(window, 'ipc', { value: {} }));
    attempt('assign plugins', () => { 'use strict'; I.plugins = {}; });
    attempt('assign path', () => { 'use strict'; I.plugins.path = {}; });
    attempt('assign pattern', () => { 'use strict'; I.__BRIDGE_PATTERN__.pattern = 'other'; });
    attempt('redefine dispatcher', () => Object.defineProperty(window, '__internal_unstable_listeners_function_id__', { value: 1 }));
    window.isDesktopShell = false;
    I.invoke = null;
    return { results, shell: window.isDesktopShell, invoke: typeof I.invoke, pattern: I.__BRIDGE_PATTERN__.pattern,
             version: await I.invoke('plugin:app|version') };
  )JS");
  // The reads after the attempts show the flag, invoke and the pattern unchanged, and invoke still
  // answers.
  for (const auto& [name, outcome] : attempts["results"].items()) EXPECT_EQ(outcome, "threw") << name;
  EXPECT_EQ(attempts["shell"], true);
  EXPECT_EQ(attempts["invoke"], "function");
  EXPECT_EQ(attempts["pattern"], "brownfield");
  EXPECT_EQ(attempts["version"], "1.0.3");
}

TEST_F(BridgePage, CallbackRegistryAndEventDispatcherWorkAsThePageExpects) {
  ASSERT_TRUE(page->load(std::string(kDevOrigin) + "/"));
  // A callback registered with true runs once and is then removed, so "once 2" is lost.
  // Unregistering "many" loses its call with 5. The dispatcher visits the ids in the order passed,
  // 9 then 7, skips 8, which has no listener, and ignores an event it does not know.
  Json seen = run_json(R"JS(
    const I = window.__BRIDGE_INTERNALS__;
    const seen = [];
    const once = I.transformCallback((d) => seen.push('once ' + d), true);
    const many = I.transformCallback((d) => seen.push('many ' + d));
    I.runCallback(once, 1); I.runCallback(once, 2); I.runCallback(many, 3); I.runCallback(many, 4);
    I.unregisterCallback(many); I.runCallback(many, 5);
    const handler = I.transformCallback((e) => seen.push(e.event + ' ' + e.id + ' ' + e.payload));
    window.__internal_unstable_listeners_object_id__ = { 'tavro-fullscreen': { 7: { target: { kind: 'Any' }, handlerId: handler },
                                                                            9: { target: { kind: 'Any' }, handlerId: handler } } };
    window.__internal_unstable_listeners_function_id__({ event: 'tavro-fullscreen', payload: true }, [9, 8, 7]);
    window.__internal_unstable_listeners_function_id__({ event: 'unknown', payload: 1 }, [7]);
    return { seen, registered: I.callbacks.has(once) || I.callbacks.has(many) };
  )JS");
  EXPECT_EQ(seen, Json::parse(R"({"seen": ["once 1", "many 3", "many 4", "tavro-fullscreen 9 true",
                                          "tavro-fullscreen 7 true"], "registered": false})"));
}

TEST_F(BridgePage, PressesOnDragRegionsStartAWindowDrag) {
  ASSERT_TRUE(page->load(std::string(kDevOrigin) + "/"));
  // The 50 ms wait after each press leaves time for any command fetch to reach the probe's list.
  Json outcome = run_json(R"JS(
    document.body.innerHTML = `
      <div id="plain" data-bridge-drag-region><span id="plainChild">x</span></div>
      <div id="marked" data-bridge-drag-region="true"></div>
      <div id="deep" data-bridge-drag-region="deep">
        <span id="deepChild">y</span><button id="deepButton">b</button>
        <button id="markedButton" data-bridge-drag-region>c</button>
        <span id="editable" contenteditable>e</span><span id="focusable" tabindex="0">f</span>
        <span id="unfocusable" tabindex="-1">g</span><span id="roleLink" role="link">h</span>
        <div id="off" data-bridge-drag-region="false"><span id="offChild">z</span></div>
      </div>`;
    const cases = [['plain', {}], ['plainChild', {}], ['marked', {}], ['deep', {}], ['deepChild', {}],
                   ['deepButton', {}], ['markedButton', {}], ['editable', {}], ['focusable', {}],
                   ['unfocusable', {}], ['roleLink', {}], ['offChild', {}], ['plain', { detail: 2 }],
                   ['plain', { button: 2 }], ['plain', { detail: 3 }]];
    const prevented = [];
    for (const [id, init] of cases) {
      const before = window.__probe.commands.length;
      const event = new MouseEvent('mousedown', { bubbles: true, cancelable: true, composed: true, button: 0,
                                                  detail: 1, ...init });
      document.getElementById(id).dispatchEvent(event);
      await new Promise((resolve) => setTimeout(resolve, 50));
      prevented.push([id, event.defaultPrevented, window.__probe.commands.slice(before).join(',')]);
    }
    return prevented;
  )JS");
  // The marker applies only to the element pressed, unless its value is "deep". "deep" also covers
  // descendants other than buttons, contenteditable spans, focusable spans and role links. A
  // tabindex of -1 still drags, a marked button drags, and "false" turns dragging off below it. A
  // double click toggles maximize. A right button press and a triple click do nothing.
  EXPECT_EQ(outcome, Json::parse(R"([
    ["plain", true, "plugin:window|start_dragging"], ["plainChild", false, ""],
    ["marked", true, "plugin:window|start_dragging"], ["deep", true, "plugin:window|start_dragging"],
    ["deepChild", true, "plugin:window|start_dragging"], ["deepButton", false, ""],
    ["markedButton", true, "plugin:window|start_dragging"], ["editable", false, ""], ["focusable", false, ""],
    ["unfocusable", true, "plugin:window|start_dragging"], ["roleLink", false, ""], ["offChild", false, ""],
    ["plain", true, "plugin:window|internal_toggle_maximize"], ["plain", false, ""], ["plain", false, ""]
  ])"));
}

// On the built-in page a case-mismatched plugin gets "not found" instead of the grant refusal the
// development origin gets. window|destroy is still refused.
TEST_F(BridgePage, TheBuiltInPageIsLocal) {
  ASSERT_TRUE(page->load("appasset://localhost/index.html"));
  Json answers = run_json(std::string(kInvokeHelper) + R"JS(
    return [await call('plugin:app|version', {}), await call('Plugin:app|version', {}),
            await call('plugin:window|destroy', {})];
  )JS");
  EXPECT_EQ(answers, Json::parse(R"([{"ok": "1.0.3"}, {"err": "Command Plugin:app|version not found"},
                                     {"err": "Command plugin:window|destroy not allowed by ACL"}])"));
  // All three answers came over the scheme, one fetch each.
  EXPECT_EQ(run_json("return window.__probe.ipcFetches;"), Json(3)) << "answered over the scheme";
}

}  // namespace
}  // namespace tavro
