Object.defineProperty(window, "isDesktopShell", { value: true });
if (!Object.prototype.hasOwnProperty.call(window, "__BRIDGE_INTERNALS__")) {
  const internals = {};
  Object.defineProperty(internals, "plugins", { value: {} });
  Object.defineProperty(window, "__BRIDGE_INTERNALS__", { value: internals });
}
