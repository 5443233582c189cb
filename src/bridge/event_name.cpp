/*
 * Checks event names against the rule. It decodes the name as UTF-8 and accepts only alphabetic
 * and number characters and four punctuation marks; read_event_name applies the same check to a
 * JSON argument.
 */
#include "bridge/event_name.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "bridge/json_text.h"

namespace tavro::bridge {
namespace {

// Alphabetic means the Unicode Alphabetic property; decimal digits, letter numbers and other
// numbers are accepted as well.
bool is_alphanumeric(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  switch (u_charType(c)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool is_event_name_valid(std::string_view name) {
  const auto* s = reinterpret_cast<const uint8_t*>(name.data());
  const int32_t length = static_cast<int32_t>(name.size());
  // A name too long for the 32-bit offsets that the ICU macro takes is refused.
  if (name.size() != static_cast<size_t>(length)) return false;
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;  // not UTF-8
    if (c == '-' || c == '/' || c == ':' || c == '_') continue;
    if (!is_alphanumeric(c)) return false;
  }
  // An empty name never enters the loop and is valid.
  return true;
}

Result<std::string> read_event_name(const Json& value) {
  if (!value.is_string()) return fail(type_mismatch("a string", value));
  auto name = value.get<std::string>();
  if (!is_event_name_valid(name)) return fail(std::string(kEventNameRuleText));
  return name;
}

}  // namespace tavro::bridge
