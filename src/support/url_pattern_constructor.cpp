/*
 * Splits a URL pattern constructor string into the pattern text of each component. The string is
 * tokenized leniently, then ConstructorParser walks the tokens as a state machine. Each state
 * names the component being read, and component_start_ marks the token where that component began.
 * On every transition the source text from that token up to the current one is copied into the
 * field for the state being left. When a later token such as ":" or "@" shows what earlier text
 * was, the parser rewinds to component_start_ and reads that text again in a new state. Tokens
 * inside "{...}" groups never end a component.
 */
#include "support/url_pattern_constructor.h"

#include <vector>

#include "support/url_pattern_canon.h"
#include "support/url_pattern_matcher.h"
#include "support/url_pattern_parser.h"
#include "support/url_pattern_tokenizer.h"

namespace tavro::support {

// The protocol pattern is compiled with default options and tried against each special scheme, so
// "http*" gives true because it matches "http".
Result<bool> protocol_pattern_matches_special_scheme(std::string_view protocol_pattern) {
  PatternOptions options;
  auto parts = parse_pattern_string(protocol_pattern, options, canonicalize_protocol);
  if (!parts) return Error{parts.error()};
  auto matcher = ComponentMatcher::compile(*parts, options);
  if (!matcher) return Error{matcher.error()};
  for (const char* scheme : {"ftp", "file", "http", "https", "ws", "wss"})
    if (matcher->matches(scheme)) return true;
  return false;
}

namespace {

// before() in change_state compares these states by their order, so the enumerators must stay in
// URL order.
enum class S { Init, Protocol, Authority, Username, Password, Hostname, Port, Pathname, Search, Hash, Done };
using T = PatternTokenType;

class ConstructorParser {
 public:
  ConstructorParser(std::string_view input, std::vector<PatternToken> tokens)
      : in_(input), tokens_(std::move(tokens)) {}

  Result<UrlPatternInit> run();

 private:
  const PatternToken& safe_token(size_t i) const {
    // Any index past the end reads as the last token, so a lookahead near the end cannot run off
    // the vector.
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
  }
  bool special_char(size_t i, char value) const {
    const PatternToken& t = safe_token(i);
    if (t.value.size() != 1 || t.value[0] != value) return false;
    // Only character-like tokens count, so a group name, wildcard or modifier with the same text
    // is never taken as a separator.
    return t.type == T::Char || t.type == T::EscapedChar || t.type == T::InvalidChar;
  }
  bool is(char value) const { return special_char(index_, value); }
  bool is_search_prefix() const {
    if (is('?')) return true;
    // A "?" tokenized as a modifier still starts the search unless it follows a group, regexp,
    // closing brace or "*". So in "/:id?" it makes the group optional, while in "/a?x" it opens
    // the search.
    if (tokens_[index_].value != "?") return false;
    if (index_ == 0) return true;
    T prev = safe_token(index_ - 1).type;
    return !(prev == T::Name || prev == T::Regexp || prev == T::Close || prev == T::Asterisk);
  }
  bool next_is_authority_slashes() const {
    return special_char(index_ + 1, '/') && special_char(index_ + 2, '/');
  }
  std::string component_string() const {
    size_t start = safe_token(component_start_).index;
    // The component's text runs from the source offset of its first token to that of the current
    // token, not including the current token.
    return std::string(in_.substr(start, tokens_[index_].index - start));
  }
  std::optional<std::string>* field(S s) {
    switch (s) {
      case S::Protocol: return &result_.protocol;
      case S::Username: return &result_.username;
      case S::Password: return &result_.password;
      case S::Hostname: return &result_.hostname;
      case S::Port: return &result_.port;
      case S::Pathname: return &result_.pathname;
      case S::Search: return &result_.search;
      case S::Hash: return &result_.hash;
      default: return nullptr;
    }
  }
  void rewind() {
    index_ = component_start_;
    // increment_ is cleared so the loop's advance does not step past the rewound token, which is
    // then read again under the new state.
    increment_ = 0;
  }
  void rewind_and_set(S s) {
    rewind();
    state_ = s;
  }
  void change_state(S next, size_t skip);
  // "/" (when `path` is set) moves on to the pathname, "?" to the search, "#" to the hash.
  void leave_for_later_component(bool path) {
    if (path && is('/')) change_state(S::Pathname, 0);
    else if (is_search_prefix()) change_state(S::Search, 1);
    else if (is('#')) change_state(S::Hash, 1);
  }

