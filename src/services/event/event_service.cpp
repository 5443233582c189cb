#include "services/event/event_service.h"

#include "bridge/arguments.h"
#include "bridge/event_name.h"
#include "bridge/event_scripts.h"
#include "bridge/page_bridge.h"
#include "bridge/script_handover.h"
#include "runtime/app.h"
#include "runtime/serial_queue.h"
#include "runtime/window.h"
#include "services/embedded_scripts.h"

namespace tavro::services {
namespace {

using namespace bridge;

using runtime::CommandCall;

Result<std::string> event_argument(const CommandCall& call) {
  return read_argument_with<std::string>(call, "event", read_event_name);
}

Result<ListenTarget> target_argument(const CommandCall& call) {
  return read_argument_with<ListenTarget>(call, "target", read_listen_target);
}

Result<Json> payload_argument(const CommandCall& call) {
  TAVRO_TRY(auto payload, read_optional_argument<Json>(call, "payload"));
  return payload.value_or(Json());
}

Result<Json> listen(PageBridge& bridge, CommandCall& call) {
  TAVRO_TRY(auto event, event_argument(call));
  TAVRO_TRY(auto target, target_argument(call));
  TAVRO_TRY(auto handler, read_argument<CallbackId>(call, "handler"));

  auto& registry = bridge.listeners();
  EventId id = registry.next_id();
  if (auto handed = hand_over_script(call.webview, listen_script(event, id, target, handler)); !handed)
    return fail(handed.error());
  registry.add_page_handler(call.webview->label(), event, std::move(target), id);
  // A web view that closed after the script was handed over has had its listeners cleared
  // already: this one would outlive it, so it is taken back.
  if (call.app.webview(call.webview->label()) != call.webview) {
    registry.remove_page_handlers(event, id);
    return fail("webview not found");
  }
  return Json(id);
}

Result<Json> unlisten(PageBridge& bridge, CommandCall& call) {
  TAVRO_TRY(auto event, event_argument(call));
  TAVRO_TRY(auto id, read_argument<EventId>(call, "event_id"));
  bridge.listeners().remove_page_handlers(event, id);
  return Json();
}

Result<Json> emit(PageBridge& bridge, CommandCall& call) {
  TAVRO_TRY(auto event, event_argument(call));
  TAVRO_TRY(auto payload, payload_argument(call));
  if (auto sent = bridge.emit_event(call.app, event, payload); !sent) return fail(sent.error());
  return Json();
}

Result<Json> emit_to(PageBridge& bridge, CommandCall& call) {
  TAVRO_TRY(auto target, target_argument(call));
  TAVRO_TRY(auto event, event_argument(call));
  TAVRO_TRY(auto payload, payload_argument(call));
  if (auto sent = bridge.emit_event_to(call.app, target, event, payload); !sent) return fail(sent.error());
  return Json();
}

}  // namespace

runtime::Service make_event_service(std::shared_ptr<PageBridge> bridge) {
  runtime::Service service;
  service.name = "event";
  service.page_script = std::string(scripts::event_plugin_internals);
  // Off the main thread, but one command of a web view at a time: two emits a page sends one
  // after the other reach the listeners in that order, and a listen is in place before the
  // emit sent after it.
  auto queues = std::make_shared<runtime::SerialQueues>();
  service.on_command = [queues, bridge](CommandCall& call) {
    Result<Json> (*command)(PageBridge&, CommandCall&) = nullptr;
    if (call.command == "listen") command = listen;
    else if (call.command == "unlisten") command = unlisten;
    else if (call.command == "emit") command = emit;
    else if (call.command == "emit_to") command = emit_to;
    if (!command) return false;
    run_in_order(*queues->for_label(call.app.workers(), call.webview->label()), call,
                 [bridge, command](CommandCall& c) { answer(c, command(*bridge, c)); });
    return true;
  };
  return service;
}

}  // namespace tavro::services
