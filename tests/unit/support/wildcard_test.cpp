#include "support/wildcard.h"

#include <gtest/gtest.h>

namespace tavro::support {
namespace {

struct Case {
  const char* pattern;
  const char* text;
  bool match;
};

TEST(Wildcard, MatchesWholeTextCaseSensitively) {
  const Case cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "mai", false},
      {"", "", true},
      {"", "x", false},
      {"*", "", true},
      {"*", "any/thing", true},
      {"http://*", "http://a/b/c", true},
      {"http://*", "HTTP://a", false},
      {"mailto:*", "mailto:", true},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
      {"*.txt", "dir/file.txt", true},
      {"*a", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", false},
      {"?", "x", true},
      {"?", "", false},
      {"?", "\xC3\xA9", true},  // one character, two bytes
      {"??", "\xC3\xA9", false},
      {"win-?", "win-1", true},
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[!a-c]", "d", true},
      {"[!a-c]", "a", false},
      {"[]]", "]", true},
      {"[!]]", "]", false},
      {"[a-]", "-", true},
      {"[", "[", true},
      {"[ab", "[ab", true},
      {"[ab", "a", false},
      {"label-[0-9]*", "label-7-extra", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wildcard_match(c.pattern, c.text), c.match) << "'" << c.pattern << "' vs '" << c.text << "'";
}

}  // namespace
}  // namespace tavro::support
