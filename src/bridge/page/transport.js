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
  const objectValues = Object.values;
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
  const iteratorSymbol = Symbol.iterator;
  const typedArrayValues = TypedArrayPrototype[iteratorSymbol];
  const ArrayIteratorPrototype = Object.getPrototypeOf([][iteratorSymbol]());
  const arrayIteratorNext = ArrayIteratorPrototype.next;
  const NativeUint8Array = Uint8Array;
  const NativeUint32Array = Uint32Array;
  const NativeTypeError = TypeError;
  const getRandomValues = crypto.getRandomValues.bind(crypto);
  const callWith = uncurry(Function.prototype.call);
  const hasOwn = Object.hasOwn;
  const [MapPrototype, ArrayBufferPrototype, NumberPrototype, StringPrototype, BooleanPrototype, BigIntPrototype] =
    [Map, ArrayBuffer, Number, String, Boolean, BigInt].map(type => type.prototype);
  const [numberValueOf, stringValueOf, booleanValueOf, bigintValueOf] =
    [Number, String, Boolean, BigInt].map(type => uncurry(type.prototype.valueOf));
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
  // asked only about values whose prototype chain holds the brand's own prototype.
  function hasBrand(value, check) {
    try {
      check(value);
      return true;
    } catch (e) {
      return false;
    }
  }
  const isMap = value => hasBrand(value, mapSize);
  const isArrayBuffer = value => hasBrand(value, bufferLength);

  // The first prototype on the chain that stands for a brand the writing treats apart.
  function brandOf(prototype) {
    for (let at = prototype; at !== null && at !== ObjectPrototype; at = getPrototypeOf(at)) {
      if (at === MapPrototype || at === ArrayBufferPrototype || at === NumberPrototype || at === StringPrototype ||
          at === BooleanPrototype || at === BigIntPrototype) {
        return at;
      }
    }
    return null;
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

  // An argument is written to the text of the converting replacer below, without handing it
  // each value: one walk reads every member once, in the replacer's order, and makes a copy
  // of fresh arrays and objects holding only what is to be written (conversions done, left-out
  // members dropped), which the engine's stringify then writes at its own speed. What the
  // copy cannot hold is written to text at once and stands in the copy as a placeholder
  // string that the page cannot know: bytes; objects of many keys, which cost several times
  // more to copy than to write (manyKeysText); values nested deeper than the walk goes and
  // values only the engine may judge (a BigInt, document.all), which take the replacer's way.
  const depthLimit = 64;
  const manyKeys = 64;
  const tokenWords = new NativeUint32Array(4);
  getRandomValues(tokenWords);
  const placeholderHead = "\u0000" + arrayJoin(tokenWords, "-") + ":";
  const writtenHead = slice(stringify(placeholderHead), 0, -1);
  const writtenTail = '."';
  const cycleError = thrownBy(function () {
    const cycle = [];
    cycle[0] = cycle;
    stringify(cycle);
  });
  const bigintError = thrownBy(function () {
    stringify([0n]);
  });

  function thrownBy(write) {
    try {
      write();
    } catch (e) {
      return e.message;
    }
  }

  function placeholder(w, text) {
    const index = w.texts.length;
    w.texts[index] = text;
    return placeholderHead + index + ".";
  }

  // The engine's text of a copy, its placeholders replaced by their texts.
  function copyText(w, copy) {
    if (hasOwn(ObjectPrototype, "toJSON")) unplain(copy);
    return filledIn(w, stringify(copy));
  }

  function filledIn(w, text) {
    if (w.texts.length === 0 || text === undefined) return text;
    let at = indexOf(text, writtenHead);
    if (at < 0) return text;
    const parts = [];
    setPrototypeOf(parts, null);
    let count = 0, from = 0;
    while (at >= 0) {
      const end = indexOf(text, writtenTail, at);
      parts[count++] = slice(text, from, at);
      parts[count++] = w.texts[+slice(text, at + writtenHead.length, end)];
      from = end + writtenTail.length;
      at = indexOf(text, writtenHead, from);
    }
    parts[count++] = slice(text, from);
    return arrayJoin(parts, "");
  }

  // The copy's objects inherit from Object.prototype, where the engine looks for toJSON; once
  // the page has put one there, they are cut loose from it before the copy is written.
  function unplain(copy) {
    if (copy === null || typeof copy !== "object") return;
    setPrototypeOf(copy, null);
    const keys = objectKeys(copy);
    for (let i = 0; i < keys.length; i++) unplain(copy[keys[i]]);
  }

  // A member as the replacer's caller meets it: its toJSON first.
  function member(w, key, value, depth) {
    const type = typeof value;
    if (type !== "object" && type !== "function") {
      return type === "bigint" || (type === "undefined" && value !== undefined) ? handedOver(w, key, value) : value;
    }
    if (value === null) return null;
    if (depth >= depthLimit) return handedOver(w, key, value);
    const toJSON = value.toJSON;
    if (typeof toJSON === "function") value = callWith(toJSON, value, typeof key === "number" ? toText(key) : key);
    return replaced(w, value, depth);
  }

  // The replacer's conversions.
  function replaced(w, value, depth) {
    if (value === null || (typeof value !== "object" && typeof value !== "function")) return written(w, value, depth);
    const prototype = getPrototypeOf(value);
    if (prototype !== ObjectPrototype && prototype !== ArrayPrototype && prototype !== null) {
      if (typedArrayName(value) === "Uint8Array") return bytes(w, value, depth);
      const brand = brandOf(prototype);
      if (brand === MapPrototype && isMap(value)) return written(w, fromEntries(mapEntries(value)), depth);
      if (brand === ArrayBufferPrototype && isArrayBuffer(value)) {
        return bytes(w, new NativeUint8Array(value), depth);
      }
    }
    if (SERIALIZE_TO_IPC_FN in value) return written(w, value[SERIALIZE_TO_IPC_FN](), depth);
    return written(w, value, depth, prototype);
  }

  // What stringify itself does with the replacer's result: wrapped primitives unwrapped,
  // functions left out, arrays and objects copied.
  function written(w, value, depth, prototype) {
    const type = typeof value;
    if (type !== "object" && type !== "function") {
      if (type === "bigint") throw new NativeTypeError(bigintError);
      if (type === "undefined" && value !== undefined) {
        const text = stringify(value);
        return text === undefined ? undefined : placeholder(w, text);
      }
      return value;
    }
    if (value === null) return null;
    if (type === "function") return undefined;
    if (prototype === undefined) prototype = getPrototypeOf(value);
    if (prototype !== ObjectPrototype && prototype !== ArrayPrototype && prototype !== null) {
      const brand = brandOf(prototype);
      if (brand === NumberPrototype && hasBrand(value, numberValueOf)) return +value;
      if (brand === StringPrototype && hasBrand(value, stringValueOf)) return toText(value);
      if (brand === BooleanPrototype && hasBrand(value, booleanValueOf)) return booleanValueOf(value);
      if (brand === BigIntPrototype && hasBrand(value, bigintValueOf)) throw new NativeTypeError(bigintError);
    }
    const ancestors = w.ancestors;
    for (let i = 0; i < depth; i++) {
      if (ancestors[i] === value) throw new NativeTypeError(cycleError);
    }
    ancestors[depth] = value;
    return isArray(value) ? arrayCopy(w, value, depth + 1) : objectCopy(w, value, prototype, depth + 1);
  }

  function arrayCopy(w, array, depth) {
    const lengthOnly = create(null);
    lengthOnly.length = array.length;
    const copy = arrayFrom(lengthOnly, function (_, i) {
      const element = array[i];
      const type = typeof element;
      if (type === "number" || type === "string" || type === "boolean" || element === undefined) return element;
      return member(w, i, element, depth);
    });
    setPrototypeOf(copy, null);
    return copy;
  }

  // Object.prototype's own members are looked at before each walk: only while none is
  // enumerable does a for-in, the quickest way through an object's keys, see its own alone.
  function objectCopy(w, object, prototype, depth) {
    let keys = null, count = 0;
    if (w.forIn && (prototype === ObjectPrototype || prototype === null)) {
      for (const key in object) {
        if (++count > manyKeys) break;
      }
    } else {
      keys = objectKeys(object);
      count = keys.length;
    }
    if (count > manyKeys) return placeholder(w, manyKeysText(w, object, depth));
    // Filled without a prototype, so no setter or read-only member of Object.prototype has a
    // say, then given Object.prototype, whose objects the engine writes fastest.
    const copy = create(null);
    if (keys === null) {
      for (const key in object) {
        const value = object[key];
        const type = typeof value;
        if (type === "number" || type === "string" || type === "boolean") {
          copy[key] = value;
        } else {
          const part = member(w, key, value, depth);
          if (part !== undefined) copy[key] = part;
        }
      }
    } else {
      for (let i = 0; i < count; i++) {
        const part = member(w, keys[i], object[keys[i]], depth);
        if (part !== undefined) copy[keys[i]] = part;
      }
    }
    setPrototypeOf(copy, ObjectPrototype);
    return copy;
  }

  // The engine writes the object as it is when every member comes out as a plain value:
  // then the text holds no bracket past its first, and no member was a function (one with a
  // conversion of its own would have been converted). Otherwise, or when that writing
  // throws, it is written again, the engine reading the members and looking up their toJSON
  // and a replacer called for the object's own members alone doing the rest.
  function manyKeysText(w, object, depth) {
    let text;
    try {
      text = stringify(object);
    } catch (e) {
      text = undefined;
    }
    if (text !== undefined && indexOf(text, "{", 1) < 0 && indexOf(text, "[") < 0 && !holdsFunction(object)) {
      return text;
    }
    return filledIn(w, stringify(object, function (key, value) {
      if (this !== object) return value;
      const part = replaced(w, value, depth);
      return part !== null && typeof part === "object" ? placeholder(w, copyText(w, part)) : part;
    }));
  }

  function holdsFunction(object) {
    const values = objectValues(object);
    for (let i = 0; i < values.length; i++) {
      if (typeof values[i] === "function") return true;
    }
    return false;
  }

  // The replacer's own way, for one member.
  function handedOver(w, key, value) {
    const name = typeof key === "number" ? toText(key) : key;
    const holder = create(null);
    holder[name] = value;
    const text = convertedJson(holder);
    if (text.length === 2) return undefined;
    return placeholder(w, slice(text, stringify(name).length + 2, -1));
  }

  // The replacer turns a Uint8Array, or an ArrayBuffer through one, into an array taken from
  // its iterator, one element at a time. Here the bytes are copied into an array of numbers
  // at once, which the engine writes as fast as any. A view of a detached buffer, which has no
  // bytes, throws in join as in the iteration; a page's own iteration takes the usual way.
  function bytes(w, view, depth) {
    if (view[iteratorSymbol] !== typedArrayValues || ArrayIteratorPrototype.next !== arrayIteratorNext) {
      return written(w, arrayFrom(view), depth);
    }
    const length = typedArrayLength(view);
    if (length === 0) typedArrayJoin(view, ",");
    const numbers = new NativeArray(length);
    setPrototypeOf(numbers, null);
    for (let i = 0; i < length; i++) numbers[i] = view[i];
    return numbers;
  }

  function toJson(message) {
    let forIn = true;
    for (const key in ObjectPrototype) forIn = false;
    const w = { texts: [], ancestors: [], forIn };
    setPrototypeOf(w.texts, null);
    setPrototypeOf(w.ancestors, null);
    const text = copyText(w, member(w, "", message, 0));
    if (forIn) {
      for (const key in ObjectPrototype) return convertedJson(message);
    }
    return text;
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
