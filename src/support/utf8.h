#pragma once
// Small UTF-8 helpers: validation with replacement, and code point stepping.
#include <string>
#include <string_view>

namespace tavro::support {

bool is_valid_utf8(std::string_view s);
// Each ill-formed subsequence becomes U+FFFD, as a UTF-8 decoder with replacement does.
std::string to_valid_utf8(std::string_view s);
// The code point at `i` of valid UTF-8; advances `i` past it.
char32_t next_code_point(std::string_view s, size_t& i);
void append_utf8(std::string& out, char32_t c);

}  // namespace tavro::support
