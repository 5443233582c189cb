/*
 * Checks the rules that decide whether a URL or path may be opened, and with which program. An
 * OpenScope holds shared lists of allow and deny OpenScopeEntry values, each read from a JSON
 * scope item. open_allowed checks one target against those lists, and refusal_text builds the
 * message shown when the answer is no. The tests cover the program's own scope as built from its
 * command access table, the glob syntax, the "app" rule, deny before allow, items that fail to
 * read, and the wording of refusals.
 */
#include "services/opener/open_scope.h"

#include <gtest/gtest.h>

#include "build_config.h"
#include "context/access_table.h"

namespace tavro::services::opener {
namespace {

using Target = OpenScopeEntry::Target;
using Program = std::optional<std::string>;

// Every item must be one that reads, because the result of from_scope_item is dereferenced here
// without a check.
OpenScope scope_of(std::vector<Json> allow, std::vector<Json> deny = {}) {
  OpenScope scope;
  for (const auto& item : allow) scope.allow.push_back(std::make_shared<const OpenScopeEntry>(*OpenScopeEntry::from_scope_item(item)));
  for (const auto& item : deny) scope.deny.push_back(std::make_shared<const OpenScopeEntry>(*OpenScopeEntry::from_scope_item(item)));
  return scope;
}

// The program's own scope, read from its access table as open_url reads it.
TEST(OpenScope, ProgramScopeAllowsWebMailAndPhoneAddressesOnly) {
  auto table = context::build_command_access_table(build::kWebAppOrigin);
  ASSERT_TRUE(table) << table.error();
  auto scope = open_scope_for(*table, std::nullopt);
  ASSERT_TRUE(scope) << scope.error();
  const struct {
    const char* url;
    Program with;
    bool allowed;
  } cases[] = {
      {"https://example.com/a?b#c", std::nullopt, true},
      {"http://example.com", std::nullopt, true},
      {"mailto:team@example.com", std::nullopt, true},
      {"tel:+15550100", std::nullopt, true},
      {"HTTPS://example.com/", std::nullopt, false},
      {"Mailto:team@example.com", std::nullopt, false},
      {" https://example.com/", std::nullopt, false},
      {"https:/example.com", std::nullopt, false},
      {"javascript:alert(1)", std::nullopt, false},
      {"file:///etc/passwd", std::nullopt, false},
      {"smb://server/share", std::nullopt, false},
      {"not a url", std::nullopt, false},
      {"", std::nullopt, false},
      {"https://example.com/", "firefox", false},
      {"https://example.com/", "inAppBrowser", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(open_allowed(*scope, Target::Url, c.url, c.with), c.allowed) << c.url << " with " << c.with.value_or("-");
}

TEST(OpenScope, GlobPatterns) {
  const struct {
    const char* pattern;
    const char* text;
    bool matches;
  } cases[] = {
      {"https://*", "https://a/b/c?d#e", true},
      {"https://*.example.com/*", "https://a.b.example.com/x/y", true},
      {"https://*.example.com/*", "https://example.com/x", false},
      {"https://example.com/?", "https://example.com/a", true},
      {"https://example.com/?", "https://example.com/ab", false},
      {"https://example.com/?", "https://example.com/", false},
      {"tel:[0-9]*", "tel:5550100", true},
      {"tel:[0-9]*", "tel:+5550100", false},
      {"tel:[!+]*", "tel:5550100", true},
      {"tel:[!+]*", "tel:+5550100", false},
      {"tel:[+0-9]", "tel:+", true},
      {"mailto:*@example.com", "mailto:a@example.com", true},
      {"mailto:*@example.com", "mailto:a@example.com.evil", false},
      {"mailto:*@example.com", "MAILTO:a@example.com", false},
  };
  for (const auto& c : cases) {
    OpenScope scope = scope_of({Json{{"url", c.pattern}}});
    EXPECT_EQ(open_allowed(scope, Target::Url, c.text, std::nullopt), c.matches) << c.pattern << " / " << c.text;
  }
}

// The "app" key decides which program may be named. When it is absent, only no program passes;
// true lets any program or none pass. False makes the entry match nothing, and a string allows
// exactly that program, but not the default opener.
TEST(OpenScope, ProgramRules) {
  const Json any = true, never = false, viewer = "viewer";
  const struct {
    Json app;  // null: no "app" key
    Program with;
    bool matches;
  } cases[] = {
      {nullptr, std::nullopt, true},   {nullptr, "viewer", false},     {any, std::nullopt, true},
      {any, "viewer", true},           {never, std::nullopt, false},   {never, "viewer", false},
      {viewer, "viewer", true},        {viewer, "other", false},       {viewer, std::nullopt, false},
  };
  for (const auto& c : cases) {
    Json item{{"url", "https://*"}};
    // A null in the table stands for leaving the "app" key out of the item.
    if (!c.app.is_null()) item["app"] = c.app;
    OpenScope scope = scope_of({item});
    EXPECT_EQ(open_allowed(scope, Target::Url, "https://x", c.with), c.matches) << item.dump() << " with "
                                                                                 << c.with.value_or("-");
  }
}

// A matching deny entry wins over a matching allow entry. url entries judge only Target::Url, and
// path entries judge only Target::Path. A scope with no entries allows nothing.
TEST(OpenScope, DenyBeforeAllowAndPathsApart) {
  OpenScope scope = scope_of({Json{{"url", "https://*"}}, Json{{"path", "/home/*"}}},
                             {Json{{"url", "https://evil.example/*"}}});
  EXPECT_TRUE(open_allowed(scope, Target::Url, "https://good.example/", std::nullopt));
  EXPECT_FALSE(open_allowed(scope, Target::Url, "https://evil.example/x", std::nullopt));
  EXPECT_FALSE(open_allowed(scope, Target::Url, "/home/u/f", std::nullopt)) << "a path entry never matches a URL";
  EXPECT_TRUE(open_allowed(scope, Target::Path, "/home/u/f", std::nullopt));
  EXPECT_FALSE(open_allowed(scope, Target::Path, "https://good.example/", std::nullopt));
  EXPECT_FALSE(open_allowed(OpenScope{}, Target::Url, "https://good.example/", std::nullopt)) << "nothing allowed";
}

TEST(OpenScope, EntriesThatDoNotReadFail) {
  // An item must be an object with exactly one string "url" or "path" key. These fail: a bare
  // string, an empty object, a non-string value, both keys together, and a numeric "app". An "app"
  // of null still reads.
  for (const char* item : {R"("https://*")", R"({})", R"({"url": 1})", R"({"url": "a", "path": "b"})",
                           R"({"url": "a", "app": 3})"})
    EXPECT_FALSE(OpenScopeEntry::from_scope_item(Json::parse(item))) << item;
  EXPECT_TRUE(OpenScopeEntry::from_scope_item(Json::parse(R"({"url": "a", "app": null})")));
}

// The text repeats the target exactly as it was given, letter case included, and adds "with
// <program>" only when a program was named.
TEST(OpenScope, RefusalTexts) {
  EXPECT_EQ(refusal_text(Target::Url, "HTTPS://x", std::nullopt), "Not allowed to open url HTTPS://x");
  EXPECT_EQ(refusal_text(Target::Url, "https://x", "inAppBrowser"), "Not allowed to open url https://x with inAppBrowser");
  EXPECT_EQ(refusal_text(Target::Path, "/etc", "viewer"), "Not allowed to open path /etc with viewer");
}

}  // namespace
}  // namespace tavro::services::opener
