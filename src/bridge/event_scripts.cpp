/*
 * Builds the JavaScript that the bridge evaluates in a page. listen_script records a listener
 * under a hidden global object, creating that object and the event's table on first use.
 * delivery_script calls the page's dispatcher with the event, its payload text and the reached
 * listener ids. Event names go into single-quoted literals as they are.
 */
#include "bridge/event_scripts.h"

#include "bridge/json_text.h"

namespace tavro::bridge {

std::string listen_script(std::string_view event, uint32_t id, const ListenTarget& target, uint32_t handler) {
  const std::string objects = std::string(kListenersObject);
  const std::string name = "'" + std::string(event) + "'";
  std::string s;
  s += "(function () { const own = Object.prototype.hasOwnProperty; ";
  s += "if (!own.call(window, '" + objects + "')) { ";
  // A property given only a value is neither writable nor configurable, so the listeners object,
  // once made, stays in place for the page's life.
  s += "Object.defineProperty(window, '" + objects + "', { value: Object.create(null) }); } ";
  s += "const listeners = window['" + objects + "']; ";
  s += "if (!own.call(listeners, " + name + ")) { ";
  s += "Object.defineProperty(listeners, " + name + ", { value: Object.create(null) }); } ";
  // configurable: true lets a later listen_script with the same id redefine the record.
  s += "Object.defineProperty(listeners[" + name + "], '" + std::to_string(id) + "', { value: { target: ";
  s += dump_json(to_json(target));
  s += ", handlerId: " + std::to_string(handler) + " }, configurable: true }); })()";
  return s;
}

std::string delivery_script(std::string_view event, std::string_view payload_json, const std::vector<uint32_t>& ids) {
  std::string list = "[";
  // Ids {3, 7} become "[3,7]"; no ids give "[]".
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) list += ',';
    list += std::to_string(ids[i]);
  }
  list += ']';
  std::string s = "(function () { const fn = window['";
  s += kListenersFunction;
  // `fn &&` makes the script do nothing when the page has no dispatcher defined.
  s += "']; fn && fn({event: '";
  s += event;
  s += "', payload: ";
  s += payload_json;
  s += "}, ";
  s += list;
  s += ") })()";
  return s;
}

}  // namespace tavro::bridge
