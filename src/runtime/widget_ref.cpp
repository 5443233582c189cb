#include "runtime/widget_ref.h"

#include "support/gobject.h"

namespace tavro::runtime {

WidgetRef::WidgetRef(GtkWidget* widget) : slot_(std::make_shared<Slot>()) {
  slot_->widget.store(widget, std::memory_order_release);
  if (!widget) return;
  // The slot outlives whichever of the widget and this handle goes first.
  connect_owned(widget, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                  (*static_cast<std::shared_ptr<Slot>*>(data))->widget.store(nullptr, std::memory_order_release);
                }),
                std::make_unique<std::shared_ptr<Slot>>(slot_));
}

}  // namespace tavro::runtime
