Object.defineProperty(window.__BRIDGE_INTERNALS__.plugins, "path", {
  value: { sep: "/", delimiter: ":" },
});
