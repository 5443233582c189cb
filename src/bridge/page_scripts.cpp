#include "bridge/page_scripts.h"

#include "bridge/json_text.h"

namespace tavro::bridge {

namespace {

std::string json_literal(std::string_view text) { return dump_json(Json(std::string(text))); }

// The page's own scripts run after these and may replace fetch, Headers or JSON; the
// transport keeps the originals so the key never passes through page code.
constexpr std::string_view kTransportHead = R"JS((function () {
  const key = )JS";

constexpr std::string_view kTransportBody = R"JS(;
  const osName = "linux";
  const fetchChannelDataCommand = "plugin:__BRIDGE_CHANNEL__|fetch";
  const canUseCustomProtocol = osName !== "android";
  const SERIALIZE_TO_IPC_FN = "__BRIDGE_TO_IPC_KEY__";
  const nativeFetch = window.fetch.bind(window);
  const NativeHeaders = window.Headers;
  const stringify = JSON.stringify;
  const warn = console.warn.bind(console);
  const internals = window.__BRIDGE_INTERNALS__;
  const messageHandler = window.ipc;
  let customProtocolIpcFailed = false;

  function processIpcMessage(message) {
    if (message instanceof ArrayBuffer || ArrayBuffer.isView(message) || Array.isArray(message)) {
      return { contentType: "application/octet-stream", data: message };
    }
    const data = stringify(message, function (_key, value) {
      if (value instanceof Map) return Object.fromEntries(value.entries());
      if (value instanceof Uint8Array) return Array.from(value);
      if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
      if (value !== null && typeof value === "object" && SERIALIZE_TO_IPC_FN in value) {
        return value[SERIALIZE_TO_IPC_FN]();
      }
      return value;
    });
    return { contentType: "application/json", data: data };
  }

  function readBody(response) {
    const type = (response.headers.get("content-type") || "").split(",")[0];
    if (type === "application/json") return response.json();
    if (type === "text/plain") return response.text();
    return response.arrayBuffer();
  }

  function sendIpcMessage(message) {
    const { cmd, callback, error, payload, options } = message;
    if (!customProtocolIpcFailed && (canUseCustomProtocol || cmd === fetchChannelDataCommand)) {
      const { contentType, data } = processIpcMessage(payload);
      const headers = new NativeHeaders((options && options.headers) || {});
      headers.set("Content-Type", contentType);
      headers.set("Bridge-Callback", String(callback));
      headers.set("Bridge-Error", String(error));
      headers.set("Bridge-Invoke-Key", key);
      nativeFetch(internals.convertFileSrc(cmd, "ipc"), { method: "POST", body: data, headers: headers })
        .then(function (response) {
          const target = response.headers.get("Bridge-Response") === "ok" ? callback : error;
          return readBody(response).then(function (body) { return [target, body]; });
        })
        .then(function (answer) {
          internals.runCallback(answer[0], answer[1]);
        }, function (reason) {
          warn("IPC custom protocol failed, falling back to postMessage for this page", reason);
          customProtocolIpcFailed = true;
          sendIpcMessage(message);
        });
      return;
    }
    const fallback = {
      cmd: cmd,
      callback: callback,
      error: error,
      options: Object.assign({}, options, { customProtocolIpcBlocked: customProtocolIpcFailed }),
      payload: payload,
      __BRIDGE_INVOKE_KEY__: key,
    };
    messageHandler.postMessage(processIpcMessage(fallback).data);
  }

  Object.defineProperty(internals, "postMessage", { value: sendIpcMessage });
})();
)JS";

constexpr std::string_view kMetadataHead = R"JS(Object.defineProperty(window.__BRIDGE_INTERNALS__, "metadata", {
  value: { currentWindow: { label: )JS";

}  // namespace

std::string_view message_handler_bootstrap_script() {
  return R"JS((function () {
  const handler = window.webkit.messageHandlers.ipc;
  const post = handler.postMessage.bind(handler);
  Object.defineProperty(window, "ipc", {
    value: Object.freeze({ postMessage: function (message) { post(message); } }),
  });
})();
)JS";
}

