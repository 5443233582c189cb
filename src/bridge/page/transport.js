(function () {
  const key = "@BRIDGE_KEY@";
  // Page scripts run after this one and may replace any built-in, wrap any method or plant
  // accessors on prototypes. Everything the transport calls is taken now and called as
  // taken, and nothing holding the key is ever handed to code the page can change.
  const uncurry = Function.prototype.bind.bind(Function.prototype.call);
  const nativeFetch = window.fetch.bind(window);
  const NativeHeaders = window.Headers;
  const headersGet = uncurry(NativeHeaders.prototype.get);
  const headersEntries = uncurry(NativeHeaders.prototype.entries);
  const headersNext = uncurry(Object.getPrototypeOf(new NativeHeaders().entries()).next);
  const responseHeaders = uncurry(Object.getOwnPropertyDescriptor(Response.prototype, "headers").get);
  const responseJson = uncurry(Response.prototype.json);
  const responseText = uncurry(Response.prototype.text);
  const responseBytes = uncurry(Response.prototype.arrayBuffer);
  const then = uncurry(Promise.prototype.then);
  const stringify = JSON.stringify;
  const assign = Object.assign;
  const fromEntries = Object.fromEntries;
  const arrayFrom = Array.from;
  const isArray = Array.isArray;
  const isView = ArrayBuffer.isView;
  const mapEntries = uncurry(Map.prototype.entries);
  const mapSize = uncurry(Object.getOwnPropertyDescriptor(Map.prototype, "size").get);
  const bufferLength = uncurry(Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, "byteLength").get);
  const typedArrayName = uncurry(
      Object.getOwnPropertyDescriptor(Object.getPrototypeOf(Uint8Array.prototype), Symbol.toStringTag).get);
  const NativeUint8Array = Uint8Array;
  const getPrototypeOf = Reflect.getPrototypeOf;
  const ObjectPrototype = Object.prototype;
  const ArrayPrototype = Array.prototype;
  const toText = String;
  const indexOf = uncurry(String.prototype.indexOf);
  const slice = uncurry(String.prototype.slice);
  const encode = encodeURIComponent;
  const warn = console.warn.bind(console);
  const internals = window.__BRIDGE_INTERNALS__;
  const postToShell = window.ipc.postMessage;
  const osName = "linux";
  const fetchChannelDataCommand = "plugin:__BRIDGE_CHANNEL__|fetch";
  const canUseCustomProtocol = osName !== "android";
  const SERIALIZE_TO_IPC_FN = "__BRIDGE_TO_IPC_KEY__";
  // Appended to the message text last, so the key is never part of a value being written.
  const keyEntry = "," + stringify("__BRIDGE_INVOKE_KEY__") + ":" + stringify(key) + "}";
  let customProtocolIpcFailed = false;

  // Brand checks: unlike instanceof they ask nothing of the page. They throw for any other
  // value, and a thrown exception costs more than the rest of a small call's encoding, so
  // plain objects and arrays (nearly every value of a payload, and the message itself) are
  // passed over first.
  function isMap(value) {
    try {
      mapSize(value);
      return true;
    } catch (e) {
      return false;
    }
  }
  function isArrayBuffer(value) {
    try {
      bufferLength(value);
      return true;
    } catch (e) {
      return false;
    }
  }

  function processIpcMessage(message) {
    if (isArrayBuffer(message) || isView(message) || isArray(message)) {
      return { __proto__: null, contentType: "application/octet-stream", data: message };
    }
    const data = stringify(message, function (_key, value) {
      if (value === null || (typeof value !== "object" && typeof value !== "function")) return value;
      const prototype = getPrototypeOf(value);
      if (prototype !== ObjectPrototype && prototype !== ArrayPrototype && prototype !== null) {
        if (typedArrayName(value) === "Uint8Array") return arrayFrom(value);
        if (isMap(value)) return fromEntries(mapEntries(value));
        if (isArrayBuffer(value)) return arrayFrom(new NativeUint8Array(value));
      }
      if (SERIALIZE_TO_IPC_FN in value) return value[SERIALIZE_TO_IPC_FN]();
      return value;
    });
    return { __proto__: null, contentType: "application/json", data: data };
  }

  function readBody(response, headers) {
    let type = headersGet(headers, "content-type") || "";
    const comma = indexOf(type, ",");
    if (comma >= 0) type = slice(type, 0, comma);
    if (type === "application/json") return responseJson(response);
    if (type === "text/plain") return responseText(response);
    return responseBytes(response);
  }

  // The page's own headers as a record without a prototype. `fetch` reads such a record
  // through its own properties alone, where a Headers object or an array would be walked
  // with iterators the page can replace, handed the key-bearing object as `this`.
  function headerRecord(init) {
    const record = { __proto__: null };
    if (!init) return record;
    const entries = headersEntries(new NativeHeaders(init));
    for (;;) {
      const step = headersNext(entries);
      if (step.done) return record;
      record[step.value[0]] = step.value[1];
    }
  }

  function sendIpcMessage(message) {
    const cmd = message.cmd, callback = message.callback, error = message.error;
    const payload = message.payload, options = message.options;
    if (!customProtocolIpcFailed && (canUseCustomProtocol || cmd === fetchChannelDataCommand)) {
      // Whatever may run page code runs before the key is written anywhere.
      const url = "ipc://localhost/" + encode(cmd);
      const encoded = processIpcMessage(payload);
      const callbackText = toText(callback), errorText = toText(error);
      const headers = headerRecord(options && options.headers);
      headers["content-type"] = encoded.contentType;
      headers["bridge-callback"] = callbackText;
      headers["bridge-error"] = errorText;
      headers["bridge-invoke-key"] = key;
      const request = { __proto__: null, method: "POST", body: encoded.data, headers: headers };
      const answered = then(nativeFetch(url, request), function (response) {
        const responseHeaderList = responseHeaders(response);
        const target = headersGet(responseHeaderList, "Bridge-Response") === "ok" ? callback : error;
        return then(readBody(response, responseHeaderList), function (body) {
          return { __proto__: null, target: target, body: body };
        });
      });
      then(answered, function (answer) {
        internals.runCallback(answer.target, answer.body);
      }, function (reason) {
        warn("IPC custom protocol failed, falling back to postMessage for this page", reason);
        customProtocolIpcFailed = true;
        sendIpcMessage(message);
      });
      return;
    }
    const fallbackOptions = assign({ __proto__: null }, options);
    fallbackOptions.customProtocolIpcBlocked = customProtocolIpcFailed;
    const text = processIpcMessage({
      __proto__: null,
      cmd: cmd,
      callback: callback,
      error: error,
      options: fallbackOptions,
      payload: payload,
    }).data;
    postToShell(slice(text, 0, text.length - 1) + keyEntry);
  }

  Object.defineProperty(internals, "postMessage", { value: sendIpcMessage });
})();
