#pragma once
// Channel messages too large for a script wait here until their page fetches them once.
// One store per process; entries are per web-view label.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "runtime/command.h"
#include "support/headers.h"
#include "support/result.h"

namespace tavro::bridge {

// One message: JSON text or raw bytes, the two kinds of a command's success.
using ChannelBody = std::variant<runtime::ReplyJson, runtime::ReplyBytes>;

class ChannelDataStore {
 public:
  // Parks `body` for `label` and returns its data id. `still_current` runs under the lock;
  // when it says the web view is gone, the body is dropped and nullopt returned.
  std::optional<uint32_t> park(std::string_view label, const std::function<bool()>& still_current, ChannelBody body);
  // Takes the body out: a second take of the same id finds nothing.
  std::optional<ChannelBody> take(std::string_view label, uint32_t id);
  // The web view closed: its bodies and its id counter go.
  void forget(std::string_view label);

 private:
  struct Entry {
    uint32_t next_id = 0;
    std::map<uint32_t, ChannelBody> bodies;
  };
  std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;
};

// The body parked for `label` under the id in the "Bridge-Channel-Id" header, taken out.
Result<ChannelBody> fetch_channel_data(ChannelDataStore& store, std::string_view label,
                                       const support::Headers& headers);

}  // namespace tavro::bridge
