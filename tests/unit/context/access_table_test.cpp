/*
 * Tests the command access table, using both the program's own grants and a small table assembled
 * by hand. It checks which command names, window and web-view labels and caller origins
 * check_command_access admits or refuses, and which grant pointers it returns. The program's table
 * is built once by table() and shared by tests that only read it; other tests build a fresh table
 * so their scope caches start empty. The scope tests read converted entries through
 * global_scope_for and command_scope_for. They check entry order, per-type caching, failed
 * conversions that are retried, and concurrent first lookups that share one conversion.
 */
#include "context/access_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "build_config.h"
#include "context/command_data.h"

namespace tavro::context {
namespace {

using support::Url;

// A parse failure is recorded as a test failure, but it still yields a default Url so the calling
// test keeps running.
Url url(std::string_view text) {
  auto u = Url::parse(text);
  EXPECT_TRUE(u.has_value()) << text;
  return u.value_or(Url{});
}

CallOrigin remote(std::string_view text) { return Remote{url(text)}; }

// Host of the configured web-app origin, used to build near-miss variants of that address in the
// origin cases.
std::string web_app_host() { return url(build::kWebAppOrigin).hostname(); }

// Built on the first call as a function-local static, so the build runs once and is shared. A
// failed build aborts the run, because no test can work without the table.
const CommandAccessTable& table() {
  static const CommandAccessTable t = [] {
    auto built = build_command_access_table(build::kWebAppOrigin);
    EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error());
    if (!built.ok()) std::abort();
    return std::move(built).value();
  }();
  return t;
}

// Both labels default to "main", the only window label the program's grants name.
std::optional<MatchingGrants> check(std::string_view name, const CallOrigin& origin,
                                    std::string_view window = "main", std::string_view webview = "main") {
  return table().check_command_access(name, window, webview, origin);
}

// The three callers every granted command admits.
std::vector<std::pair<std::string, CallOrigin>> admitted_callers() {
  return {{"local page", Local{}},
          {"development origin", remote("http://localhost:3000/")},
          {"web application", remote(std::string(build::kWebAppOrigin) + "/")}};
}

// The program grants each command only to window "main", through unscoped grants that come in
// triples, one for each admitted origin.
TEST(CommandAccessTable, HoldsTheGrantsOfTheProgram) {
  const auto& allowed = table().allowed();
  EXPECT_EQ(allowed.size(), 116u);
  EXPECT_TRUE(table().denied().empty());
  EXPECT_TRUE(table().command_scopes().empty());
  EXPECT_FALSE(table().has_own_manifest());
  ASSERT_EQ(table().global_scopes().size(), 1u);
  EXPECT_EQ(table().global_scopes().begin()->first, "opener");

  // Commands in doubly_granted_commands carry two triples (six grants); every other command
  // carries one triple.
  const std::set<std::string> doubled(doubly_granted_commands().begin(), doubly_granted_commands().end());
  EXPECT_EQ(doubled.size(), 6u);
  for (const auto& [name, grants] : allowed) {
    ASSERT_EQ(grants.size(), doubled.count(name) ? 6u : 3u) << name;
    for (size_t i = 0; i < grants.size(); ++i) {
      const CommandGrant& g = grants[i];
      EXPECT_EQ(g.window_labels, std::vector<std::string>{"main"}) << name;
      EXPECT_TRUE(g.webview_labels.empty()) << name;
      EXPECT_FALSE(g.scope_key.has_value()) << name;
      // Each triple has a fixed origin order, so i % 3 gives the origin kind even for six-grant
      // commands. For example, index 4 is the second development-origin grant.
      switch (i % 3) {
        case 0:
          EXPECT_TRUE(std::holds_alternative<Local>(g.origin)) << name;
          break;
        case 1:
          ASSERT_TRUE(std::holds_alternative<RemoteOriginPattern>(g.origin)) << name;
          EXPECT_EQ(std::get<RemoteOriginPattern>(g.origin).text, "http://localhost:3000/*");
          break;
        default:
          ASSERT_TRUE(std::holds_alternative<RemoteOriginPattern>(g.origin)) << name;
          EXPECT_EQ(std::get<RemoteOriginPattern>(g.origin).text, std::string(build::kWebAppOrigin) + "/*");
      }
    }
  }
}

// A caller matches exactly one grant of each triple, so the result size is grants.size() / 3: 1
// for most commands, 2 for doubly granted ones.
TEST(CommandAccessTable, EveryGrantedCommandAdmitsTheThreeOriginsInMain) {
  for (const auto& [name, grants] : table().allowed())
    for (const auto& [who, origin] : admitted_callers()) {
      auto result = check(name, origin);
      ASSERT_TRUE(result.has_value()) << name << " from " << who;
      EXPECT_EQ(result->size(), grants.size() / 3) << name << " from " << who;
      for (const CommandGrant* g : *result) {
        EXPECT_EQ(std::holds_alternative<Local>(g->origin), std::holds_alternative<Local>(origin));
        // The returned pointers address grants stored inside the table, not copies.
        EXPECT_GE(g, grants.data());
        EXPECT_LT(g, grants.data() + grants.size()) << "points into the table";
      }
      // The program's grants list no web-view labels, so a web-view named "main" cannot rescue a
      // call from another window.
      EXPECT_FALSE(check(name, origin, "other", "main")) << name << " from " << who;
      EXPECT_FALSE(check(name, origin, "other", "other")) << name << " from " << who;
    }
}

TEST(CommandAccessTable, LocalShowHasOneLocalGrant) {
  auto r = check("plugin:window|show", Local{});
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Local>((*r)[0]->origin));
}

