/*
 * Compiles the parts of one pattern component into an instruction program and runs it against a
 * component string. The program uses capture slots numbered 2g and 2g+1 for the start and end of
 * group g. Split instructions push the other branch onto an explicit stack and go on with the
 * preferred one. Each Save pushes an undo entry, so when the engine backtracks past it the earlier
 * capture comes back. matches() runs without keeping captures, while match() turns the final slots
 * into group strings in pattern order.
 */
#include "support/url_pattern_matcher.h"

#include <unicode/uchar.h>

#include "support/utf8.h"

namespace tavro::support {
namespace {

bool is_line_terminator(char32_t c) {
  // Any excludes the same characters as "." in an ECMAScript regular expression.
  return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029;
}

std::string fold(std::string_view s) {
  std::string out;
  // Each code point is folded with ICU's default folding. Literals are folded once at compile time
  // and input is folded as it is read, so both sides use the same folding.
  for (size_t i = 0; i < s.size();) append_utf8(out, u_foldCase(UChar32(next_code_point(s, i)), U_FOLD_CASE_DEFAULT));
  return out;
}

}  // namespace

struct ComponentMatcher::Builder {
  ComponentMatcher& m;

  uint32_t pc() const { return uint32_t(m.program_.size()); }
  uint32_t emit(Op op, uint32_t x = 0, uint32_t y = 0) {
    m.program_.push_back({op, x, y});
    return pc() - 1;
  }
  void literal(const std::string& text) {
    if (text.empty()) return;
    m.literals_.push_back(m.ignore_case_ ? fold(text) : text);
    emit(Op::Literal, uint32_t(m.literals_.size() - 1));
  }
  // The body of a named group: "[^delimiter]+?" or ".*" (".+" when `non_empty`).
  void value(PartType type, bool non_empty) {
    if (type == PartType::SegmentWildcard) {
      // One delimiter-free code point, then a Split whose preferred branch leaves the loop. This
      // gives a lazy one-or-more.
      uint32_t start = emit(Op::Segment);
      emit(Op::Split, pc() + 1, start);  // lazy: leave first
      return;
    }
    if (non_empty) emit(Op::Any);
    uint32_t split = emit(Op::Split);
    emit(Op::Any);
    emit(Op::Jump, split);
    // The Split's targets are patched once the loop is emitted: it prefers another Any and
    // otherwise exits to the instruction after the Jump.
    m.program_[split].x = split + 1;  // greedy: repeat first
    m.program_[split].y = pc();
  }
  // Applies `modifier` (greedy) to what `body` emits.
  template <class Body>
  void quantified(PartModifier modifier, Body body) {
    switch (modifier) {
      case PartModifier::None:
        body();
        return;
      case PartModifier::Optional: {
        uint32_t split = emit(Op::Split);
        body();
        // The Split prefers the body and, if that fails, jumps past it.
        m.program_[split].x = split + 1;
        m.program_[split].y = pc();
        return;
      }
      case PartModifier::ZeroOrMore: {
        uint32_t split = emit(Op::Split);
        body();
        emit(Op::Jump, split);
        m.program_[split].x = split + 1;
        m.program_[split].y = pc();
        return;
      }
      case PartModifier::OneOrMore: {
        uint32_t start = pc();
        body();
        // After each pass the preferred choice is to go round again from start, and the other is
        // to continue.
        emit(Op::Split, start, pc() + 1);
        return;
      }
    }
  }
  void part(const PatternPart& p, uint32_t group) {
    if (p.type == PartType::FixedText) {
      quantified(p.modifier, [&] { literal(p.value); });
      return;
    }
    // Group g keeps its start in slot 2g and its end in slot 2g+1.
    const uint32_t open = 2 * group, close = 2 * group + 1;
    const bool repeated = p.modifier == PartModifier::ZeroOrMore || p.modifier == PartModifier::OneOrMore;
    if (p.prefix.empty() && p.suffix.empty()) {
      if (!repeated) {
        // An optional group that would match empty counts as absent.
        quantified(p.modifier, [&] {
          emit(Op::Save, open);
          value(p.type, p.modifier == PartModifier::Optional);
          emit(Op::Save, close);
        });
      } else {
        // For "*" and "+" the Saves wrap the whole repetition, so the group spans every iteration.
        emit(Op::Save, open);
        quantified(p.modifier, [&] { value(p.type, false); });
        emit(Op::Save, close);
      }
      return;
    }
    if (!repeated) {
      quantified(p.modifier, [&] {
        literal(p.prefix);
        emit(Op::Save, open);
        value(p.type, false);
        emit(Op::Save, close);
        literal(p.suffix);
      });
      return;
    }
    // prefix (value (suffix prefix value)*) suffix, optional as a whole for "*".
    quantified(p.modifier == PartModifier::ZeroOrMore ? PartModifier::Optional : PartModifier::None, [&] {
      literal(p.prefix);
      emit(Op::Save, open);
      value(p.type, false);
      quantified(PartModifier::ZeroOrMore, [&] {
        literal(p.suffix);
        literal(p.prefix);
        value(p.type, false);
      });
      emit(Op::Save, close);
      literal(p.suffix);
    });
  }
};

Result<ComponentMatcher> ComponentMatcher::compile(const std::vector<PatternPart>& parts,
                                                   const PatternOptions& options) {
  ComponentMatcher m;
  m.ignore_case_ = options.ignore_case;
  if (!options.delimiter.empty()) {
    size_t i = 0;
    // Only the delimiter's first code point is used.
    m.delimiter_ = next_code_point(options.delimiter, i);
    m.has_delimiter_ = true;
  }
  for (const PatternPart& p : parts) {
    // Arbitrary expressions would need a backtracking engine without a bound on time.
    if (p.type == PartType::Regexp)
      return fail("regular expression groups are not supported in URL patterns");
    // Group names are collected in part order, the same order in which groups are numbered below.
    if (p.type != PartType::FixedText) m.names_.push_back(p.name);
  }
  Builder b{m};
  uint32_t group = 0;
  // Fixed text saves nothing, so its group argument is ignored.
  for (const PatternPart& p : parts) b.part(p, p.type == PartType::FixedText ? 0 : group++);
  // Every program ends in Match, which succeeds only at the end of the input.
  b.emit(Op::Match);
  return m;
}

bool ComponentMatcher::run(std::string_view in, std::vector<uint32_t>* slots) const {
  // Positions run from 0 to in.size() inclusive, so each instruction has in.size() + 1 states in
  // the visited bitset.
  const size_t width = in.size() + 1;
  std::vector<uint64_t> visited((program_.size() * width + 63) / 64);
  struct Entry {
    uint32_t pc, pos;
    int32_t slot;  // >= 0: restore slots[slot] to pos on the way back
  };
  std::vector<Entry> stack{{0, 0, -1}};
  std::vector<uint32_t> scratch;
  std::vector<uint32_t>& caps = slots ? *slots : scratch;
  // UINT32_MAX marks a slot that was never set.
  caps.assign(names_.size() * 2, UINT32_MAX);
  while (!stack.empty()) {
    Entry e = stack.back();
    stack.pop_back();
    // An undo entry from a Save restores the slot's earlier value and schedules no further work.
    if (e.slot >= 0) {
      caps[size_t(e.slot)] = e.pos;
      continue;
    }
    uint32_t pc = e.pc, pos = e.pos;
    for (bool alive = true; alive;) {
      size_t bit = size_t(pc) * width + pos;
      // A pair tried before is abandoned: any success returns at once, so an earlier visit led
      // nowhere.
      if (visited[bit / 64] & (uint64_t(1) << (bit % 64))) break;
      visited[bit / 64] |= uint64_t(1) << (bit % 64);
      const Inst& inst = program_[pc];
      switch (inst.op) {
        case Op::Literal: {
          const std::string& lit = literals_[inst.x];
          if (!ignore_case_) {
            // substr clamps at the end of the input. pos can then pass the end, but alive is false
            // and the thread stops before pos is used again.
            alive = in.substr(pos, lit.size()) == lit;
            pos += uint32_t(lit.size());
          } else {
            size_t i = pos, k = 0;
            while (alive && k < lit.size()) {
              // Folds each input code point in turn and compares it with the next code point of
              // the already-folded literal.
              alive = i < in.size() &&
                      char32_t(u_foldCase(UChar32(next_code_point(in, i)), U_FOLD_CASE_DEFAULT)) ==
                          next_code_point(lit, k);
            }
            pos = uint32_t(i);
          }
          ++pc;
          break;
        }
        case Op::Segment:
        case Op::Any: {
          if (pos >= in.size()) {
            alive = false;
            break;
          }
          size_t i = pos;
          char32_t c = next_code_point(in, i);
          // Segment accepts any code point except the delimiter (any code point when there is
          // none). Any accepts any code point except a line terminator.
          alive = inst.op == Op::Segment ? !(has_delimiter_ && c == delimiter_) : !is_line_terminator(c);
          pos = uint32_t(i);
          ++pc;
          break;
        }
        case Op::Split:
          // The other branch is saved with the current position, and the thread goes on with the
          // preferred one.
          stack.push_back({inst.y, pos, -1});
          pc = inst.x;
          break;
        case Op::Jump:
          pc = inst.x;
          break;
        case Op::Save:
          // The old value is pushed first, so backtracking past this point restores it.
          stack.push_back({0, caps[inst.x], int32_t(inst.x)});
          caps[inst.x] = pos;
          ++pc;
          break;
        case Op::Match:
          if (pos == in.size()) return true;
          alive = false;
          break;
      }
    }
  }
  return false;
}

bool ComponentMatcher::matches(std::string_view input) const { return run(input, nullptr); }

std::optional<std::vector<std::optional<std::string>>> ComponentMatcher::match(
    std::string_view input) const {
  std::vector<std::optional<std::string>> groups;
  std::vector<uint32_t> slots;
  if (!run(input, &slots)) return std::nullopt;
  for (size_t g = 0; g < names_.size(); ++g) {
    uint32_t a = slots[2 * g], b = slots[2 * g + 1];
    // A group whose start or end is unset took no part in the match and is reported as nullopt.
    if (a == UINT32_MAX || b == UINT32_MAX) groups.emplace_back(std::nullopt);
    else groups.emplace_back(std::string(input.substr(a, b - a)));
  }
  return groups;
}

}  // namespace tavro::support
