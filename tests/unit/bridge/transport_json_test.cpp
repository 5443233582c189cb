// The transport writes a payload in a walk of its own, never handing the engine's stringify
// its converting replacer for the whole payload, and the text it sends is the very text that
// replacer writes. Each payload is sent once as it is and once beside a Map and a Date, which
// the writer once answered by taking the replacer's way for everything; both bodies are held
// to the text the replacer writes in the same page and, where given, to the text written out
// here.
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
// The converting replacer itself, with the built-ins it calls taken before any case runs.
{
  const uncurry = Function.prototype.bind.bind(Function.prototype.call);
  const getPrototypeOf = Object.getPrototypeOf, arrayFrom = Array.from, fromEntries = Object.fromEntries;
  const ObjectPrototype = Object.prototype, ArrayPrototype = Array.prototype, NativeUint8Array = Uint8Array;
  const typedArrayName = uncurry(Object.getOwnPropertyDescriptor(Object.getPrototypeOf(Uint8Array.prototype),
                                                                  Symbol.toStringTag).get);
  const mapSize = uncurry(Object.getOwnPropertyDescriptor(Map.prototype, "size").get);
  const mapEntries = uncurry(Map.prototype.entries);
  const bufferLength = uncurry(Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, "byteLength").get);
  const is = (check, value) => { try { check(value); return true; } catch (e) { return false; } };
  window.referenceText = value => nativeStringify(value, function (_key, value) {
    if (value === null || (typeof value !== "object" && typeof value !== "function")) return value;
    const prototype = getPrototypeOf(value);
    if (prototype !== ObjectPrototype && prototype !== ArrayPrototype && prototype !== null) {
      if (typedArrayName(value) === "Uint8Array") return arrayFrom(value);
      if (is(mapSize, value)) return fromEntries(mapEntries(value));
      if (is(bufferLength, value)) return arrayFrom(new NativeUint8Array(value));
    }
    if ("__BRIDGE_TO_IPC_KEY__" in value) return value.__BRIDGE_TO_IPC_KEY__();
    return value;
  });
}
window.many = (count, make) => {
  const object = {};
  for (let i = 0; i < count; i++) object["k" + i] = make(i);
  return object;
};
window.sendOne = payload => {
  window.sent.length = 0;
  window.replaced = 0;
  window.__BRIDGE_INTERNALS__.postMessage({ cmd: "plugin:probe|note", callback: 1, error: 2, payload });
  return [window.sent[0], window.replaced];
};
)JS";

// Each test gets an App granting the command that sendOne posts, and a page whose HTML runs
// kRecorder before the transport script. The transport therefore finds the recording fetch, the
// counting stringify and the stub ipc already in place when it loads.
struct TransportJson : ::testing::Test {
  runtime::App app{test::context_granting("plugin:probe|note")};
  // The page is kept behind a pointer so SetUp can build it after app exists, and TearDown resets
  // it before the fixture's members go.
  std::unique_ptr<test::BridgeWebView> page;

  void SetUp() override {
    // The key "k" only builds the transport script; nothing here reads it back.
    std::string html = std::string("<!doctype html><script>") + kRecorder + "</script><script>" +
                       bridge::invoke_transport_script(bridge::BridgeKey("k")) + "</script>";
    page = std::make_unique<test::BridgeWebView>(app, std::map<std::string, std::string>{{"/index.html", html}});
    // If the page fails to load, SetUp stops the test before any script runs.
    ASSERT_TRUE(page->load("appasset://localhost/index.html"));
  }
  void TearDown() override { page.reset(); }

