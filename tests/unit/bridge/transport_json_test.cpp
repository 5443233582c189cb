// The transport writes a payload of plain data without its converting replacer, and the text
// it sends is the very text the replacer would have written. Each payload is sent once as it
// is and once beside a Map, which always takes the replacer; both bodies are held to the
// text written out here, and a plain payload must not have been handed to the replacer.
#include <gtest/gtest.h>

#include <string>

#include "../../support/granted_context.h"
#include "../../support/webview_harness.h"
#include "bridge/bridge_key.h"
#include "bridge/json_text.h"
#include "bridge/page_scripts.h"

namespace tavro {
namespace {

// What the page around the transport provides, recorded: the bodies it fetches and the
// stringify calls that come with a replacer.
constexpr char kRecorder[] = R"JS(
window.sent = [];
window.replaced = 0;
const nativeStringify = JSON.stringify;
window.nativeStringify = nativeStringify;
JSON.stringify = function (value, replacer) {
  if (replacer) window.replaced++;
  return nativeStringify(value, replacer);
};
window.fetch = (url, init) => { window.sent.push(init.body); return new Promise(() => {}); };
window.ipc = { postMessage: () => {} };
window.__BRIDGE_INTERNALS__ = {};
)JS";

struct TransportJson : ::testing::Test {
  runtime::App app{test::context_granting("plugin:probe|note")};
  std::unique_ptr<test::BridgeWebView> page;

  void SetUp() override {
    std::string html = std::string("<!doctype html><script>") + kRecorder + "</script><script>" +
                       bridge::invoke_transport_script(bridge::BridgeKey("k")) + "</script>";
    page = std::make_unique<test::BridgeWebView>(app, std::map<std::string, std::string>{{"/index.html", html}});
    ASSERT_TRUE(page->load("appasset://localhost/index.html"));
  }
  void TearDown() override { page.reset(); }

