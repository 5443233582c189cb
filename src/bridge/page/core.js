(function () {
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
  // One buffer for every id: a new typed array per call costs more than the id itself.
  const idBuffer = new Uint32Array(1);
  function uid() {
    return window.crypto.getRandomValues(idBuffer)[0];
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