// "plugin:event|listen" is doubly granted, so a Local caller matches two distinct grants.
TEST(CommandAccessTable, ListenFromLocalHasTwoLocalGrants) {
  auto r = check("plugin:event|listen", Local{});
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->size(), 2u);
  EXPECT_TRUE(std::holds_alternative<Local>((*r)[0]->origin));
  EXPECT_TRUE(std::holds_alternative<Local>((*r)[1]->origin));
  EXPECT_NE((*r)[0], (*r)[1]);
}

TEST(CommandAccessTable, RemoteOriginsMatchSchemeHostAndPortOnly) {
  const std::string host = web_app_host();
  struct Case {
    std::string url;
    bool granted;
  } cases[] = {
      {"http://localhost:3000/", true},
      {"http://localhost:3000/app/x?y=1#z", true},
      {"http://user:pw@localhost:3000/deep/path/", true},
      {"http://127.0.0.1:3000/", false},
      {"http://localhost:3001/", false},
      {"http://localhost/", false},
      {"https://localhost:3000/", false},
      {"http://sub.localhost:3000/", false},
      {"https://" + host + "/", true},
      {"https://" + host + "/app/settings?tab=1#top", true},
      {"https://" + host + ":443/", true},
      {"https://" + host + ":8443/", false},
      {"http://" + host + "/", false},
      {"https://app." + host + "/", false},
      {"https://" + host + ".evil.example/", false},
      {"tavro://" + host + "/", false},
  };
  for (const auto& c : cases) {
    auto r = check("plugin:window|show", remote(c.url));
    EXPECT_EQ(r.has_value(), c.granted) << c.url;
    if (r) {
      EXPECT_EQ(r->size(), 1u) << c.url;
      EXPECT_TRUE(std::holds_alternative<RemoteOriginPattern>((*r)[0]->origin)) << c.url;
    }
  }
}

// Commands of known services that the program does not grant must be refused for every admitted
// caller.
TEST(CommandAccessTable, RefusesCommandsThatAreNotGranted) {
  std::vector<std::string> names = {"plugin:process|exit", "plugin:os|hostname",
                                    "plugin:opener|open_path", "plugin:log|log",
                                    "plugin:window|destroy", "plugin:webview|create_webview"};
  for (std::string_view cmd : {"is_registered", "register", "register_all", "unregister", "unregister_all"})
    names.push_back("plugin:global-shortcut|" + std::string(cmd));
  // Near misses of granted names: compared byte for byte, nothing trimmed or split.
  names.insert(names.end(), {"plugin:window|Show", "Plugin:window|show", "plugin:Window|show",
                             "plugin:window|show ", " plugin:window|show", "plugin:window|show|x",
                             "plugin:window|", "plugin:window", "window|show", "show", "",
                             "plugin:__BRIDGE_CHANNEL__|fetch"});
  for (const auto& name : names)
    for (const auto& [who, origin] : admitted_callers())
      EXPECT_FALSE(check(name, origin).has_value()) << name << " from " << who;
}

// service_commands lists, for each service, the commands it leaves ungranted. Each is rebuilt as
// "plugin:<service>|<cmd>" and must be neither stored nor admitted.
TEST(CommandAccessTable, EveryCommandKnownButNotGrantedIsRefused) {
  for (const ServiceCommands& service : service_commands())
    for (std::string_view cmd : service.not_granted) {
      std::string name = "plugin:" + std::string(service.service) + "|" + std::string(cmd);
      EXPECT_EQ(table().allowed().count(name), 0u) << name;
      EXPECT_FALSE(check(name, Local{}).has_value()) << name;
    }
}

