/*
 * Parses the token list of one pattern component into PatternParts and turns parts back into a
 * normalised pattern string. PatternParser consumes tokens with take() and builds up plain
 * characters in pending_. Before each group it flushes them as a FixedText part, encoded by the
 * component's canonicaliser. Groups become segment wildcards, full wildcards or regexps, each with
 * an encoded prefix and suffix, a modifier and a name. generate_pattern_string walks the parts and
 * adds braces, "(...)" or backslashes where plain output would parse back differently.
 */
#include "support/url_pattern_parser.h"

#include "support/url_pattern_tokenizer.h"
#include "support/utf8.h"

namespace tavro::support {
namespace {

constexpr std::string_view kFullWildcard = ".*";

class PatternParser {
 public:
  PatternParser(std::vector<PatternToken> tokens, const PatternOptions& options,
                PatternEncoder encode)
      : tokens_(std::move(tokens)),
        options_(options),
        encode_(encode),
        segment_wildcard_(segment_wildcard_regexp(options)) {}

  Result<std::vector<PatternPart>> run();

 private:
  // Consumes a token only when its type matches. The returned pointer stays valid because tokens_
  // is never changed.
  const PatternToken* take(PatternTokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }
  const PatternToken* take_modifier() {
    const PatternToken* t = take(PatternTokenType::OtherModifier);
    return t ? t : take(PatternTokenType::Asterisk);
  }
  // A bare "*" is read as a wildcard only when no name comes before it. After a name, as in
  // ":id*", it is left for take_modifier and becomes zero-or-more.
  const PatternToken* take_regexp_or_wildcard(const PatternToken* name) {
    const PatternToken* t = take(PatternTokenType::Regexp);
    if (!name && !t) t = take(PatternTokenType::Asterisk);
    return t;
  }
  // Gathers the plain and escaped characters that make up a group's prefix or suffix inside
  // "{...}".
  std::string take_text() {
    std::string out;
    for (;;) {
      const PatternToken* t = take(PatternTokenType::Char);
      if (!t) t = take(PatternTokenType::EscapedChar);
      if (!t) return out;
      out += t->value;
    }
  }
  Status flush_pending();
  Status add_part(const std::string& prefix, const PatternToken* name,
                  const PatternToken* regexp_or_wildcard, const std::string& suffix,
                  const PatternToken* modifier);