  // Sends `{v: make()}` and `{m: new Map(), v: make()}`: [body, replacer calls, body beside the Map].
  Json send(const std::string& make) {
    std::string out = page->run("const make = () => (" + make + R"JS();
      const post = window.__BRIDGE_INTERNALS__.postMessage;
      const sendOne = payload => {
        window.sent.length = 0;
        window.replaced = 0;
        post({ cmd: "plugin:probe|note", callback: 1, error: 2, payload });
        return [window.sent[0], window.replaced];
      };
      const [alone, replaced] = sendOne({ v: make() });
      const [beside] = sendOne({ m: new Map(), v: make() });
      return [alone, replaced, beside];
    )JS");
    auto parsed = bridge::parse_json_text(out);
    EXPECT_TRUE(parsed.ok()) << out;
    return parsed.ok() ? *parsed : Json();
  }
};

struct Case {
  const char* name;
  const char* make;  // a script expression, evaluated afresh for each send
  std::string body;  // the value's text, as the replacer writes it; "" when it is left out
  bool plain;        // written without the replacer
};

TEST_F(TransportJson, EveryPayloadIsWrittenAsTheReplacerWritesIt) {
  std::string every_byte = "[0";
  for (int i = 1; i < 256; ++i) every_byte += "," + std::to_string(i);
  every_byte += "]";
  const Case cases[] = {
      {"numbers", "[1, -0, NaN, Infinity, -Infinity, 1.5e300, 0.1]", "[1,0,null,null,null,1.5e+300,0.1]", true},
      {"nested arrays", "[[1, [2, []]], 'a', [true, null]]", R"([[1,[2,[]]],"a",[true,null]])", true},
      {"sparse array", "[1, , 3, , ]", "[1,null,3,null]", true},
      {"many numbers", "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -0, NaN]", "[0,1,2,3,4,5,6,7,8,9,0,null]", true},
      {"many elements, some objects", "[1, 2, 3, 4, 5, 6, 7, 8, {a: [9]}, [10]]", R"([1,2,3,4,5,6,7,8,{"a":[9]},[10]])",
       true},
      {"many elements, some left out", "[1, 2, 3, 4, 5, 6, 7, 8, undefined, Symbol('s'), , ]",
       "[1,2,3,4,5,6,7,8,null,null,null]", true},
      {"left-out members", "({a: undefined, b: 1, c: Symbol('c'), [Symbol('k')]: 2})", R"({"b":1})", true},
      {"left-out elements", "[undefined, Symbol('s')]", "[null,null]", true},
      {"left out entirely", "undefined", "", true},
      {"strings", R"(["\"\\\n\u0001\ud800é", ""])", R"(["\"\\\n\u0001\ud800é",""])", true},
      {"key order", "({b: 1, 2: 2, a: 3, 1: 4})", R"({"1":4,"2":2,"b":1,"a":3})", true},
      {"no prototype", "Object.assign(Object.create(null), {a: [1]})", R"({"a":[1]})", true},
      {"shared, not cyclic", "(() => { const s = {x: 1}; return [s, {s}]; })()", R"([{"x":1},{"s":{"x":1}}])", true},
      {"a proxy of plain data", "new Proxy({a: [1, 2]}, {})", R"({"a":[1,2]})", true},
      {"a getter read once",
       "(() => { let n = 0; return {get a() { return n++ ? new Uint8Array([9]) : 1; }}; })()", R"({"a":1})", true},
      {"an element getter read once",
       "(() => { let n = 0; const a = [0]; Object.defineProperty(a, 0, {get() { return n++ ? new Map() : 1; }});"
       " return a; })()",
       "[1]", true},
      {"an element getter read once, among many",
       "(() => { let n = 0; const a = [0, 1, 2, 3, 4, 5, 6, 7, 8, 0];"
       " Object.defineProperty(a, 9, {get() { return n++ ? new Map() : 1; }}); return a; })()",
       "[0,1,2,3,4,5,6,7,8,1]", true},
      {"bytes nested in plain data", "({a: {b: new Uint8Array([1, 2])}, c: [3]})", R"({"a":{"b":[1,2]},"c":[3]})",
       true},
      {"bytes inside an array", "[1, new Uint8Array([255])]", "[1,[255]]", true},
      {"every byte value", "Uint8Array.from({length: 256}, (_, i) => i)", every_byte, true},
      {"an array buffer", "new Uint8Array([3, 4]).buffer", "[3,4]", true},
      {"a view into the middle", "new Uint8Array([0, 1, 2, 3, 4]).subarray(1, 4)", "[1,2,3]", true},
      {"a view at an offset", "new Uint8Array(new Uint8Array([9, 8, 7, 6]).buffer, 1, 2)", "[8,7]", true},
      {"the whole buffer of a view", "new Uint8Array([5, 6, 7]).subarray(2).buffer", "[5,6,7]", true},
      {"a subclass", "new (class extends Uint8Array {})([1, 2])", "[1,2]", true},
      {"bytes with members of their own", "Object.assign(new Uint8Array([1]), {extra: 2})", "[1]", true},
      {"bytes that look plain", "Object.setPrototypeOf(new Uint8Array([1, 2]), Object.prototype)", R"({"0":1,"1":2})",
       true},
      {"empty bytes", "[new Uint8Array(0), new ArrayBuffer(0)]", "[[],[]]", true},
      {"bytes with a toJSON", "Object.assign(new Uint8Array([1]), {toJSON() { return 'x'; }})", R"("x")", false},
      {"bytes with their own iteration",
       "(() => { const b = new Uint8Array([1, 2]); b[Symbol.iterator] = function* () { yield 7; }; return b; })()",
       "[7]", false},
      {"other typed arrays",
       "[new Int8Array([-1]), new Uint8ClampedArray([2]), new Uint16Array([3]), new Float64Array([0.5, NaN])]",
       R"([{"0":-1},{"0":2},{"0":3},{"0":0.5,"1":null}])", false},
      {"a data view", "new DataView(new ArrayBuffer(2))", "{}", false},
      {"a map", "new Map([['k', 1], ['j', new Uint8Array([2])]])", R"({"k":1,"j":[2]})", false},
      {"a value that converts itself", "({a: {__BRIDGE_TO_IPC_KEY__() { return {x: 7}; }, y: 1}})",
       R"({"a":{"x":7}})", false},
      {"toJSON", "({a: {toJSON() { return new Uint8Array([5]); }}})", R"({"a":[5]})", false},
      {"a toJSON left out of the keys",
       "({a: Object.defineProperty({}, 'toJSON', {value: () => new Uint8Array([6])})})", R"({"a":[6]})", false},
      {"a date", "[new Date(0)]", R"(["1970-01-01T00:00:00.000Z"])", false},
      {"a number object", "[new Number(5), new String('s')]", R"([5,"s"])", false},
      {"a function member", "({f() {}, g: 1})", R"({"g":1})", false},
      {"a function element", "[() => 1]", "[null]", false},
      {"an object that says it is undefined", "[document.all]", "*", false},
      {"an object that says it is undefined, among many", "[1, 2, 3, 4, 5, 6, 7, 8, 9, document.all]", "*", false},
      {"deeper than the walk goes", "JSON.parse('['.repeat(100) + ']'.repeat(100))",
       std::string(100, '[') + std::string(100, ']'),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json sent = send(c.make);
    ASSERT_TRUE(sent.is_array() && sent.size() == 3) << sent.dump();
    // "*": whatever the replacer writes, the same both times.
    const std::string beside = sent[2].is_string() ? sent[2].get<std::string>() : "";
    const std::string value = c.body != "*" ? c.body : beside.size() > 13 ? beside.substr(12, beside.size() - 13) : "?";
    EXPECT_EQ(sent[0], value.empty() ? "{}" : R"({"v":)" + value + "}");
    EXPECT_EQ(sent[2], value.empty() ? R"({"m":{}})" : R"({"m":{},"v":)" + value + "}");
    EXPECT_EQ(sent[1] == 0, c.plain) << "replacer calls: " << sent[1];
  }
}

TEST_F(TransportJson, AValueThatCannotBeWrittenThrowsWhatTheReplacerThrows) {
  // The page's own stringify with a replacer, for the error it gives.
  std::string outcome = page->run(R"JS(
    const post = window.__BRIDGE_INTERNALS__.postMessage;
    const thrown = f => { try { f(); return "no error"; } catch (e) { return e.constructor.name + ": " + e.message; } };
    const cyclic = () => { const o = {a: [1]}; o.a.push(o); return o; };
    const detached = () => { const b = new ArrayBuffer(4); structuredClone(b, {transfer: [b]}); return b; };
    return [[thrown(() => post({ cmd: "c", callback: 1, error: 2, payload: cyclic() })),
             thrown(() => window.nativeStringify(cyclic(), (k, v) => v))],
            [thrown(() => post({ cmd: "c", callback: 1, error: 2, payload: {a: [1n]} })),
             thrown(() => window.nativeStringify({a: [1n]}, (k, v) => v))],
            [thrown(() => post({ cmd: "c", callback: 1, error: 2, payload: {a: detached()} })),
             thrown(() => Array.from(new Uint8Array(detached())))],
            [thrown(() => post({ cmd: "c", callback: 1, error: 2, payload: {a: new Uint8Array(detached())} })),
             thrown(() => Array.from(new Uint8Array(detached())))],
            [thrown(() => post({ cmd: "c", callback: 1, error: 2, payload: {a: new Uint8Array(detached(), 0, 0)} })),
             thrown(() => Array.from(new Uint8Array(detached(), 0, 0)))]];
  )JS");
  Json pairs = Json::parse(outcome);
  ASSERT_EQ(pairs.size(), 5u) << outcome;
  for (const Json& pair : pairs) {
    EXPECT_NE(pair[0], "no error");
    EXPECT_EQ(pair[0], pair[1]);
  }
}

TEST_F(TransportJson, BytesAreTakenThroughAPagesOwnArrayIteration) {
  // What the replacer writes for bytes follows the array iterator, which a page may replace.
  std::string sent = page->run(R"JS(
    const iterator = Object.getPrototypeOf([][Symbol.iterator]());
    const next = iterator.next;
    iterator.next = function () {
      const step = next.call(this);
      if (typeof step.value === "number") step.value += 100;
      return step;
    };
    window.sent.length = 0;
    window.__BRIDGE_INTERNALS__.postMessage({ cmd: "c", callback: 1, error: 2, payload: {v: new Uint8Array([1, 2])} });
    const replacers = window.nativeStringify({v: Array.from(new Uint8Array([1, 2]))});
    iterator.next = next;
    return [window.sent[0], replacers];
  )JS");
  Json texts = Json::parse(sent);
  EXPECT_EQ(texts[0], texts[1]);
  EXPECT_NE(texts[0], R"({"v":[1,2]})");
}

}  // namespace
}  // namespace tavro
