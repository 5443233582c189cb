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
  const create = Object.create;
  const fromEntries = Object.fromEntries;
  const arrayFrom = Array.from;
  const isArray = Array.isArray;
  const objectKeys = Object.keys;
  const setPrototypeOf = Reflect.setPrototypeOf;
  const isView = ArrayBuffer.isView;
  const mapEntries = uncurry(Map.prototype.entries);
  const mapSize = uncurry(Object.getOwnPropertyDescriptor(Map.prototype, "size").get);
  const bufferLength = uncurry(Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, "byteLength").get);
  const TypedArrayPrototype = Object.getPrototypeOf(Uint8Array.prototype);
  const typedArrayName = uncurry(Object.getOwnPropertyDescriptor(TypedArrayPrototype, Symbol.toStringTag).get);
  const typedArrayLength = uncurry(Object.getOwnPropertyDescriptor(TypedArrayPrototype, "length").get);
  const typedArrayJoin = uncurry(TypedArrayPrototype.join);
  const arrayJoin = uncurry(Array.prototype.join);
  const NativeArray = Array;
  const byteTexts = Array.from({ length: 256 }, (_, i) => "" + i);
  const iteratorSymbol = Symbol.iterator;
  const typedArrayValues = TypedArrayPrototype[iteratorSymbol];
  const ArrayIteratorPrototype = Object.getPrototypeOf([][iteratorSymbol]());
  const arrayIteratorNext = ArrayIteratorPrototype.next;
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
  // Put before the rest of the message text, where the shell looks before it reads anything
  // else; the key is never part of a value being written.
  const keyEntry = "{" + stringify("__BRIDGE_INVOKE_KEY__") + ":" + stringify(key) + ",";
  let customProtocolIpcFailed = false;

  // Brand checks: unlike instanceof they ask nothing of the page. They throw for any other
  // value, and a thrown exception costs more than all the rest of a small call, so they are
  // asked only about values whose prototype is not a plain one.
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

  function isPlain(value) {
    const prototype = getPrototypeOf(value);
    return prototype === ObjectPrototype || prototype === ArrayPrototype || prototype === null;
  }

  // Sent as they are, as raw bytes. A plain object cannot be an ArrayBuffer: it is passed
  // over before the brand check, which would throw.
  function isRawBody(value) {
    if (isArray(value) || isView(value)) return true;
    return value !== null && typeof value === "object" && !isPlain(value) && isArrayBuffer(value);
  }

  // Handing each value of a large array to the replacer below costs several times the
  // writing itself, so a payload of plain data is written here without it, to the same text.
  // Each member is read once and only what was read is written: a getter cannot answer the
  // check one thing and the writing another. Bytes are written here too (bytesText). Anything
  // the check cannot vouch for (a Map or another value the replacer would convert, a toJSON,
  // a function, a BigInt, a cycle, great depth) sends the whole payload the usual way, which
  // also throws the usual error for a cycle.
  const notPlain = create(null);
  const plainDepthLimit = 64;

  function plainText(value, ancestors, depth) {
    const type = typeof value;
    if (type === "bigint" || type === "function" || (type === "undefined" && value !== undefined)) return notPlain;
    if (type !== "object" || value === null) return stringify(value);
    if (depth >= plainDepthLimit || "toJSON" in value) return notPlain;
    if (!isPlain(value)) return bytesText(value);
    if (SERIALIZE_TO_IPC_FN in value) return notPlain;
    for (let i = 0; i < depth; i++) {
      if (ancestors[i] === value) return notPlain;
    }
    ancestors[depth] = value;
    return isArray(value) ? plainArrayText(value, ancestors, depth + 1) : plainObjectText(value, ancestors, depth + 1);
  }

  // A few elements are written one at a time; more are first copied, which lets those that
  // are all numbers, strings and the like be written in one go.
  const fewElements = 8;

  function plainArrayText(array, ancestors, depth) {
    const length = array.length;
    if (length <= fewElements) return elementsText(array, length, ancestors, depth);
    let objects = false, refused = false;
    // Each element read once into a copy of our own; null prototypes keep the page's
    // iterators, accessors and toJSON away from the copying and the writing.
    const lengthOnly = create(null);
    lengthOnly.length = length;
    const elements = arrayFrom(lengthOnly, function (_, i) {
      const element = array[i];
      const type = typeof element;
      if (type === "object" && element !== null) objects = true;
      else if (type === "bigint" || type === "function" || (type === "undefined" && element !== undefined)) {
        refused = true;  // the last one: document.all, an object that says it is not
      }
      return element;
    });
    if (refused) return notPlain;
    setPrototypeOf(elements, null);
    return objects ? elementsText(elements, length, ancestors, depth) : stringify(elements);
  }

  // Each element read once, and written as its own value.
  function elementsText(elements, length, ancestors, depth) {
    let text = "[";
    for (let i = 0; i < length; i++) {
      const part = plainText(elements[i], ancestors, depth);
      if (part === notPlain) return notPlain;
      text += (i ? "," : "") + (part === undefined ? "null" : part);
    }
    return text + "]";
  }

  // The replacer turns a Uint8Array, or an ArrayBuffer through one, into an array taken from
  // its iterator, one element at a time. Here each byte's text is looked up and the texts
  // joined: several times faster than writing a plain array of the same numbers. A view of
  // a detached buffer, which has no bytes, throws in join as in the iteration; a page's own
  // iteration takes the usual way.
  function bytesText(value) {
    let bytes;
    if (typedArrayName(value) === "Uint8Array") bytes = value;
    else if (isView(value) || !isArrayBuffer(value)) return notPlain;
    else bytes = new NativeUint8Array(value);
    if (bytes[iteratorSymbol] !== typedArrayValues || ArrayIteratorPrototype.next !== arrayIteratorNext) {
      return notPlain;
    }
    const length = typedArrayLength(bytes);
    if (length === 0) return "[" + typedArrayJoin(bytes, ",") + "]";
    const texts = new NativeArray(length);
    for (let i = 0; i < length; i++) texts[i] = byteTexts[bytes[i]];
    return "[" + arrayJoin(texts, ",") + "]";
  }

  function plainObjectText(object, ancestors, depth) {
    const keys = objectKeys(object);
    let text = "{", first = true;
    for (let i = 0; i < keys.length; i++) {
      const part = plainText(object[keys[i]], ancestors, depth);
      if (part === notPlain) return notPlain;
      if (part === undefined) continue;
      text += (first ? "" : ",") + stringify(keys[i]) + ":" + part;
      first = false;
    }
    return text + "}";
  }

  function toJson(message) {
    const text = plainText(message, create(null), 0);
    return text !== notPlain ? text : convertedJson(message);
  }

  function convertedJson(message) {
    return stringify(message, function (_key, value) {
      if (value === null || (typeof value !== "object" && typeof value !== "function")) return value;
      if (!isPlain(value)) {
        if (typedArrayName(value) === "Uint8Array") return arrayFrom(value);
        if (isMap(value)) return fromEntries(mapEntries(value));
        if (isArrayBuffer(value)) return arrayFrom(new NativeUint8Array(value));
      }
      if (SERIALIZE_TO_IPC_FN in value) return value[SERIALIZE_TO_IPC_FN]();
      return value;
    });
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
    const record = create(null);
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
      const raw = isRawBody(payload);
      const body = raw ? payload : toJson(payload);
      const callbackText = toText(callback), errorText = toText(error);
      const headers = headerRecord(options && options.headers);
      headers["content-type"] = raw ? "application/octet-stream" : "application/json";
      headers["bridge-callback"] = callbackText;
      headers["bridge-error"] = errorText;
      headers["bridge-invoke-key"] = key;
      const request = create(null);
      request.method = "POST";
      request.body = body;
      request.headers = headers;
      const failed = function (reason) {
        warn("IPC custom protocol failed, falling back to postMessage for this page", reason);
        customProtocolIpcFailed = true;
        sendIpcMessage(message);
      };
      // The page's callback runs in a handler of its own: what it throws is not a failure
      // of the transport.
      then(nativeFetch(url, request), function (response) {
        let target, read;
        try {
          const responseHeaderList = responseHeaders(response);
          target = headersGet(responseHeaderList, "Bridge-Response") === "ok" ? callback : error;
          read = readBody(response, responseHeaderList);
        } catch (reason) {
          return failed(reason);
        }
        then(read, function (body) {
          internals.runCallback(target, body);
        }, failed);
      }, failed);
      return;
    }
    const fallbackOptions = assign(create(null), options);
    fallbackOptions.customProtocolIpcBlocked = customProtocolIpcFailed;
    const fallbackMessage = create(null);
    fallbackMessage.cmd = cmd;
    fallbackMessage.callback = callback;
    fallbackMessage.error = error;
    fallbackMessage.options = fallbackOptions;
    fallbackMessage.payload = payload;
    const text = toJson(fallbackMessage);
    postToShell(keyEntry + slice(text, 1));
  }

  Object.defineProperty(internals, "postMessage", { value: sendIpcMessage });
})();