std::string_view shell_flag_script() {
  return R"JS(Object.defineProperty(window, "isDesktopShell", { value: true });
if (!Object.prototype.hasOwnProperty.call(window, "__BRIDGE_INTERNALS__")) {
  const internals = {};
  Object.defineProperty(internals, "plugins", { value: {} });
  Object.defineProperty(window, "__BRIDGE_INTERNALS__", { value: internals });
}
)JS";
}

std::string invoke_transport_script(const BridgeKey& key) {
  std::string out(kTransportHead);
  out += json_literal(key.text());
  out += kTransportBody;
  return out;
}

std::string metadata_script(std::string_view window_label, std::string_view webview_label) {
  std::string out(kMetadataHead);
  out += json_literal(window_label);
  out += " }, currentWebview: { label: ";
  out += json_literal(webview_label);
  out += " } },\n});\n";
  return out;
}

std::string_view bridge_core_script() {
  return R"JS((function () {
  const internals = window.__BRIDGE_INTERNALS__;
  function define(target, name, value) {
    Object.defineProperty(target, name, { value: value });
  }

  function deepFreeze(object) {
    for (const name of Reflect.ownKeys(object)) {
      const value = object[name];
      if (value !== null && typeof value === "object") deepFreeze(value);
    }
    return Object.freeze(object);
  }
  define(internals, "__BRIDGE_PATTERN__", deepFreeze({ pattern: "brownfield" }));

  const pattern = internals.__BRIDGE_PATTERN__.pattern;
  define(internals, "ipc", Object.freeze(function (message) {
    if (pattern === "brownfield") {
      internals.postMessage(message);
      return;
    }
    console.error("the bridge pattern " + pattern + " is not supported");
  }));

  const callbacks = new Map();
  function uid() {
    return window.crypto.getRandomValues(new Uint32Array(1))[0];
  }
  function unregisterCallback(id) {
    callbacks.delete(id);
  }
  function registerCallback(callback, once) {
    const id = uid();
    callbacks.set(id, function (data) {
      if (once) unregisterCallback(id);
      return callback && callback(data);
    });
    return id;
  }
  function runCallback(id, data) {
    const wrapper = callbacks.get(id);
    if (wrapper) {
      wrapper(data);
    } else {
      console.warn("no callback " + id + " in this page: it was probably reloaded while a command was running");
    }
  }
  function convertFileSrc(filePath, protocol) {
    if (protocol === undefined) protocol = "asset";
    return protocol + "://localhost/" + encodeURIComponent(filePath);
  }

  const queue = [];
  function waitForIpc() {
    const timer = setInterval(function () {
      if (!internals.ipc) return;
      clearInterval(timer);
      while (queue.length) queue.shift()();
    }, 50);
  }
  function invoke(cmd, payload, options) {
    if (payload === undefined) payload = {};
    return new Promise(function (resolve, reject) {
      const callback = registerCallback(function (result) {
        resolve(result);
        unregisterCallback(error);
      }, true);
      const error = registerCallback(function (reason) {
        reject(reason);
        unregisterCallback(callback);
      }, true);
      const action = function () {
        internals.ipc({ cmd: cmd, callback: callback, error: error, payload: payload, options: options });
      };
      if (internals.ipc) {
        action();
      } else {
        queue.push(action);
        if (queue.length === 1) waitForIpc();
      }
    });
  }

  define(internals, "transformCallback", registerCallback);
  define(internals, "unregisterCallback", unregisterCallback);
  define(internals, "runCallback", runCallback);
  define(internals, "callbacks", callbacks);
  define(internals, "convertFileSrc", convertFileSrc);
  define(internals, "invoke", invoke);

  define(window, "__internal_unstable_listeners_function_id__", function (eventData, ids) {
    const all = window.__internal_unstable_listeners_object_id__;
    const listeners = all && all[eventData.event];
    if (!listeners) return;
    for (const id of ids) {
      const record = listeners[id];
      if (record) {
        eventData.id = id;
        runCallback(record.handlerId, eventData);
      }
    }
  });
})();
)JS";
}

}  // namespace tavro::bridge