  // Sends `{v: make()}` and `{m: a Map, v: make(), d: a Date}`, each also written by the
  // replacer: [body, replacer calls, the replacer's text] for each.
  Json send(const std::string& make) {
    // make is defined as a function, so each of the four uses evaluates the expression afresh, and
    // a getter counting its reads starts anew each time. The page returns six items: for {v} the
    // body and replacer count from sendOne plus the reference text, then the same three for
    // beside, where v sits between a Map holding bytes and a Date.
    std::string out = page->run("const make = () => (" + make + R"JS();
      const beside = () => ({ m: new Map([["k", new Uint8Array([1])]]), v: make(), d: new Date(0) });
      return [...window.sendOne({ v: make() }), window.referenceText({ v: make() }),
              ...window.sendOne(beside()), window.referenceText(beside())];
    )JS");
    // If the output does not parse, the failure is recorded and a null Json is returned, which the
    // caller's size check then rejects.
    auto parsed = bridge::parse_json_text(out);
    EXPECT_TRUE(parsed.ok()) << out;
    return parsed.ok() ? *parsed : Json();
  }
};

// One payload, its expected text, and whether writing it may hand the replacer to stringify.
struct Case {
  const char* name;
  const char* make;  // a script expression, evaluated afresh for each send
  // With "" the expected body drops v altogether, giving "{}" for the plain send. With "*" there
  // is no literal, and only the equality with the page's reference text is checked.
  std::string body;  // the value's text, as the replacer writes it; "" when it is left out, "*" when
                     // only the replacer's text in the page is compared
  bool own_walk;     // written without ever handing stringify a replacer
};

