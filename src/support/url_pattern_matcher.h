#pragma once
// Matching one URL pattern component. Fixed text, wildcards, named groups and
// modifiers compile to a small backtracking program that remembers which
// (instruction, position) pairs it has already tried, so a match costs at most
// instructions x input length steps. Custom regular-expression groups are refused.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"
#include "support/url_pattern_parser.h"

namespace tavro::support {

class ComponentMatcher {
 public:
  static Result<ComponentMatcher> compile(const std::vector<PatternPart>& parts,
                                          const PatternOptions& options);

  // Group values in pattern order (nullopt: the group took no part), or nullopt when
  // `input` does not match.
  std::optional<std::vector<std::optional<std::string>>> match(std::string_view input) const;
  bool matches(std::string_view input) const;

  const std::vector<std::string>& group_names() const { return names_; }

 private:
  enum class Op : uint8_t { Literal, Segment, Any, Split, Jump, Save, Match };
  struct Inst {
    Op op;
    uint32_t x = 0, y = 0;  // Literal: index; Split: preferred, other; Jump: target; Save: slot
  };
  struct Builder;

  bool run(std::string_view input, std::vector<uint32_t>* slots) const;

  std::vector<Inst> program_;
  std::vector<std::string> literals_;  // case-folded when ignore_case_
  std::vector<std::string> names_;
  char32_t delimiter_ = 0;
  bool has_delimiter_ = false, ignore_case_ = false;
};

}  // namespace tavro::support
