/*
 * Keeps the menu model in MenuNode and mirrors it into GTK widgets: each node records every item
 * widget that shows it and every shell of its own, and each setter pushes its change to all of
 * them. Every widget carries an ItemBinding or ShellBinding as object data with a weak pointer
 * back to its node, so destroy and activate signals reach the node only while it lives, and
 * destroy handlers drop the widget from the node's lists and from its shown menu's count.
 * make_shell builds a top-level shell with a fresh ShownMenu counter, make_item_widget recurses
 * into submenus through fill_shell, and insert consults the counters so no shown menu grows past
 * kMaxShownItems.
 */
#include "services/menu/menu_node.h"

#include <algorithm>
#include <map>

#include "services/menu/menu_limits.h"

namespace tavro::services::menu {

namespace {

// Object-data keys under which the bindings are stored on widgets and read back by
// NodeWidgets::item and NodeWidgets::shell.
constexpr char kItemKey[] = "tavro-menu-item";
constexpr char kShellKey[] = "tavro-menu-shell";

}  // namespace

// Signal data of one widget; freed with the widget, and never keeps the node alive except
// for the outermost shell, which holds the menu it shows.
struct ItemBinding {
  // Weak, so a widget that outlives its node finds nothing; every handler checks lock() before
  // use.
  std::weak_ptr<MenuNode> node;
  ShellPlace place;
  GtkWidget* label = nullptr;
  GtkWidget* image = nullptr;
  std::optional<Accelerator> installed;  // in place.accel_group
};
struct ShellBinding {
  std::weak_ptr<MenuNode> node;
  ShellPlace place;
  // Set only on the shell make_shell returns, so that widget keeps its menu alive; submenu shells
  // leave it null.
  std::shared_ptr<MenuNode> keep;
};

// A friend of MenuNode, so the GTK callbacks and the show helpers can read and update its private
// fields.
struct NodeWidgets {
  static ItemBinding* item(GtkWidget* w) { return static_cast<ItemBinding*>(g_object_get_data(G_OBJECT(w), kItemKey)); }
  static ShellBinding* shell(GtkMenuShell* s) {
    return static_cast<ShellBinding*>(g_object_get_data(G_OBJECT(s), kShellKey));
  }

  static void item_destroyed(GtkWidget* w, gpointer) {
    ItemBinding* b = item(w);
    // Gives back this widget's slot in its shown menu's count; resetting `shown` keeps a second
    // destroy from counting it twice.
    if (b && b->place.shown) {
      --b->place.shown->items;
      b->place.shown.reset();
    }
    // The node may already be gone, in which case it has no list left to clean.
    if (auto node = b ? b->node.lock() : nullptr) std::erase(node->item_widgets_, w);
  }
  static void shell_destroyed(GtkWidget* w, gpointer) {
    ShellBinding* b = shell(GTK_MENU_SHELL(w));
    if (auto node = b ? b->node.lock() : nullptr) std::erase(node->shells_, GTK_MENU_SHELL(w));
  }
  static void item_activated(GtkWidget* w, gpointer) {
    ItemBinding* b = item(w);
    // Passes the window of the place this widget was built for, so one node shown in two windows
    // reports the right one.
    if (auto node = b ? b->node.lock() : nullptr) node->activated(w, b->place.window_label);
  }


  static void show_accelerator(GtkWidget* w, const MenuNode& n) {
    ItemBinding* b = item(w);
    if (!b || !b->label) return;
    // Unbinds the key installed earlier before choosing a new one, so changing an accelerator
    // never leaves the old key live.
    if (b->installed && b->place.accel_group)
      gtk_widget_remove_accelerator(w, b->place.accel_group.get(), b->installed->key, b->installed->mods);
    b->installed.reset();
    std::optional<Accelerator> shown = n.accelerator_;
    // A predefined item without its own accelerator shows its default key when that text parses;
    // that key is only drawn in the label, never installed below.
    if (!shown && n.predefined_) {
      auto text = default_accelerator(n.predefined_->which);
      if (!text.empty())
        if (auto parsed = parse_accelerator(text)) shown = *parsed;
    }
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(b->label), shown ? shown->key : 0,
                              shown ? shown->mods : GdkModifierType(0));
    // Built-in edit items only show their keys: the page keeps receiving them.
    if (n.accelerator_ && b->place.accel_group && n.kind_ != MenuKind::Submenu && !n.predefined_) {
      gtk_widget_add_accelerator(w, "activate", b->place.accel_group.get(), n.accelerator_->key, n.accelerator_->mods,
                                 GTK_ACCEL_VISIBLE);
      b->installed = n.accelerator_;
    }
  }