// Every case must produce bodies equal to the reference replacer's text in the same page, both
// alone and beside a Map and a Date. Where a literal is given, both bodies must also match it. The
// replacer count must be zero exactly when own_walk is set.
TEST_F(TransportJson, EveryPayloadIsWrittenAsTheReplacerWritesIt) {
  // Builds "[0,1,...,255]", the text expected for a Uint8Array holding every value from 0 through
  // 255.
  std::string every_byte = "[0";
  for (int i = 1; i < 256; ++i) every_byte += "," + std::to_string(i);
  every_byte += "]";
  // Key order follows the language's rule: integer-like keys ascending, then other keys in
  // insertion order, so {b:1, 2:2, a:3, 1:4} becomes {"1":4,"2":2,"b":1,"a":3}. Getter cases
  // return bytes or a Map on a second read, so a writer that read the value twice would differ
  // from the expected [1] or {"a":1}. Cases with own_walk false are expected to reach stringify
  // with the replacer. These are document.all, nesting of 100 arrays or 71 levels around bytes, a
  // toJSON at depth 70, and certain many-key objects with converted values, bracket strings, a
  // converting function, nested many, or a class instance.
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
      {"bytes with a toJSON", "Object.assign(new Uint8Array([1]), {toJSON() { return 'x'; }})", R"("x")", true},
      {"bytes with their own iteration",
       "(() => { const b = new Uint8Array([1, 2]); b[Symbol.iterator] = function* () { yield 7; }; return b; })()",
       "[7]", true},
      {"other typed arrays",
       "[new Int8Array([-1]), new Uint8ClampedArray([2]), new Uint16Array([3]), new Float64Array([0.5, NaN])]",
       R"([{"0":-1},{"0":2},{"0":3},{"0":0.5,"1":null}])", true},
      {"a data view", "new DataView(new ArrayBuffer(2))", "{}", true},
      {"a map", "new Map([['k', 1], ['j', new Uint8Array([2])]])", R"({"k":1,"j":[2]})", true},
      {"a value that converts itself", "({a: {__BRIDGE_TO_IPC_KEY__() { return {x: 7}; }, y: 1}})",
       R"({"a":{"x":7}})", true},
      {"toJSON", "({a: {toJSON() { return new Uint8Array([5]); }}})", R"({"a":[5]})", true},
      {"a toJSON left out of the keys",
       "({a: Object.defineProperty({}, 'toJSON', {value: () => new Uint8Array([6])})})", R"({"a":[6]})", true},
      {"a date", "[new Date(0)]", R"(["1970-01-01T00:00:00.000Z"])", true},
      {"a number object", "[new Number(5), new String('s')]", R"([5,"s"])", true},
      {"a function member", "({f() {}, g: 1})", R"({"g":1})", true},
      {"a function element", "[() => 1]", "[null]", true},
      {"an object that says it is undefined", "[document.all]", "*", false},
      {"an object that says it is undefined, among many", "[1, 2, 3, 4, 5, 6, 7, 8, 9, document.all]", "*", false},
      {"deeper than the walk goes", "JSON.parse('['.repeat(100) + ']'.repeat(100))",
       std::string(100, '[') + std::string(100, ']'),
       false},
      {"bytes deeper than the walk goes",
       "(() => { let v = new Uint8Array([1, 2]); for (let i = 0; i < 70; i++) v = [v]; return v; })()",
       std::string(71, '[') + "1,2" + std::string(71, ']'), false},
      {"a toJSON given its key where the walk stops",
       "(() => { let v = {toJSON(k) { return 'at ' + k; }}; for (let i = 0; i < 70; i++) v = {['d' + i]: v}; return v; })()",
       "*", false},
      {"toJSON is given its key", "({a: {toJSON(k) { return 'key ' + k; }}, b: [1, {toJSON(k) { return 'at ' + k; }}]})",
       R"({"a":"key a","b":[1,"at 1"]})", true},
      {"a toJSON that answers a map", "({a: {toJSON() { return new Map([['x', new Uint8Array([1])]]); }}})",
       R"({"a":{"x":[1]}})", true},
      {"a conversion's answer is written as it is",
       "[{__BRIDGE_TO_IPC_KEY__() { return new Map([['x', 1]]); }},"
       " {__BRIDGE_TO_IPC_KEY__() { return {m: new Map([['x', 1]]), t: {toJSON() { return 2; }}}; }}]",
       R"([{},{"m":{"x":1},"t":2}])", true},
      {"an inherited conversion", "Object.create({__BRIDGE_TO_IPC_KEY__() { return 'c'; }})", R"("c")", true},
      {"a subclass of Map", "new (class extends Map {})([['a', new Date(0)]])", R"({"a":"1970-01-01T00:00:00.000Z"})",
       true},
      {"a map that looks plain", "Object.setPrototypeOf(new Map([['a', 1]]), Object.prototype)", "{}", true},
      {"an array buffer with members of its own", "Object.assign(new ArrayBuffer(1), {x: 1})", "[0]", true},
      {"wrapped primitives", "[new (class extends Number {})(3), new (class extends String {})('s'), new Boolean(false),"
       " Object.assign(new Number(1), {x: 2}), Object.assign(new Number(1), {valueOf() { return 7; }})]",
       R"([3,"s",false,1,7])", true},
      {"instances of classes",
       "(() => { function Old() { this.a = 1; } Old.prototype.m = function () {}; Old.prototype.n = 2;"
       " class New { constructor() { this.b = [new Uint8Array([1])]; } get c() { return 3; } }"
       " return [new Old(), new New()]; })()",
       R"([{"a":1},{"b":[[1]]}])", true},
      {"a member named __proto__", R"(JSON.parse('{"__proto__": [1], "a": {"__proto__": 2}}'))",
       R"({"__proto__":[1],"a":{"__proto__":2}})", true},
      {"strings like the writer's own marks",
       "(() => { const nul = String.fromCharCode(0); return [nul, nul + 'x:0.', '{', '[', '\\\"', '.\\\"',"
       " {[nul + ':0.']: nul + ':1.'}]; })()",
       R"(["\u0000","\u0000x:0.","{","[","\"",".\"",{"\u0000:0.":"\u0000:1."}])", true},
      {"an array with members of its own", "Object.assign([1, 2], {x: 3})", "[1,2]", true},
      {"a proxy of an array", "new Proxy([1, new Uint8Array([2])], {})", "[1,[2]]", true},
      {"many keys of plain values", "many(100, i => i % 3 ? 'v' + i : i % 2 ? null : -i)", "*", true},
      {"many keys, some converted",
       "many(100, i => i === 50 ? new Uint8Array([i]) : i === 60 ? new Map([['m', i]]) : i === 70 ? new Date(0) :"
       " i === 80 ? undefined : i === 90 ? () => 1 : i === 95 ? {a: [i]} : i)",
       "*", false},
      {"many keys, brackets only in strings", "many(100, i => i === 10 ? '[{' : i)", "*", false},
      {"many keys, a function that converts itself",
       "many(100, i => i === 5 ? Object.assign(() => 1, {__BRIDGE_TO_IPC_KEY__() { return 'converted'; }}) : i)", "*",
       false},
      {"many keys, a getter read once",
       "(() => { let n = 0; const o = many(100, i => i); Object.defineProperty(o, 'g', {enumerable: true,"
       " get() { return n++ ? new Map([['late', 1]]) : 1; }}); return o; })()",
       "*", true},
      {"many keys, a toJSON given its key", "many(100, i => i === 3 ? {toJSON(k) { return k; }} : i)", "*", true},
      {"many keys in many keys", "many(70, i => many(70, j => i === j ? new Uint8Array([j]) : i * j))", "*", false},
      {"many keys on an instance of a class", "Object.assign(new (class {})(), many(100, i => [i]))", "*", false},
      {"many keys in a proxy", "new Proxy(many(100, i => i), {})", "*", true},
  };
  // Each failure is labelled with the case's name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json sent = send(c.make);
    // The size check guards the indexing below and also rejects the null Json that send returns on
    // bad output.
    ASSERT_TRUE(sent.is_array() && sent.size() == 6) << sent.dump();
    // Index 2 and index 5 are the reference replacer's texts for the same payloads, written in the
    // same page.
    EXPECT_EQ(sent[0], sent[2]);
    EXPECT_EQ(sent[3], sent[5]);
    if (c.body != "*") {
      // For "numbers", the expected body is {"v":[1,0,null,null,null,1.5e+300,0.1]}. A left-out v
      // gives "{}".
      EXPECT_EQ(sent[0], c.body.empty() ? "{}" : R"({"v":)" + c.body + "}");
      // The Map's bytes come out as {"k":[1]} and the Date at time 0 as its ISO string. When v is
      // left out, its member disappears, leaving {"m":{"k":[1]},"d":"1970-01-01T00:00:00.000Z"}.
      EXPECT_EQ(sent[3], R"({"m":{"k":[1]},)" + (c.body.empty() ? "" : R"("v":)" + c.body + ",") +
                             R"("d":"1970-01-01T00:00:00.000Z"})");
    }
    // Both sends are checked, so placing a Map and a Date beside v must not change whether the
    // replacer is used.
    EXPECT_EQ(sent[1] == 0, c.own_walk) << "replacer calls: " << sent[1];
    EXPECT_EQ(sent[4] == 0, c.own_walk) << "replacer calls beside a map: " << sent[4];
  }
}

