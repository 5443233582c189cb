// Any text given to the faster JSON parser: it must never crash, never take what the JSON
// library refuses, and give exactly the library's value (number kinds included) for what
// it takes. Input: the text itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bridge/fast_json.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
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
