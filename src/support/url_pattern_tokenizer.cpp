/*
 * Splits a URL pattern string into tokens in one left-to-right pass: run() reads a code point and
 * dispatches, handing ":" to name() and "(" to regexp(), which scan ahead on their own. All three
 * share index_, the start of the token being built, and next_, the byte just past the last code
 * point read; each add() records index_ as the token's position and then moves index_ on.
 * Malformed input either ends the run with an error or, under the lenient policy, becomes an
 * InvalidChar token and scanning resumes after it.
 */
#include "support/url_pattern_tokenizer.h"

#include <unicode/uchar.h>

#include "support/utf8.h"

namespace tavro::support {

// '$' may appear anywhere in a name; besides ICU's identifier properties, later code points may
// also be U+200C or U+200D.
bool is_valid_name_code_point(char32_t c, bool first) {
  if (c == '$') return true;
  if (first) return c == '_' || u_hasBinaryProperty(UChar32(c), UCHAR_ID_START);
  return c == 0x200C || c == 0x200D || u_hasBinaryProperty(UChar32(c), UCHAR_ID_CONTINUE);
}

namespace {

class Tokenizer {
 public:
  Tokenizer(std::string_view input, TokenizePolicy policy) : in_(input), policy_(policy) {}

  Result<std::vector<PatternToken>> run();

 private:
  // Reads the code point at `pos`, setting next_ past it.
  char32_t read(size_t pos) {
    next_ = pos;
    return next_code_point(in_, next_);
  }
  void add(PatternTokenType type, size_t next, size_t value_pos, size_t value_len) {
    tokens_.push_back({type, index_, in_.substr(value_pos, value_len)});
    index_ = next;
  }
  void add(PatternTokenType type, size_t next, size_t value_pos) {
    add(type, next, value_pos, next - value_pos);
  }
  void add(PatternTokenType type) { add(type, next_, index_); }
  // Returns whether scanning may go on; in lenient mode the bytes from value_pos up to next become
  // one InvalidChar token.
  bool error(size_t next, size_t value_pos) {
    if (policy_ == TokenizePolicy::Strict) return false;
    add(PatternTokenType::InvalidChar, next, value_pos);
    return true;
  }
  bool name();
  bool regexp();

  std::string_view in_;
  TokenizePolicy policy_;
  std::vector<PatternToken> tokens_;
  size_t index_ = 0, next_ = 0;
};

bool Tokenizer::name() {
  size_t pos = next_, start = pos;
  while (pos < in_.size()) {
    char32_t c = read(pos);
    if (!is_valid_name_code_point(c, pos == start)) break;
    pos = next_;
  }
  // An empty name, as in ":/", turns only the ":" into the invalid token, and scanning resumes at
  // the "/".
  if (pos <= start) return error(start, index_);
  add(PatternTokenType::Name, pos, start);
  return true;
}

bool Tokenizer::regexp() {
  int depth = 1;
  size_t pos = next_, start = pos;
  while (pos < in_.size()) {
    char32_t c = read(pos);
    if (c > 0x7F) return error(start, index_);
    if (pos == start && c == '?') return error(start, index_);
    if (c == '\\') {
      if (next_ == in_.size()) return error(start, index_);
      if (read(next_) > 0x7F) return error(start, index_);
      pos = next_;
      continue;
    }
    if (c == ')') {
      if (--depth == 0) {
        pos = next_;
        break;
      }
    } else if (c == '(') {
      ++depth;
      if (next_ == in_.size()) return error(start, index_);
      size_t after = next_;
      // A nested group must begin "(?"; next_ is put back so that the "?" is scanned as ordinary
      // regexp text on the next turn.
      if (read(after) != '?') return error(start, index_);
      next_ = after;
    }
    pos = next_;
  }
  if (depth != 0) return error(start, index_);
  // The value leaves out the closing ")": for "(\d+)" at offset 0, start is 1, pos ends at 5 and
  // the value is the 3 bytes "\d+"; "()" is refused as empty.
  if (pos - start - 1 == 0) return error(start, index_);
  add(PatternTokenType::Regexp, pos, start, pos - start - 1);
  return true;
}

Result<std::vector<PatternToken>> Tokenizer::run() {
  const Error invalid = fail("invalid URL pattern syntax");
  while (index_ < in_.size()) {
    char32_t c = read(index_);
    switch (c) {
      case '*':
        add(PatternTokenType::Asterisk);
        break;
      case '+':
      case '?':
        add(PatternTokenType::OtherModifier);
        break;
      case '\\': {
        if (next_ == in_.size()) {
          if (!error(next_, index_)) return invalid;
          break;
        }
        size_t escaped = next_;
        read(next_);
        // The token sits at the backslash, but its value is only the escaped code point.
        add(PatternTokenType::EscapedChar, next_, escaped);
        break;
      }
      case '{':
        add(PatternTokenType::Open);
        break;
      case '}':
        add(PatternTokenType::Close);
        break;
      case ':':
        if (!name()) return invalid;
        break;
      case '(':
        if (!regexp()) return invalid;
        break;
      default:
        add(PatternTokenType::Char);
    }
  }
  add(PatternTokenType::End, index_, index_);
  return std::move(tokens_);
}

}  // namespace

Result<std::vector<PatternToken>> tokenize_pattern(std::string_view input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

}  // namespace tavro::support
