#include "bridge/fast_json.h"

#include <simdjson.h>

#include "bridge/json_build.h"

namespace tavro::bridge {

namespace {

using Kind = simdjson::dom::element_type;

void convert(simdjson::dom::element from, Json& out) {
  switch (from.type()) {
    case Kind::ARRAY: {
      simdjson::dom::array items = from.get_array().value_unsafe();
      out = Json::array();
      auto& list = out.get_ref<Json::array_t&>();
      list.reserve(items.size());
      for (simdjson::dom::element item : items) convert(item, list.emplace_back());
      return;
    }
    case Kind::OBJECT: {
      simdjson::dom::object fields = from.get_object().value_unsafe();
      out = Json::object();
      auto& list = out.get_ref<Json::object_t&>();
      // Room for every field at once: growing the fields would move every value read so far.
      list.reserve(fields.size());
      for (simdjson::dom::key_value_pair field : fields) convert(field.value, append_field(list, std::string(field.key)));
      settle_repeated_names(list);
      return;
    }
    case Kind::INT64: {
      // The library keeps every integer that is not negative as unsigned.
      int64_t value = from.get_int64().value_unsafe();
      if (value >= 0) out = uint64_t(value);
      else out = value;
      return;
    }
    case Kind::UINT64: out = from.get_uint64().value_unsafe(); return;
    case Kind::DOUBLE: out = from.get_double().value_unsafe(); return;
    case Kind::STRING: out = std::string(from.get_string().value_unsafe()); return;
    case Kind::BOOL: out = from.get_bool().value_unsafe(); return;
    case Kind::NULL_VALUE: out = nullptr; return;
  }
}

}  // namespace

std::optional<Json> parse_json_fast(std::string_view text) {
  // A parser per call: one kept per thread would hold the buffers of its largest text.
  simdjson::dom::parser parser;
  simdjson::padded_string padded(text);
  simdjson::dom::element root;
  if (parser.parse(padded).get(root) != simdjson::SUCCESS) return std::nullopt;
  Json out;
  convert(root, out);
  return out;
}

}  // namespace tavro::bridge
