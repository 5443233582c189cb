(function () {
  const handler = window.webkit.messageHandlers.ipc;
  const post = handler.postMessage.bind(handler);
  Object.defineProperty(window, "ipc", {
    value: Object.freeze({ postMessage: function (message) { post(message); } }),
  });
})();
