Object.defineProperty(window, '__BRIDGE_EVENT_PLUGIN_INTERNALS__', { value: Object.freeze({
  unregisterListener: function (event, eventId) {
    const listeners = window['__internal_unstable_listeners_object_id__'] || Object.create(null);
    const forEvent = listeners[event];
    const record = forEvent && forEvent[eventId];
    if (record) window.__BRIDGE_INTERNALS__.unregisterCallback(record.handlerId);
  } }) });
