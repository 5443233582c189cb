window.addEventListener("click", function (event) {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
  var link = event.composedPath().find(function (node) {
    return node instanceof Node && node.nodeName.toUpperCase() === "A";
  });
  if (!link || !link.href) return;
  if (link.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
  var url;
  try {
    url = new URL(link.href);
  } catch (e) {
    return;
  }
  if (["http:", "https:", "mailto:", "tel:"].indexOf(url.protocol) === -1) return;
  event.preventDefault();
  window.__BRIDGE_INTERNALS__.invoke("plugin:opener|open_url", { url: url.href }).catch(function () {});
});