// Each pair holds the error the transport throws and the error a reference call throws, both as
// constructor name plus message, and they must match. The first pairs cover a cycle, a BigInt, and
// detached buffers and views; the reference for these is plain stringify with a pass-through
// replacer, or Array.from on a view of the detached buffer. The last five go through
// referenceText: a wrapped BigInt, a BigInt among 100 keys, cycles through many keys or a Map, and
// a cycle returned by a conversion.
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
             thrown(() => Array.from(new Uint8Array(detached(), 0, 0)))],
            ...[() => ({a: [Object(1n)]}),
                () => many(100, i => i === 7 ? 7n : i),
                () => { const o = many(100, i => i); o.k50 = {o}; return o; },
                () => { const o = many(100, i => i); o.k50 = [new Map([["o", o]])]; return o; },
                () => ({a: {__BRIDGE_TO_IPC_KEY__() { return cyclic(); }}}),
               ].map(make => [thrown(() => post({ cmd: "c", callback: 1, error: 2, payload: make() })),
                              thrown(() => window.referenceText(make()))])];
  )JS");
  Json pairs = Json::parse(outcome);
  // There are ten pairs: five written out and five from the mapped list.
  ASSERT_EQ(pairs.size(), 10u) << outcome;
  for (const Json& pair : pairs) {
    // "no error" is what thrown returns when nothing was thrown, so the transport must throw in
    // every case.
    EXPECT_NE(pair[0], "no error");
    EXPECT_EQ(pair[0], pair[1]);
  }
}