  std::string_view in_;
  std::vector<PatternToken> tokens_;
  UrlPatternInit result_;
  size_t component_start_ = 0, index_ = 0, increment_ = 1;
  int group_depth_ = 0, ipv6_depth_ = 0;
  bool special_scheme_ = false;
  S state_ = S::Init;
};

void ConstructorParser::change_state(S next, size_t skip) {
  // Stores the text of the component being left before it fills in any components that were
  // skipped.
  if (auto* f = field(state_)) *f = component_string();
  auto before = [&](S limit) { return state_ >= S::Protocol && state_ <= limit; };
  if (state_ != S::Init && next != S::Done) {
    if (before(S::Password) && (next == S::Port || next == S::Pathname || next == S::Search || next == S::Hash) &&
        !result_.hostname)
      result_.hostname = "";
    if (before(S::Port) && (next == S::Search || next == S::Hash) && !result_.pathname)
      result_.pathname = special_scheme_ ? "/" : "";
    if (before(S::Pathname) && next == S::Hash && !result_.search) result_.search = "";
  }
  state_ = next;
  index_ += skip;
  component_start_ = index_;
  // index_ already points at the new component's first token, so the loop must not advance it.
  increment_ = 0;
}

Result<UrlPatternInit> ConstructorParser::run() {
  while (index_ < tokens_.size()) {
    increment_ = 1;
    const PatternToken& token = tokens_[index_];
    if (token.type == T::End) {
      if (state_ == S::Init) {
        rewind();
        // No ":" was found before the end, so the whole string is relative. The parser rewinds to
        // the start and reads it as a hash, a search or, failing both, a pathname.
        if (is('#')) change_state(S::Hash, 1);
        else if (is_search_prefix()) change_state(S::Search, 1);
        else change_state(S::Pathname, 0);
        index_ += increment_;
        continue;
      }
      if (state_ == S::Authority) {
        rewind_and_set(S::Hostname);
        index_ += increment_;
        continue;
      }
      change_state(S::Done, 0);
      break;
    }
    if (token.type == T::Open) {
      ++group_depth_;
      index_ += increment_;
      continue;
    }
    // Inside a group every token is skipped except the Close that ends it, which then falls
    // through to the switch as an ordinary token.
    if (group_depth_ > 0) {
      if (token.type == T::Close) {
        --group_depth_;
      } else {
        index_ += increment_;
        continue;
      }
    }
    switch (state_) {
      case S::Init:
        // A ":" at the top level means the text so far is a protocol. The parser rewinds to the
        // start and reads it again in the Protocol state.
        if (is(':')) rewind_and_set(S::Protocol);
        break;
      case S::Protocol:
        if (is(':')) {
          auto special = protocol_pattern_matches_special_scheme(component_string());
          if (!special) return Error{special.error()};
          special_scheme_ = *special;
          S next = S::Pathname;
          size_t skip = 1;
          // A following "//" is skipped along with the ":", giving a skip of 3. A special scheme
          // without slashes still has an authority, as in "https:host", and any other scheme goes
          // straight to the pathname, as in "data:text".
          if (next_is_authority_slashes()) {
            next = S::Authority;
            skip = 3;
          } else if (special_scheme_) {
            next = S::Authority;
          }
          change_state(next, skip);
        }
        break;
      case S::Authority:
        // "@" shows the authority has userinfo, so the parser rewinds to read the username.
        // Otherwise the host ends at "/", "?" or "#".
        if (is('@')) rewind_and_set(S::Username);
        else if (is('/') || is_search_prefix() || is('#')) rewind_and_set(S::Hostname);
        break;
      case S::Username:
        if (is(':')) change_state(S::Password, 1);
        else if (is('@')) change_state(S::Hostname, 1);
        break;
      case S::Password:
        if (is('@')) change_state(S::Hostname, 1);
        break;
      case S::Hostname:
        // Bracket depth keeps the colons of an IPv6 address from starting the port.
        if (is('[')) ++ipv6_depth_;
        else if (is(']')) --ipv6_depth_;
        else if (is(':') && ipv6_depth_ == 0) change_state(S::Port, 1);
        else leave_for_later_component(true);
        break;
      case S::Port:
        leave_for_later_component(true);
        break;
      case S::Pathname:
        leave_for_later_component(false);
        break;
      case S::Search:
        if (is('#')) change_state(S::Hash, 1);
        break;
      case S::Hash:
      case S::Done:
        break;
    }
    index_ += increment_;
  }
  // A pattern with a hostname but no port gets the empty port pattern instead of a wildcard.
  if (result_.hostname && !result_.port) result_.port = "";
  return std::move(result_);
}

}  // namespace

Result<UrlPatternInit> parse_constructor_string(std::string_view input) {
  // In the lenient mode, characters a strict tokenizer would refuse can come through as
  // InvalidChar tokens, which special_char accepts as separators.
  auto tokens = tokenize_pattern(input, TokenizePolicy::Lenient);
  if (!tokens) return Error{tokens.error()};
  return ConstructorParser(input, std::move(*tokens)).run();
}

}  // namespace tavro::support
