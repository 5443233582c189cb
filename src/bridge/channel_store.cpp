/*
 * Keeps parked channel bodies per web-view label under one mutex. park assigns the next free id in
 * the label's entry, take removes one body, and forget drops a label's entry along with its
 * counter.
 */
#include "bridge/channel_store.h"

#include "bridge/wire_values.h"

namespace tavro::bridge {

std::optional<uint32_t> ChannelDataStore::park(std::string_view label, const std::function<bool()>& still_current,
                                               ChannelBody body) {
  std::lock_guard lock(mutex_);
  // Checked under the lock, so a forget for the same store cannot run between this check and the
  // insert.
  if (!still_current()) return std::nullopt;
  // try_emplace creates an empty entry, with next_id 0, on a label's first park.
  auto& entry = entries_.try_emplace(std::string(label)).first->second;
  uint32_t id = entry.next_id++;
  while (entry.bodies.contains(id)) id = entry.next_id++;  // after wrapping round
  entry.bodies.emplace(id, std::move(body));
  return id;
}

std::optional<ChannelBody> ChannelDataStore::take(std::string_view label, uint32_t id) {
  std::lock_guard lock(mutex_);
  auto entry = entries_.find(label);
  if (entry == entries_.end()) return std::nullopt;
  // extract unlinks the node, so the body is moved out and its id is free again.
  auto node = entry->second.bodies.extract(id);
  if (node.empty()) return std::nullopt;
  return std::move(node.mapped());
}

void ChannelDataStore::forget(std::string_view label) {
  std::lock_guard lock(mutex_);
  // Erasing the entry also resets next_id, so a later web view with the same label starts again
  // from id 0.
  if (auto it = entries_.find(label); it != entries_.end()) entries_.erase(it);
}

Result<ChannelBody> fetch_channel_data(ChannelDataStore& store, std::string_view label,
                                       const support::Headers& headers) {
  auto header = headers.get("Bridge-Channel-Id");
  std::optional<uint32_t> id;
  if (header && is_visible_ascii(*header)) id = parse_u32_decimal(*header);
  if (!id) return fail("missing channel id header");
  auto body = store.take(label, *id);
  if (!body) return fail("data not found");
  return std::move(*body);
}

}  // namespace tavro::bridge