// The owner is the text between the exact prefix "plugin:" and the first "|", or the rest of the
// name when there is no "|". For example, "plugin:opener|open_url|x" gives "opener". A name
// without that prefix belongs to kAppAclKey.
TEST(ScopeOwner, ServiceOfACommandOrTheApplication) {
  EXPECT_EQ(scope_owner("plugin:opener|open_url"), "opener");
  EXPECT_EQ(scope_owner("plugin:opener|open_url|x"), "opener");
  EXPECT_EQ(scope_owner("plugin:deep-link"), "deep-link");
  EXPECT_EQ(scope_owner("open_url"), kAppAclKey);
  EXPECT_EQ(scope_owner("Plugin:opener|open_url"), kAppAclKey);
}

// A scope entry type that counts its conversions and refuses maps without "url".
struct UrlEntry {
  std::string url;
  // The counter is shared across tests, so every test that checks it resets it first. It is atomic
  // because the concurrency test converts on several threads.
  static inline std::atomic<int> conversions{0};
  static Result<UrlEntry> from_scope_item(const ScopeItem& item) {
    ++conversions;
    if (!item.is_object() || !item.contains("url") || !item["url"].is_string())
      return fail("data did not match any variant of untagged enum EntryRaw");
    return UrlEntry{item["url"].get<std::string>()};
  }
};
// Accepts any item and keeps its raw JSON, so scope data that UrlEntry refuses still converts as
// this type.
struct OtherEntry {
  Json raw;
  static Result<OtherEntry> from_scope_item(const ScopeItem& item) { return OtherEntry{item}; }
};

std::vector<std::string> urls(const std::vector<std::shared_ptr<const UrlEntry>>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e->url);
  return out;
}

