#include "bridge/message_head.h"

namespace tavro::bridge {

MessageHead judge_message_head(const BridgeKey& key, std::string_view head) {
  if (!head.starts_with(kKeyEntryStart)) return {HeadVerdict::kNoKey, {}};
  std::string_view rest = head.substr(kKeyEntryStart.size());
  // The key alphabet has no quote or backslash: the first quote ends the key.
  std::string_view carried = rest.substr(0, rest.find('"'));
  if (carried.size() < rest.size() && key.matches(carried)) return {HeadVerdict::kKeyed, {}};
  return {HeadVerdict::kWrongKey, carried};
}

}  // namespace tavro::bridge
