#include "services/menu/menu_limits.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "services/menu/menu_node.h"

namespace tavro::services::menu {

namespace {

using Memo = std::unordered_map<const MenuNode*, uint64_t>;

constexpr uint64_t kCap = kMaxShownItems + 1;

// Walks below recurse: existing menus never nest deeper than kMaxMenuLevels.
uint64_t levels_below(const MenuNode& node, Memo& memo) {
  if (!is_container(node.kind())) return 0;
  if (auto it = memo.find(&node); it != memo.end()) return it->second;
  uint64_t deepest = 0;
  for (const auto& child : node.children()) deepest = std::max(deepest, levels_below(*child, memo));
  return memo[&node] = deepest + 1;
}

// From the outermost menu that holds `node` down to it, `node` included.
uint64_t levels_above(const MenuNode& node, Memo& memo) {
  if (auto it = memo.find(&node); it != memo.end()) return it->second;
  uint64_t highest = 0;
  for (const MenuNode* parent : node.parents()) highest = std::max(highest, levels_above(*parent, memo));
  return memo[&node] = highest + 1;
}

uint64_t widgets(const MenuNode& node, Memo& memo) {
  if (!is_container(node.kind())) return 1;
  if (auto it = memo.find(&node); it != memo.end()) return it->second;
  uint64_t total = 1;
  for (const auto& child : node.children()) total = std::min(total + widgets(*child, memo), kCap);
  return memo[&node] = total;
}

}  // namespace

Status check_insert(const MenuNode& menu, const std::vector<std::shared_ptr<MenuNode>>& items) {
  // A loop comes from an item that is the menu or holds it: every menu above is found
  // once, however many ways lead up to it.
  std::unordered_set<const MenuNode*> above{&menu};
  std::vector<const MenuNode*> pending{&menu};
  while (!pending.empty()) {
    const MenuNode* node = pending.back();
    pending.pop_back();
    for (const MenuNode* parent : node->parents())
      if (above.insert(parent).second) pending.push_back(parent);
  }
  for (const auto& item : items)
    if (above.contains(item.get())) return fail(kCycle);

  Memo below, up;
  uint64_t deepest = 0;
  for (const auto& item : items) deepest = std::max(deepest, levels_below(*item, below));
  if (levels_above(menu, up) + deepest > kMaxMenuLevels)
    return fail("This menu would nest more than " + std::to_string(kMaxMenuLevels) + " levels deep");
  return {};
}

uint64_t item_widgets(const std::vector<std::shared_ptr<MenuNode>>& items) {
  Memo memo;
  uint64_t total = 0;
  for (const auto& item : items) total = std::min(total + widgets(*item, memo), kCap);
  return total;
}

std::string too_many_items_text() {
  return "This menu would need more than " + std::to_string(kMaxShownItems) + " items on screen";
}

}  // namespace tavro::services::menu