// The test builds its own table so the opener scope is not yet cached and the count covers this
// lookup alone.
TEST(GlobalScope, OpenerGetsItsFourDefaultAddressesOnce) {
  UrlEntry::conversions = 0;
  CommandAccessTable t = std::move(build_command_access_table(build::kWebAppOrigin)).value();
  auto first = t.global_scope_for<UrlEntry>("opener");
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(urls(first->allow), (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_TRUE(first->deny.empty());
  // One conversion per entry: four allow items and no deny items.
  EXPECT_EQ(UrlEntry::conversions, 4);

  auto second = t.global_scope_for<UrlEntry>("opener");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(UrlEntry::conversions, 4) << "no second conversion";
  ASSERT_EQ(second->allow.size(), 4u);
  // The second lookup returns the cached shared_ptrs, so both results point at the same objects.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(second->allow[i].get(), first->allow[i].get()) << "shared";
}

// A service with no global scope entry, including the application key, gets empty lists rather
// than an error.
TEST(GlobalScope, ServiceWithoutEntryGetsEmptyLists) {
  CommandAccessTable t = std::move(build_command_access_table(build::kWebAppOrigin)).value();
  for (std::string_view service : {std::string_view("os"), std::string_view("updater"), kAppAclKey}) {
    auto scope = t.global_scope_for<OtherEntry>(service);
    ASSERT_TRUE(scope.ok()) << service;
    EXPECT_TRUE(scope->allow.empty() && scope->deny.empty()) << service;
  }
}

// No program grant carries a scope key, so joining the matching grants converts nothing.
// std::nullopt, meaning no matching grants, likewise gives empty lists.
TEST(CommandScope, EmptyForEveryCommandOfTheProgram) {
  UrlEntry::conversions = 0;
  auto none = table().command_scope_for<UrlEntry>(std::nullopt);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->allow.empty() && none->deny.empty());
  for (const auto& [name, origin] : std::vector<std::pair<std::string, CallOrigin>>{
           {"plugin:opener|open_url", Local{}}, {"plugin:event|listen", remote("http://localhost:3000/")}}) {
    auto scope = table().command_scope_for<UrlEntry>(check(name, origin));
    ASSERT_TRUE(scope.ok()) << name;
    EXPECT_TRUE(scope->allow.empty() && scope->deny.empty()) << name;
  }
  EXPECT_EQ(UrlEntry::conversions, 0);
}

// A small table of its own shows the paths the program's data never takes.
CommandAccessTable custom_table() {
  auto local = [](std::vector<std::string> windows, std::vector<std::string> webviews = {},
                  std::optional<ScopeKey> key = std::nullopt) {
    return CommandGrant{Local{}, std::move(windows), std::move(webviews), key};
  };
  auto dev = RemoteOriginPattern::compile("http://localhost:3000/*");
  auto other = RemoteOriginPattern::compile("https://other.example/*");
  EXPECT_TRUE(dev.ok() && other.ok());
  CommandAccessTable::Parts parts;
  // '?' matches one character, '*' any run including '/', '[abc]' one character from a set and
  // '[!x]' one character not in the set. Each pattern must cover the whole label.
  parts.allowed["plugin:a|wild"] = {local({"ma?n"}), local({"w[!x]*"}), local({"[abc]"})};
  // The second grant lists neither windows nor web-views, so it matches no call.
  parts.allowed["plugin:a|webview"] = {local({}, {"inner"}), local({})};
  parts.allowed["plugin:a|both"] = {local({"main"}), CommandGrant{*dev, {"*"}, {}, std::nullopt},
                                    CommandGrant{*other, {"*"}, {}, std::nullopt}};
  // This denial names only the label "nomatch", yet it still refuses other.example callers,
  // because denials compare origins and ignore labels.
  parts.denied["plugin:a|both"] = {CommandGrant{*other, {"nomatch"}, {}, std::nullopt}};
  parts.allowed["plugin:a|denied"] = {local({"main"}), CommandGrant{*dev, {"main"}, {}, std::nullopt}};
  // The Local denial's label never matches, and the development-origin denial lists no labels at
  // all; both still refuse their origin.
  parts.denied["plugin:a|denied"] = {local({"nomatch"}), CommandGrant{*dev, {}, {}, std::nullopt}};
  // Scope keys in grant order: 7, none, 3, 99. Key 99 has no entry in command_scopes.
  parts.allowed["plugin:a|scoped"] = {local({"main"}, {}, 7), local({"main"}), local({"main"}, {}, 3),
                                      local({"main"}, {}, 99)};
  parts.allowed["plugin:a|bad"] = {local({"main"}, {}, 5)};
  // Each scope is a pair: the allow items, then the deny items.
  parts.command_scopes[7] = {{Json{{"url", "a"}}, Json{{"url", "b"}}}, {Json{{"url", "x"}}}};
  parts.command_scopes[3] = {{Json{{"url", "c"}}}, {}};
  // Key 5's deny item lacks "url", so UrlEntry refuses it.
  parts.command_scopes[5] = {{Json{{"url", "ok"}}}, {Json{{"path", "/etc"}}}};
  // The number 42 is not an object, so UrlEntry refuses it while OtherEntry accepts it.
  parts.global_scopes["broken"] = {{Json{{"url", "fine"}}, Json(42)}, {}};
  return CommandAccessTable(std::move(parts));
}

TEST(CommandAccessTable, LabelPatternsAreWholeLabelWildcards) {
  CommandAccessTable t = custom_table();
  struct Case {
    const char* window;
    size_t grants;  // of "plugin:a|wild"
  } cases[] = {{"main", 1}, {"maXn", 1}, {"moin", 0}, {"maiin", 0}, {"Main", 0}, {"main2", 0},
               {"win/dow", 1}, {"wxyz", 0}, {"w", 0}, {"a", 1}, {"d", 0}, {"", 0}};
  for (const auto& c : cases) {
    // The web-view "none" matches no grant of "plugin:a|wild", so only window patterns decide.
    auto r = t.check_command_access("plugin:a|wild", c.window, "none", Local{});
    EXPECT_EQ(r ? r->size() : 0u, c.grants) << c.window;
  }
  // Web-view patterns are tried first; an empty list matches nothing.
  auto by_webview = t.check_command_access("plugin:a|webview", "anything", "inner", Local{});
  ASSERT_TRUE(by_webview.has_value());
  EXPECT_EQ(by_webview->size(), 1u);
  // "inner" is only a web-view pattern, and the other grant has empty lists, so a window named
  // "inner" matches nothing.
  EXPECT_FALSE(t.check_command_access("plugin:a|webview", "inner", "main", Local{}));
}

TEST(CommandAccessTable, DenialsWeighOriginsButNotLabels) {
  CommandAccessTable t = custom_table();
  // A Local denial refuses Local calls whatever their labels; Remote calls it cannot touch.
  // The Remote denial (any labels) refuses the development origin.
  EXPECT_FALSE(t.check_command_access("plugin:a|denied", "main", "main", Local{}));
  EXPECT_FALSE(t.check_command_access("plugin:a|denied", "main", "main", remote("http://localhost:3000/")));
  // A Remote denial that does not match the caller leaves the allow lookup to decide; the
  // one that matches refuses a caller whom a grant would admit.
  auto local = t.check_command_access("plugin:a|both", "main", "main", Local{});
  ASSERT_TRUE(local.has_value());
  EXPECT_EQ(local->size(), 1u);
  // The development origin passes, because the only denial of "plugin:a|both" is for
  // other.example; the wildcard window grant admits labels "any".
  auto dev = t.check_command_access("plugin:a|both", "any", "any", remote("http://localhost:3000/x"));
  ASSERT_TRUE(dev.has_value());
  EXPECT_TRUE(std::holds_alternative<RemoteOriginPattern>((*dev)[0]->origin));
  EXPECT_FALSE(t.check_command_access("plugin:a|both", "main", "main", remote("https://other.example/")));
}

TEST(CommandScope, JoinsTheScopesOfTheGrantsInOrderAndCachesThem) {
  CommandAccessTable t = custom_table();
  auto grants = t.check_command_access("plugin:a|scoped", "main", "main", Local{});
  ASSERT_TRUE(grants.has_value());
  // All four Local grants name window "main", so all four match, in stored order.
  ASSERT_EQ(grants->size(), 4u);
  UrlEntry::conversions = 0;
  auto first = t.command_scope_for<UrlEntry>(grants);
  ASSERT_TRUE(first.ok()) << first.error();
  // The allow lists are joined in grant order: key 7 gives "a" and "b", then key 3 gives "c". The
  // unkeyed grant and key 99, which has no entry, add nothing.
  EXPECT_EQ(urls(first->allow), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(urls(first->deny), (std::vector<std::string>{"x"}));
  // Four conversions: three allow items and key 7's single deny item "x".
  EXPECT_EQ(UrlEntry::conversions, 4);

  auto again = t.command_scope_for<UrlEntry>(grants);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(UrlEntry::conversions, 4);
  EXPECT_EQ(again->allow[0].get(), first->allow[0].get());
  // Another entry type converts the same keys anew.
  auto other = t.command_scope_for<OtherEntry>(grants);
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(other->allow.size(), 3u);
  // Index 2 comes from key 3, the third joined allow item.
  EXPECT_EQ(other->allow[2]->raw, Json({{"url", "c"}}));
}

TEST(Scopes, AFailedConversionIsReportedAndNotCached) {
  CommandAccessTable t = custom_table();
  auto grants = t.check_command_access("plugin:a|bad", "main", "main", Local{});
  ASSERT_TRUE(grants.has_value());
  for (int attempt = 0; attempt < 2; ++attempt) {
    UrlEntry::conversions = 0;
    auto scope = t.command_scope_for<UrlEntry>(grants);
    ASSERT_FALSE(scope.ok());
    EXPECT_EQ(scope.error(), "data did not match any variant of untagged enum EntryRaw");
    // "ok" converts, then the deny item without "url" fails. Nothing is cached, so the next
    // attempt converts both items again.
    EXPECT_EQ(UrlEntry::conversions, 2) << "tried again on attempt " << attempt;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    UrlEntry::conversions = 0;
    auto scope = t.global_scope_for<UrlEntry>("broken");
    ASSERT_FALSE(scope.ok());
    // "fine" converts and 42 fails, on every attempt, since the failure is not cached.
    EXPECT_EQ(UrlEntry::conversions, 2);
  }
  // The same service read as another type converts fine.
  auto raw = t.global_scope_for<OtherEntry>("broken");
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ(raw->allow.size(), 2u);
}

// Eight threads race for the first opener lookup on a fresh table.
TEST(GlobalScope, ConcurrentFirstLookupsShareOneConversion) {
  CommandAccessTable t = std::move(build_command_access_table(build::kWebAppOrigin)).value();
  UrlEntry::conversions = 0;
  std::vector<std::future<const UrlEntry*>> lookups;
  for (int i = 0; i < 8; ++i)
    lookups.push_back(std::async(std::launch::async, [&] {
      auto scope = t.global_scope_for<UrlEntry>("opener");
      return scope.ok() ? scope->allow.front().get() : nullptr;
    }));
  const UrlEntry* first = lookups[0].get();
  ASSERT_NE(first, nullptr);
  // Every thread receives the same first entry object, so all threads share one cached result.
  for (size_t i = 1; i < lookups.size(); ++i) EXPECT_EQ(lookups[i].get(), first);
  // Four conversions in total means the four opener entries were converted once across all eight
  // threads.
  EXPECT_EQ(UrlEntry::conversions, 4);
}

}  // namespace
}  // namespace tavro::context
