#pragma once
// Values built from parsed JSON text in time proportional to the text. The JSON library's own
// objects look for an earlier field of the same name at every insertion, which makes an object
// cost the square of its field count; here fields are appended as they come and repeated names
// are settled once the object is complete, with the library's outcome: the value of the last
// field, at the place of the first.
#include <cstdint>
#include <string>
#include <vector>

#include "support/json.h"

namespace tavro::bridge {

// Appends a null field without looking for an earlier one of that name; the field's value.
Json& append_field(Json::object_t& fields, std::string name);

// Folds fields of a repeated name into the first of them, holding the last one's value.
void settle_repeated_names(Json::object_t& fields);

// Field names compared on this thread so far while settling: what a large object costs,
// counted rather than timed.
uint64_t field_name_comparisons();

// A consumer of the JSON library's parse events that builds the value as above; on a fault,
// the library's description, without its "[json.exception...] " tag.
class JsonBuilder {
 public:
  explicit JsonBuilder(Json& root) : root_(root) {}

  bool null() { return add(nullptr); }
  bool boolean(bool value) { return add(value); }
  bool number_integer(Json::number_integer_t value) { return add(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return add(value); }
  bool number_float(Json::number_float_t value, const std::string&) { return add(value); }
  bool string(std::string& value) { return add(std::move(value)); }
  bool binary(Json::binary_t& value) { return add(std::move(value)); }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool key(std::string& name);
  bool end_object();
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array();
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e);

  const std::string& error() const { return error_; }

 private:
  bool add(Json value) {
    place(std::move(value));
    return true;
  }
  bool open(Json container) {
    open_.push_back(&place(std::move(container)));
    return true;
  }
  Json& place(Json value);

  Json& root_;
  std::vector<Json*> open_;  // the arrays and objects not yet closed, innermost last
  Json* field_ = nullptr;    // the value slot of the field whose name came last
  std::string error_;
};

// The exception text without the JSON library's "[json.exception...] " tag.
std::string describe_parse_error(const std::exception& e);

}  // namespace tavro::bridge