  static void show_icon(GtkWidget* w, const MenuNode& n) {
    ItemBinding* b = item(w);
    if (!b || !b->image) return;
    GtkImage* image = GTK_IMAGE(b->image);
    if (auto* name = std::get_if<std::string>(&n.icon_)) {
      gtk_image_set_from_icon_name(image, name->c_str(), GTK_ICON_SIZE_MENU);
    } else if (auto* pixels = std::get_if<GObj<GdkPixbuf>>(&n.icon_)) {
      // Stays 16 if the theme lookup leaves it unset; the pixels are then scaled to a square of
      // that size.
      int size = 16;
      gtk_icon_size_lookup(GTK_ICON_SIZE_MENU, &size, nullptr);
      GObj<GdkPixbuf> scaled(adopt_ref, gdk_pixbuf_scale_simple(pixels->get(), size, size, GDK_INTERP_BILINEAR));
      gtk_image_set_from_pixbuf(image, scaled.get());
    } else {
      gtk_image_clear(image);
    }
    // The image was made no-show-all, so it is visible only while an icon is set, even after
    // gtk_widget_show_all.
    gtk_widget_set_visible(b->image, !std::holds_alternative<std::monostate>(n.icon_));
  }
};

MenuNode::MenuNode(MenuKind kind, std::string id, std::string owner_label,
                   std::shared_ptr<const ActivationHandler> on_activate)
    : kind_(kind), id_(std::move(id)), owner_(std::move(owner_label)), on_activate_(std::move(on_activate)) {}

void MenuNode::set_text(std::string text) {
  text_ = std::move(text);
  for (GtkWidget* w : item_widgets_)
    if (ItemBinding* b = NodeWidgets::item(w); b && b->label) gtk_label_set_text(GTK_LABEL(b->label), text_.c_str());
}

void MenuNode::set_enabled(bool enabled) {
  enabled_ = enabled;
  for (GtkWidget* w : item_widgets_) gtk_widget_set_sensitive(w, enabled);
}

void MenuNode::set_checked(bool checked) {
  checked_ = checked;
  syncing_ = true;  // setting a check item activates it; that is not the user's doing
  // Walks a copy, since setting the state emits signals that run handlers during the loop.
  for (GtkWidget* w : std::vector(item_widgets_))
    if (GTK_IS_CHECK_MENU_ITEM(w)) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), checked);
  syncing_ = false;
}

void MenuNode::set_accelerator(std::optional<Accelerator> accelerator) {
  accelerator_ = accelerator;
  for (GtkWidget* w : item_widgets_) NodeWidgets::show_accelerator(w, *this);
}

void MenuNode::set_icon(ItemIcon icon) {
  icon_ = std::move(icon);
  for (GtkWidget* w : item_widgets_) NodeWidgets::show_icon(w, *this);
}

// A child placed twice sits twice in children_ and has this menu twice in parents_, so removing
// one entry per place undoes exactly what insert added.
MenuNode::~MenuNode() {
  for (const auto& child : children_) {
    auto& up = child->parents_;
    if (auto it = std::find(up.begin(), up.end(), this); it != up.end()) up.erase(it);
  }
}

Status MenuNode::insert(size_t position, const std::vector<std::shared_ptr<MenuNode>>& items) {
  // Checked before anything changes, so a refusal leaves model and widgets untouched.
  if (Status s = check_insert(*this, items); !s) return s;
  if (!shells_.empty()) {
    // Every shown copy of this menu grows by the items' widgets, once per place it has.
    std::map<ShownMenu*, uint64_t> places;
    for (GtkMenuShell* shell : shells_)
      if (ShownMenu* shown = NodeWidgets::shell(shell)->place.shown.get()) ++places[shown];
    const uint64_t added = item_widgets(items);
    for (const auto& [shown, count] : places)
      if (added > kMaxShownItems || shown->items + count * added > kMaxShownItems) return fail(too_many_items_text());
  }
  // A position past the end appends, e.g. 9 with 3 children becomes 3.
  position = std::min(position, children_.size());
  for (const auto& item : items) {
    children_.insert(children_.begin() + std::ptrdiff_t(position), item);
    item->parents_.push_back(this);
    for (GtkMenuShell* shell : std::vector(shells_)) {
      GtkWidget* w = item->make_item_widget(NodeWidgets::shell(shell)->place);
      // Each shell's widgets follow children_ order one to one, so the model index is also the
      // widget index.
      gtk_menu_shell_insert(shell, w, int(position));
    }
    ++position;
  }
  return {};
}

Status MenuNode::remove(const MenuNode& item) {
  auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == &item; });
  if (it == children_.end()) return fail(kNotAChild);
  (void)remove_at(size_t(it - children_.begin()));
  return {};
}

