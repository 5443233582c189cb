#include "runtime/widget_ref.h"

namespace tavro::runtime {

WidgetRef::WidgetRef(GtkWidget* widget) : slot_(std::make_shared<Slot>()) {
  slot_->widget.store(widget, std::memory_order_release);
  if (!widget) return;
  // The slot outlives whichever of the widget and this handle goes first.
  auto* held = new std::shared_ptr<Slot>(slot_);
  g_signal_connect_data(
      widget, "destroy",
      G_CALLBACK(+[](GtkWidget*, gpointer data) {
        (*static_cast<std::shared_ptr<Slot>*>(data))->widget.store(nullptr, std::memory_order_release);
      }),
      held, [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Slot>*>(data); }, GConnectFlags(0));
}

}  // namespace tavro::runtime