TEST_F(TransportJson, ChangesAPageMakesToBuiltInsAreWrittenAsTheReplacerWritesThem) {
  // Each change is made, the payload sent and written by the replacer, and the change undone.
  // Payloads without a prototype keep a toJSON of Object.prototype from taking them whole.
  std::string outcome = page->run(R"JS(
    const cases = [
      ["toJSON on Object.prototype", () => { Object.prototype.toJSON = function (k) { return "o" + k; }; },
       () => { delete Object.prototype.toJSON; },
       () => Object.assign(Object.create(null), {a: Object.assign(Object.create(null), {b: [1]}), c: {d: 1}})],
      ["toJSON on Array.prototype", () => { Array.prototype.toJSON = function (k) { return "a" + k; }; },
       () => { delete Array.prototype.toJSON; }, () => ({a: [1, [2]], b: many(100, i => [i])})],
      ["an enumerable member of Object.prototype", () => { Object.prototype.inherited = 1; },
       () => { delete Object.prototype.inherited; }, () => ({a: {b: 1}, c: many(100, i => ({i}))})],
      ["a setter and a read-only member on Object.prototype",
       () => {
         Object.defineProperty(Object.prototype, "s", {set(v) { window.setterSaw = v; }, configurable: true});
         Object.defineProperty(Object.prototype, "r", {value: 0, configurable: true});
       },
       () => { delete Object.prototype.s; delete Object.prototype.r; },
       () => ({a: {s: 1, r: 2}, b: many(100, i => ({s: i, r: i}))})],
      ["a hole read from Array.prototype", () => { Array.prototype[1] = "inherited"; },
       () => { delete Array.prototype[1]; }, () => ({a: [0, , 2], b: [0, , 2, 3, 4, 5, 6, 7, 8, 9]})],
      ["a map's own iteration",
       () => {
         const iterator = Object.getPrototypeOf(new Map().entries());
         const next = iterator.next;
         iterator.next = function () {
           const step = next.call(this);
           if (!step.done) step.value = [step.value[0] + "!", step.value[1]];
           return step;
         };
         window.undo = () => { iterator.next = next; };
       },
       () => window.undo(), () => ({a: new Map([["x", 1]])})],
      ["Object.prototype given an enumerable member while the payload is read", () => {},
       () => { delete Object.prototype.late; },
       () => ({get a() { Object.prototype.late = 1; return 1; }, b: {c: 2}})],
    ];
    const outcomes = [];
    for (const [name, change, undo, make] of cases) {
      window.setterSaw = undefined;
      change();
      try {
        outcomes.push([name, window.sendOne(make())[0], window.referenceText(make()),
                       window.setterSaw === undefined]);
      } finally {
        undo();
      }
    }
    return outcomes;
  )JS");
  Json outcomes = Json::parse(outcome);
  // Each outcome is the name, the sent body, the reference text, and whether the inherited setter
  // was left untouched.
  ASSERT_EQ(outcomes.size(), 7u) << outcome;
  for (const Json& o : outcomes) {
    SCOPED_TRACE(o[0].get<std::string>());
    EXPECT_EQ(o[1], o[2]);
    // The payload has own members named s. The language runs an inherited setter on plain
    // assignment, so a writer that copied s by assignment would set setterSaw; defining the
    // property leaves it undefined.
    EXPECT_TRUE(o[3]) << "the writer set a member through the page's setter";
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
  // Adding 100 to each number makes the reference differ from the unchanged bytes.
  EXPECT_EQ(texts[0], texts[1]);
  // This confirms the page's change took effect, so the equality above is not met by two untouched
  // texts.
  EXPECT_NE(texts[0], R"({"v":[1,2]})");
}

}  // namespace
}  // namespace tavro