std::shared_ptr<MenuNode> MenuNode::remove_at(size_t position) {
  if (position >= children_.size()) return nullptr;
  auto child = children_[position];
  children_.erase(children_.begin() + std::ptrdiff_t(position));
  auto& up = child->parents_;
  if (auto it = std::find(up.begin(), up.end(), this); it != up.end()) up.erase(it);
  // Destroying the widget at the child's index fires item_destroyed, which updates the counts and
  // the node lists; a submenu's own shell goes with it.
  for (GtkMenuShell* shell : std::vector(shells_)) {
    GList* kids = gtk_container_get_children(GTK_CONTAINER(shell));
    auto* w = static_cast<GtkWidget*>(g_list_nth_data(kids, guint(position)));
    g_list_free(kids);
    if (w) gtk_widget_destroy(w);
  }
  return child;
}

void MenuNode::track_shell(GtkMenuShell* shell, const ShellPlace& place) {
  // `keep` starts null; only make_shell fills it, for the outermost shell.
  attach_owned(shell, kShellKey, std::make_unique<ShellBinding>(ShellBinding{weak_from_this(), place, nullptr}));
  g_signal_connect(shell, "destroy", G_CALLBACK(NodeWidgets::shell_destroyed), nullptr);
  shells_.push_back(shell);
}

void MenuNode::fill_shell(GtkMenuShell* shell, const ShellPlace& place) {
  for (const auto& child : children_) gtk_menu_shell_append(shell, child->make_item_widget(place));
}

Result<GtkWidget*> MenuNode::make_shell(bool menu_bar, ShellPlace place) {
  // Refuses before any widget exists; the shell itself is not counted, only the items it would
  // hold.
  if (item_widgets(children_) > kMaxShownItems) return fail(too_many_items_text());
  // Each shell gets its own counter, and every item and nested submenu built through `place`
  // shares it.
  place.shown = std::make_shared<ShownMenu>();
  GtkWidget* shell = menu_bar ? gtk_menu_bar_new() : gtk_menu_new();
  track_shell(GTK_MENU_SHELL(shell), place);
  NodeWidgets::shell(GTK_MENU_SHELL(shell))->keep = shared_from_this();
  fill_shell(GTK_MENU_SHELL(shell), place);
  gtk_widget_show_all(shell);
  return shell;
}

GtkWidget* MenuNode::make_item_widget(const ShellPlace& place) {
  auto binding = std::make_unique<ItemBinding>(ItemBinding{weak_from_this(), place});
  // Counted before building, matching the decrement in item_destroyed.
  if (place.shown) ++place.shown->items;
  GtkWidget* w;
  // Separators get no label, so `b->label` stays null and they skip the icon, the accelerator and
  // the activate handler below.
  if (predefined_ && predefined_->which == Predefined::Separator) {
    w = gtk_separator_menu_item_new();
  } else {
    if (kind_ == MenuKind::Check) {
      w = gtk_check_menu_item_new();
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), checked_);
    } else {
      w = gtk_menu_item_new();
    }
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    binding->image = gtk_image_new();
    gtk_widget_set_no_show_all(binding->image, TRUE);
    binding->label = gtk_accel_label_new(text_.c_str());
    gtk_label_set_xalign(GTK_LABEL(binding->label), 0);
    gtk_box_pack_start(GTK_BOX(box), binding->image, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), binding->label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(w), box);
    gtk_widget_set_sensitive(w, enabled_);
  }
  const ItemBinding* b = attach_owned(w, kItemKey, std::move(binding));
  g_signal_connect(w, "destroy", G_CALLBACK(NodeWidgets::item_destroyed), nullptr);
  item_widgets_.push_back(w);
  if (b->label) {
    NodeWidgets::show_icon(w, *this);
    NodeWidgets::show_accelerator(w, *this);
  }
  // A submenu item holds a menu tracked on this node and filled under the same place, so its items
  // count toward the same shown menu.
  if (kind_ == MenuKind::Submenu) {
    GtkWidget* submenu = gtk_menu_new();
    track_shell(GTK_MENU_SHELL(submenu), place);
    fill_shell(GTK_MENU_SHELL(submenu), place);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), submenu);
  } else if (b->label) {
    // Connected after GTK's own handler, so a check item has already toggled when activated reads
    // its state.
    g_signal_connect_after(w, "activate", G_CALLBACK(NodeWidgets::item_activated), nullptr);
  }
  gtk_widget_show_all(w);
  return w;
}

void MenuNode::activated(GtkWidget* widget, const std::string& window_label) {
  // Ignores activations raised by set_checked while it brings the widgets in line with the model.
  if (syncing_) return;
  if (kind_ == MenuKind::Check) {
    // The widget has toggled itself; the model and the item's other places follow it.
    set_checked(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget)));
  }
  // The handler runs only when one was given and it holds a callable.
  if (on_activate_ && *on_activate_) (*on_activate_)(*this, window_label);
}

}  // namespace tavro::services::menu
