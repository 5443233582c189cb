#pragma once
// A toolkit widget held without a reference: it reads as null from the moment the widget
// is destroyed, so nobody has to remember to clear it.
#include <gtk/gtk.h>

#include <atomic>
#include <memory>

namespace tavro::runtime {

class WidgetRef {
 public:
  // Main thread (it connects to the widget's "destroy" signal).
  explicit WidgetRef(GtkWidget* widget);
  GtkWidget* get() const { return slot_->widget.load(std::memory_order_acquire); }

 private:
  struct Slot {
    std::atomic<GtkWidget*> widget;
  };
  std::shared_ptr<Slot> slot_;
};

}  // namespace tavro::runtime
