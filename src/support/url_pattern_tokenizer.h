#pragma once
// The tokenizer of URL pattern strings.
#include <string_view>
#include <vector>

#include "support/result.h"

namespace tavro::support {

enum class PatternTokenType {
  Open, Close, Regexp, Name, Char, EscapedChar, OtherModifier, Asterisk, End, InvalidChar
};

struct PatternToken {
  PatternTokenType type;
  size_t index;            // byte offset of the token in the input
  std::string_view value;  // a view into the input
};

// Strict refuses malformed input; lenient turns it into InvalidChar tokens.
enum class TokenizePolicy { Strict, Lenient };

Result<std::vector<PatternToken>> tokenize_pattern(std::string_view input, TokenizePolicy policy);

// Code points that may start (`first`) or continue a group name.
bool is_valid_name_code_point(char32_t c, bool first);

}  // namespace tavro::support
