#include "bridge/json_build.h"

#include <algorithm>
#include <string_view>

namespace tavro::bridge {

namespace {

// Up to this many fields a plain scan of the earlier names is cheaper than an index.
constexpr size_t kScanUpTo = 16;

thread_local uint64_t comparisons = 0;

bool same_name(std::string_view a, std::string_view b) {
  ++comparisons;
  return a == b;
}

// Sorted rather than hashed: the page chooses the names, and names chosen to share a hash
// bucket would bring the square back.
bool name_before(std::string_view a, std::string_view b) {
  ++comparisons;
  return a < b;
}

// The fields as the vector they are, whose members go by position.
using FieldList = Json::object_t::Container;

}  // namespace

Json& append_field(Json::object_t& fields, std::string name) {
  auto& list = static_cast<FieldList&>(fields);
  // The vector's own growth would copy every value (the names are const, so a field cannot
  // be moved whole); here only the names are copied.
  if (list.size() == list.capacity()) {
    FieldList grown;
    grown.reserve(std::max<size_t>(4, list.size() * 2));
    for (auto& field : list) grown.emplace_back(field.first, std::move(field.second));
    list.swap(grown);
  }
  return list.emplace_back(std::move(name), nullptr).second;
}

void settle_repeated_names(Json::object_t& fields) {
  // By position: the map's own operator[] looks a field up by name.
  auto& list = static_cast<FieldList&>(fields);
  const size_t count = list.size();
  if (count < 2) return;
  std::vector<bool> repeat;
  // The later value replaces the first's, so the last one stays.
  auto fold = [&](size_t first, size_t later) {
    list[first].second = std::move(list[later].second);
    if (repeat.empty()) repeat.resize(count);
    repeat[later] = true;
  };
  if (count <= kScanUpTo) {
    // The first field of a name is never a repeat, so the scan finds it before any other.
    for (size_t later = 1; later < count; ++later)
      for (size_t first = 0; first < later; ++first)
        if (same_name(list[first].first, list[later].first)) {
          fold(first, later);
          break;
        }
  } else {
    // Stable, so the fields of one name stay in their order: the first holds the place, the
    // last gives the value.
    std::vector<size_t> by_name(count);
    for (size_t i = 0; i < count; ++i) by_name[i] = i;
    std::stable_sort(by_name.begin(), by_name.end(),
                     [&](size_t a, size_t b) { return name_before(list[a].first, list[b].first); });
    for (size_t run = 0; run < count;) {
      size_t end = run + 1;
      while (end < count && same_name(list[by_name[run]].first, list[by_name[end]].first)) ++end;
      for (size_t later = run + 1; later < end; ++later) fold(by_name[run], by_name[later]);
      run = end;
    }
  }
  if (repeat.empty()) return;
  FieldList kept;
  kept.reserve(count);
  for (size_t i = 0; i < count; ++i)
    if (!repeat[i]) kept.emplace_back(list[i].first, std::move(list[i].second));
  list.swap(kept);
}

uint64_t field_name_comparisons() { return comparisons; }

bool JsonBuilder::key(std::string& name) {
  field_ = &append_field(open_.back()->get_ref<Json::object_t&>(), std::move(name));
  return true;
}

bool JsonBuilder::end_object() {
  settle_repeated_names(open_.back()->get_ref<Json::object_t&>());
  open_.pop_back();
  return true;
}

bool JsonBuilder::end_array() {
  open_.pop_back();
  return true;
}

bool JsonBuilder::parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
  error_ = describe_parse_error(e);
  return false;
}

Json& JsonBuilder::place(Json value) {
  if (open_.empty()) return root_ = std::move(value);
  Json& container = *open_.back();
  if (container.is_array()) return container.get_ref<Json::array_t&>().emplace_back(std::move(value));
  return *field_ = std::move(value);
}

std::string describe_parse_error(const std::exception& e) {
  std::string_view what = e.what();
  if (!what.empty() && what.front() == '[') {
    size_t end = what.find("] ");
    if (end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

}  // namespace tavro::bridge
