/*
 * Implements the "image" service. Each command builds or decodes a PageImage and stores it in the
 * calling web view's resource table, answering with its id, or it reads back an image stored under
 * an id. handle accepts only the names in kCommands plus "rgba". It queues each call on the serial
 * queue picked by the caller's web view label, so one view's commands run one after another off
 * the main thread. rgba alone answers with raw bytes rather than JSON.
 */
#include "services/image/image_service.h"

#include <algorithm>
#include <iterator>

#include "bridge/arguments.h"
#include "services/command_table.h"
#include "runtime/resource_table.h"
#include "runtime/app.h"
#include "runtime/serial_queue.h"
#include "runtime/window.h"
#include "services/image/page_image.h"

namespace tavro::services {

namespace {

using runtime::CommandCall;
using runtime::ResourceId;

// A failed build or decode passes its error straight through; only a made image gets a resource
// id, which becomes the JSON answer.
Result<Json> store(CommandCall& call, Result<PageImage> image) {
  if (!image) return fail(image.error());
  auto table = runtime::webview_resources(call.app, *call.webview);
  return Json(table->add(std::make_shared<PageImage>(std::move(*image))));
}

Result<Json> new_image(CommandCall& call) {
  auto rgba = bridge::read_argument<std::vector<uint8_t>>(call, "rgba");
  if (!rgba) return fail(rgba.error());
  auto width = bridge::read_argument<uint32_t>(call, "width");
  if (!width) return fail(width.error());
  auto height = bridge::read_argument<uint32_t>(call, "height");
  if (!height) return fail(height.error());
  // The byte count is not checked against width and height here; page_image_pixbuf and
  // fit_page_image check it before reading any pixel.
  return store(call, PageImage{std::move(*rgba), *width, *height});
}

Result<Json> from_bytes(CommandCall& call) {
  auto bytes = bridge::read_argument<std::vector<uint8_t>>(call, "bytes");
  if (!bytes) return fail(bytes.error());
  // The byte vector is viewed in place as the decoder's input, without a copy.
  return store(call, decode_image(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())));
}

Result<Json> from_path(CommandCall& call) {
  auto path = bridge::read_argument<std::string>(call, "path");
  if (!path) return fail(path.error());
  return store(call, decode_image_file(*path));
}

Result<std::shared_ptr<PageImage>> image_argument(CommandCall& call) {
  auto rid = bridge::read_argument<ResourceId>(call, "rid");
  if (!rid) return fail(rid.error());
  // Failures from reading the id or from the table lookup are returned unchanged.
  return runtime::webview_resources(call.app, *call.webview)->get<PageImage>(*rid);
}

Result<Json> size(CommandCall& call) {
  auto image = image_argument(call);
  if (!image) return fail(image.error());
  Json out = Json::object();
  out["width"] = (*image)->width;
  out["height"] = (*image)->height;
  return out;
}

// The only answer that is not JSON: the page gets an ArrayBuffer of the pixels.
void rgba(CommandCall& call) {
  auto image = image_argument(call);
  if (image)
    call.responder->resolve_bytes((*image)->rgba);
  else
    call.responder->reject(image.error());
}

const JsonCommand kCommands[] = {
    {"new", new_image}, {"from_bytes", from_bytes}, {"from_path", from_path}, {"size", size},
};

// Reading and decoding files may take long (or, for a slow disk, very long): every command
// of a web view runs off the main thread, one after another, so answers keep call order.
bool handle(runtime::SerialQueues& queues, CommandCall& call) {
  // "rgba" is not in kCommands because its answer is bytes rather than JSON, so it is matched by
  // name here.
  bool known = call.command == "rgba" ||
               std::any_of(std::begin(kCommands), std::end(kCommands), [&](auto& c) { return c.name == call.command; });
  // An unknown name is declined before anything is queued.
  if (!known) return false;
  // All calls from one web view go through the same queue, so their answers come back in call
  // order.
  bridge::run_in_order(*queues.for_label(call.app.workers(), call.webview->label()), call, [](CommandCall& c) {
    if (c.command == "rgba")
      rgba(c);
    else
      answer_from_table(c, kCommands);
  });
  return true;
}

}  // namespace

runtime::Service make_image_service() {
  auto queues = std::make_shared<runtime::SerialQueues>();
  // The lambda holds a share of the queue set, so the queues live as long as the service does.
  return runtime::Service{.name = "image", .on_command = [queues](CommandCall& call) { return handle(*queues, call); }};
}

}  // namespace tavro::services
