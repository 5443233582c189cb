// Any text given to the faster JSON parser: it must never crash, never take what the JSON
// library refuses, and give exactly the library's value (number kinds included) for what
// it takes. The bridge's own parse, which builds objects without the library's insertion,
// must take and refuse what the library does, with the same values (field order and
// repeated names included) and descriptions. Input: the text itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/fast_json.h"
#include "bridge/json_text.h"

namespace {

// Same kinds all the way down; only a zero may be unsigned on one side and signed on the
// other (the text "-0").
bool same_kinds(const tavro::Json& a, const tavro::Json& b) {
  if (a.type() != b.type()) return a.is_number_integer() && b.is_number_integer() && a == 0 && b == 0;
  if (a.is_array()) {
    for (size_t i = 0; i < a.size(); ++i)
      if (!same_kinds(a[i], b[i])) return false;
  } else if (a.is_object()) {
    for (auto it = a.begin(); it != a.end(); ++it)
      if (!same_kinds(it.value(), b.at(it.key()))) return false;
  }
  return true;
}

// The bridge's parse against the library's: the same verdict, value and description. Text
// nested past the bridge's limit is refused by it alone.
void check_bridge_parse(std::string_view text) {
  auto bridge = tavro::bridge::parse_json_text(text);
  if (!bridge && bridge.error().starts_with("nesting of arrays and objects deeper than")) return;
  try {
    tavro::Json library = tavro::Json::parse(text.begin(), text.end());
    if (!bridge) std::abort();  // refused here, taken by the library
    if (bridge->dump() != library.dump() || !same_kinds(*bridge, library)) std::abort();
  } catch (const tavro::Json::exception& e) {
    if (bridge || !std::string_view(e.what()).ends_with("] " + bridge.error())) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  check_bridge_parse(text);
  auto fast = tavro::bridge::parse_json_fast(text);
  if (!fast) return 0;
  tavro::Json library;
  try {
    library = tavro::Json::parse(text.begin(), text.end());
  } catch (const tavro::Json::exception&) {
    std::abort();  // taken here, refused by the library
  }
  if (fast->dump() != library.dump() || !same_kinds(*fast, library)) std::abort();
  return 0;
}