  std::vector<PatternToken> tokens_;
  // The options are held by reference, so they must outlive the parser.
  const PatternOptions& options_;
  PatternEncoder encode_;
  std::string segment_wildcard_;
  std::vector<PatternPart> parts_;
  std::string pending_;
  size_t index_ = 0;
  // Source of the names "0", "1", ... given to unnamed groups.
  unsigned next_numeric_name_ = 0;
};

Status PatternParser::flush_pending() {
  if (pending_.empty()) return {};
  auto encoded = encode_(pending_);
  if (!encoded) return Error{encoded.error()};
  pending_.clear();
  PatternPart part;
  part.value = std::move(*encoded);
  parts_.push_back(std::move(part));
  return {};
}

Status PatternParser::add_part(const std::string& prefix, const PatternToken* name,
                               const PatternToken* regexp_or_wildcard, const std::string& suffix,
                               const PatternToken* modifier_token) {
  PartModifier modifier = PartModifier::None;
  if (modifier_token) {
    // A modifier token is "?", "*" or "+"; anything but the first two is treated as "+".
    char m = modifier_token->value[0];
    modifier = m == '?' ? PartModifier::Optional
             : m == '*' ? PartModifier::ZeroOrMore
                        : PartModifier::OneOrMore;
  }
  // Braces with text only and no modifier, as in "{abc}", merge into the surrounding fixed text.
  if (!name && !regexp_or_wildcard && modifier == PartModifier::None) {
    pending_ += prefix;
    return {};
  }
  if (Status s = flush_pending(); !s) return s;
  if (!name && !regexp_or_wildcard) {
    // Text with a modifier, as in "{abc}?", becomes a FixedText part with that modifier. Empty
    // braces are dropped.
    if (prefix.empty()) return {};
    auto encoded = encode_(prefix);
    if (!encoded) return Error{encoded.error()};
    PatternPart part;
    part.value = std::move(*encoded);
    part.modifier = modifier;
    parts_.push_back(std::move(part));
    return {};
  }
  std::string regexp;
  if (!regexp_or_wildcard) regexp = segment_wildcard_;
  else if (regexp_or_wildcard->type == PatternTokenType::Asterisk) regexp = kFullWildcard;
  else regexp = regexp_or_wildcard->value;

  PatternPart part;
  part.type = PartType::Regexp;
  // A regexp equal to the segment wildcard or to ".*" is stored as that wildcard type, so "(.*)"
  // and "*" give the same part.
  if (regexp == segment_wildcard_) {
    part.type = PartType::SegmentWildcard;
    regexp.clear();
  } else if (regexp == kFullWildcard) {
    part.type = PartType::FullWildcard;
    regexp.clear();
  }
  part.value = std::move(regexp);
  if (name) part.name = name->value;
  else part.name = std::to_string(next_numeric_name_++);
  for (const PatternPart& p : parts_)
    if (p.type != PartType::FixedText && p.name == part.name)
      return fail("duplicate group name in URL pattern");
  auto encoded_prefix = encode_(prefix);
  if (!encoded_prefix) return Error{encoded_prefix.error()};
  auto encoded_suffix = encode_(suffix);
  if (!encoded_suffix) return Error{encoded_suffix.error()};
  part.prefix = std::move(*encoded_prefix);
  part.suffix = std::move(*encoded_suffix);
  part.modifier = modifier;
  parts_.push_back(std::move(part));
  return {};
}

Result<std::vector<PatternPart>> PatternParser::run() {
  while (index_ < tokens_.size()) {
    const PatternToken* char_token = take(PatternTokenType::Char);
    const PatternToken* name = take(PatternTokenType::Name);
    const PatternToken* regexp_or_wildcard = take_regexp_or_wildcard(name);
    if (name || regexp_or_wildcard) {
      std::string prefix = char_token ? std::string(char_token->value) : std::string();
      // A single character before a group becomes its prefix only when it equals options_.prefix.
      // Otherwise, as with "-:id" when the prefix is "/", it stays in the fixed text.
      if (!prefix.empty() && prefix != options_.prefix) {
        pending_ += prefix;
        prefix.clear();
      }
      // Pending text is flushed first so the parts keep the order of the source.
      if (Status s = flush_pending(); !s) return Error{s.error()};
      const PatternToken* modifier = take_modifier();
      if (Status s = add_part(prefix, name, regexp_or_wildcard, "", modifier); !s)
        return Error{s.error()};
      continue;
    }
    const PatternToken* fixed = char_token ? char_token : take(PatternTokenType::EscapedChar);
    if (fixed) {
      pending_ += fixed->value;
      continue;
    }
    if (take(PatternTokenType::Open)) {
      std::string prefix = take_text();
      const PatternToken* inner_name = take(PatternTokenType::Name);
      const PatternToken* inner_regexp = take_regexp_or_wildcard(inner_name);
      std::string suffix = take_text();
      if (!take(PatternTokenType::Close)) return fail("unclosed group in URL pattern");
      const PatternToken* modifier = take_modifier();
      if (Status s = add_part(prefix, inner_name, inner_regexp, suffix, modifier); !s)
        return Error{s.error()};
      continue;
    }
    // Any other token must be End. A stray modifier or closing brace fails here.
    if (Status s = flush_pending(); !s) return Error{s.error()};
    if (!take(PatternTokenType::End)) return fail("unexpected character in URL pattern");
  }
  return std::move(parts_);
}

char32_t first_code_point(std::string_view s) {
  size_t i = 0;
  return s.empty() ? 0 : next_code_point(s, i);
}

char32_t last_code_point(std::string_view s) {
  if (s.empty()) return 0;
  size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return next_code_point(s, i);
}

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string segment_wildcard_regexp(const PatternOptions& options) {
  // With delimiter "/" this gives "[^\/]+?".
  return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

const char* modifier_text(PartModifier m) {
  switch (m) {
    case PartModifier::Optional: return "?";
    case PartModifier::ZeroOrMore: return "*";
    case PartModifier::OneOrMore: return "+";
    default: return "";
  }
}

namespace {
std::string backslash_escaped(std::string_view s, std::string_view special) {
  std::string out;
  for (char c : s) {
    if (special.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}
}  // namespace

std::string escape_pattern_string(std::string_view s) { return backslash_escaped(s, "+*?:{}()\\"); }

std::string escape_regexp_string(std::string_view s) {
  return backslash_escaped(s, ".+*?^${}()[]|/\\");
}

Result<std::vector<PatternPart>> parse_pattern_string(std::string_view input,
                                                      const PatternOptions& options,
                                                      PatternEncoder encode) {
  auto tokens = tokenize_pattern(input, TokenizePolicy::Strict);
  if (!tokens) return Error{tokens.error()};
  return PatternParser(std::move(*tokens), options, encode).run();
}

std::string generate_pattern_string(const std::vector<PatternPart>& parts,
                                    const PatternOptions& options) {
  std::string out;
  const std::string segment = segment_wildcard_regexp(options);
  const char32_t prefix_cp = first_code_point(options.prefix);
  for (size_t i = 0; i < parts.size(); ++i) {
    const PatternPart& part = parts[i];
    const PatternPart* previous = i > 0 ? &parts[i - 1] : nullptr;
    const PatternPart* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
    if (part.type == PartType::FixedText) {
      if (part.modifier == PartModifier::None) {
        out += escape_pattern_string(part.value);
      } else {
        out += "{" + escape_pattern_string(part.value) + "}" + modifier_text(part.modifier);
      }
      continue;
    }
    // Names that start with a digit were generated for unnamed groups and are left out of the
    // output.
    const bool custom_name = !is_ascii_digit(first_code_point(part.name));
    // A suffix, or a prefix other than the configured one, can only be written inside braces.
    bool grouping = !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    // A plain ":name" followed by text that could continue the name, or by an unnamed group that
    // would read as its regexp, needs braces. For example, ":a" then "b" is written "{:a}b".
    if (!grouping && custom_name && part.type == PartType::SegmentWildcard &&
        part.modifier == PartModifier::None && next && next->prefix.empty() &&
        next->suffix.empty()) {
      if (next->type == PartType::FixedText) {
        grouping = is_valid_name_code_point(first_code_point(next->value), false);
      } else {
        grouping = is_ascii_digit(first_code_point(next->name));
      }
    }
    // Without braces, a group after fixed text that ends in the prefix character would take that
    // character as its prefix when parsed again.
    if (!grouping && part.prefix.empty() && previous && previous->type == PartType::FixedText &&
        !options.prefix.empty() && last_code_point(previous->value) == prefix_cp)
      grouping = true;
    if (grouping) out += "{";
    out += escape_pattern_string(part.prefix);
    if (custom_name) out += ":" + part.name;
    if (part.type == PartType::Regexp) {
      out += "(" + part.value + ")";
    } else if (part.type == PartType::SegmentWildcard && !custom_name) {
      out += "(" + segment + ")";
    } else if (part.type == PartType::FullWildcard) {
      // "*" is used unless it would be read as a modifier of the part before it, as after a plain
      // ":a". In that case "(.*)" is written instead.
      if (!custom_name && (!previous || previous->type == PartType::FixedText ||
                           previous->modifier != PartModifier::None || grouping ||
                           !part.prefix.empty())) {
        out += "*";
      } else {
        out += "(" + std::string(kFullWildcard) + ")";
      }
    }
    // A backslash stops a suffix that starts with a name character from being read as part of the
    // group name.
    if (part.type == PartType::SegmentWildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(first_code_point(part.suffix), false))
      out += "\\";
    out += escape_pattern_string(part.suffix);
    if (grouping) out += "}";
    out += modifier_text(part.modifier);
  }
  return out;
}

}  // namespace tavro::support
