const CLICKABLE_TAGS = ["A", "BUTTON", "INPUT", "SELECT", "TEXTAREA", "LABEL", "SUMMARY"];
const INTERACTIVE_ROLES = ["button", "link", "menuitem", "tab", "checkbox", "radio", "switch", "option"];

function isClickableElement(element) {
  if (CLICKABLE_TAGS.includes(element.tagName.toUpperCase())) return true;
  const editable = element.getAttribute("contenteditable");
  if (editable !== null && editable !== "false") return true;
  const tabindex = element.getAttribute("tabindex");
  if (tabindex !== null && tabindex !== "-1") return true;
  const role = element.getAttribute("role");
  return role !== null && INTERACTIVE_ROLES.includes(role);
}

function isDragRegion(path) {
  const pressed = path[0];
  for (const element of path) {
    if (!(element instanceof HTMLElement)) continue;
    const value = element.getAttribute("data-bridge-drag-region");
    if (value === null) {
      if (isClickableElement(element)) return false;
      continue;
    }
    if (value === "false") return false;
    if (value === "deep") return true;
    if (value === "" || value === "true") return element === pressed;
  }
  return false;
}

document.addEventListener("mousedown", function (event) {
  if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return;
  if (!isDragRegion(event.composedPath())) return;
  event.preventDefault();
  event.stopImmediatePropagation();
  const command = event.detail === 2 ? "plugin:window|internal_toggle_maximize" : "plugin:window|start_dragging";
  window.__BRIDGE_INTERNALS__.invoke(command).catch(function () {});
});
