#pragma once
// Whether a text posted to the "ipc" message handler is worth reading, judged from its first
// characters alone. The transport writes the key entry first, so a message that does not
// begin with the right key is dropped before the rest of it is converted or parsed.
#include <cstddef>
#include <string_view>

#include "bridge/bridge_key.h"

namespace tavro::bridge {

// How every message from the transport begins; the key and its closing quote follow.
inline constexpr std::string_view kKeyEntryStart = R"({"__BRIDGE_INVOKE_KEY__":")";

// Characters of a message the judgement reads: the entry's start, then room for the part of
// a wrong key the refusal line shows with a whole key after it, so a key cut short here is
// never one the line would otherwise have hidden.
inline constexpr size_t kMessageHeadLength = kKeyEntryStart.size() + 128;

enum class HeadVerdict {
  kKeyed,     // begins with the key entry of the right key: read and parse the message
  kWrongKey,  // begins with a key entry of another key
  kNoKey,     // anything else
};

struct MessageHead {
  HeadVerdict verdict;
  // kWrongKey: the key text the message carries, as far as `head` holds it.
  std::string_view carried;
};

// `head`: the message's first kMessageHeadLength characters (or all of a shorter one).
MessageHead judge_message_head(const BridgeKey& key, std::string_view head);

}  // namespace tavro::bridge
