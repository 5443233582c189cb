#pragma once
// URL pattern strings: parsing into parts, and writing parts back as a normalised
// pattern string.
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace tavro::support {

enum class PartType { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class PartModifier { None, Optional, ZeroOrMore, OneOrMore };

struct PatternPart {
  PartType type = PartType::FixedText;
  std::string value;  // the text (fixed) or the regular expression (Regexp)
  PartModifier modifier = PartModifier::None;
  std::string name, prefix, suffix;
};

struct PatternOptions {
  std::string delimiter;  // "" or one code point: "/" for paths, "." for host names
  std::string prefix;     // "" or "/"
  bool ignore_case = false;
};

// Canonicalises a piece of fixed text of one component.
using PatternEncoder = Result<std::string> (*)(std::string_view);

Result<std::vector<PatternPart>> parse_pattern_string(std::string_view input,
                                                      const PatternOptions& options,
                                                      PatternEncoder encode);
std::string generate_pattern_string(const std::vector<PatternPart>& parts,
                                    const PatternOptions& options);

std::string escape_pattern_string(std::string_view s);
std::string escape_regexp_string(std::string_view s);
std::string segment_wildcard_regexp(const PatternOptions& options);
const char* modifier_text(PartModifier m);

}  // namespace tavro::support
