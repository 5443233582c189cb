#pragma once
// One menu, submenu or item as the page built it, and every place it is shown. The model
// is the truth: a menu bar, a pop-up or a tray menu is drawn from it, and each change to
// the model is carried to every widget that shows it. Main thread only.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "services/menu/accelerator.h"
#include "services/menu/menu_kind.h"
#include "services/menu/predefined.h"
#include "support/gobject.h"
#include "support/result.h"

namespace tavro::services::menu {

// An icon ready to draw: a theme icon name or pixels.
using ItemIcon = std::variant<std::monostate, std::string, GObj<GdkPixbuf>>;

// The item widgets alive in one shown menu, held by every widget of it.
struct ShownMenu {
  uint64_t items = 0;
};

// Where a menu is shown: the window its commands act on, and the window's shortcut group
// when the menu's accelerators should fire from the keyboard (menu bars only).
struct ShellPlace {
  std::string window_label;
  GObj<GtkAccelGroup> accel_group;
  std::shared_ptr<ShownMenu> shown;  // set by make_shell
};

class MenuNode;
// Called when the user activates an item, with the window its menu was shown for.
using ActivationHandler = std::function<void(MenuNode& item, const std::string& window_label)>;

class MenuNode : public std::enable_shared_from_this<MenuNode> {
 public:
  // `on_activate` hears the user's activations of this item; the service that builds the
  // node owns it (none: nobody hears them).
  MenuNode(MenuKind kind, std::string id, std::string owner_label,
           std::shared_ptr<const ActivationHandler> on_activate = nullptr);
  ~MenuNode();
  MenuNode(const MenuNode&) = delete;
  MenuNode& operator=(const MenuNode&) = delete;

  MenuKind kind() const { return kind_; }
  const std::string& id() const { return id_; }
  // The web view whose page created the object; only it hears its activations.
  const std::string& owner() const { return owner_; }

  // Items
  const std::string& text() const { return text_; }
  void set_text(std::string text);
  bool enabled() const { return enabled_; }
  void set_enabled(bool enabled);
  bool checked() const { return checked_; }
  void set_checked(bool checked);
  const std::optional<Accelerator>& accelerator() const { return accelerator_; }
  void set_accelerator(std::optional<Accelerator> accelerator);
  const ItemIcon& icon() const { return icon_; }
  void set_icon(ItemIcon icon);
  const std::optional<PredefinedItem>& predefined() const { return predefined_; }
  void set_predefined(PredefinedItem item) { predefined_ = std::move(item); }

  // Menus and submenus
  const std::vector<std::shared_ptr<MenuNode>>& children() const { return children_; }
  // The menus holding this one, once for each place among their children.
  const std::vector<MenuNode*>& parents() const { return parents_; }
  // Inserts `items` from `position` on (past the end: at the end). Refuses, changing
  // nothing, when one of them would make the menu hold itself, nest too deep
  // (menu_limits.h), or make a shown copy of the menu too large.
  Status insert(size_t position, const std::vector<std::shared_ptr<MenuNode>>& items);
  // The first place `item` has among the children; a failure when it is not a child.
  Status remove(const MenuNode& item);
  // Takes the child at `position` out; null when there is none.
  std::shared_ptr<MenuNode> remove_at(size_t position);
  // A menu bar or pop-up menu showing this menu; it keeps the menu alive while it exists.
  // Refused, with nothing built, when it would need more than kMaxShownItems items.
  Result<GtkWidget*> make_shell(bool menu_bar, ShellPlace place);

  // The page channel that hears this item, kept for as long as the item exists.
  void keep_handler(std::shared_ptr<const void> handler) { handler_ = std::move(handler); }

  // Called from the widget layer.
  void activated(GtkWidget* widget, const std::string& window_label);

 private:
  friend struct NodeWidgets;
  GtkWidget* make_item_widget(const ShellPlace& place);
  void fill_shell(GtkMenuShell* shell, const ShellPlace& place);
  void track_shell(GtkMenuShell* shell, const ShellPlace& place);

  MenuKind kind_;
  std::string id_;
  std::string owner_;
  std::string text_;
  bool enabled_ = true;
  bool checked_ = false;
  bool syncing_ = false;  // while widgets are brought in line with the model
  std::optional<Accelerator> accelerator_;
  ItemIcon icon_;
  std::optional<PredefinedItem> predefined_;
  std::vector<std::shared_ptr<MenuNode>> children_;
  std::vector<MenuNode*> parents_;  // each drops itself when it lets this go
  std::shared_ptr<const void> handler_;
  std::shared_ptr<const ActivationHandler> on_activate_;

  std::vector<GtkWidget*> item_widgets_;  // this item wherever it is shown
  std::vector<GtkMenuShell*> shells_;     // this menu's own shells (bars, pop-ups, submenus)
};

// The text of every failure the menu layer reports.
inline constexpr char kNotAChild[] = "This menu item is not a child of this `Menu` or `Submenu`";
inline constexpr char kCycle[] = "Adding this submenu would create a cycle; a submenu cannot contain itself";

}  // namespace tavro::services::menu
