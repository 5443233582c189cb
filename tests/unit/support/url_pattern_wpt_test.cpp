// URL patterns against the web platform's conformance data (every case but the known
// failures must pass), and
// the two remote origin patterns of the command access table.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "build_config.h"
#include "support/json.h"
#include "support/url_pattern.h"

namespace tavro::support {
namespace {

// init_from indexes this array in step with its own list of fields, so the two orders must stay
// the same.
const char* const kComponents[] = {"protocol", "username", "password", "hostname",
                                   "port",     "pathname", "search",   "hash"};

// Sets only the components present as keys. Absent ones stay unset, which differs from an empty
// string, and baseURL goes to base_url.
UrlPatternInit init_from(const Json& j) {
  UrlPatternInit init;
  std::optional<std::string>* fields[] = {&init.protocol, &init.username, &init.password, &init.hostname,
                                          &init.port,     &init.pathname, &init.search,   &init.hash};
  for (size_t i = 0; i < 8; ++i)
    if (j.contains(kComponents[i])) *fields[i] = j[kComponents[i]].get<std::string>();
  if (j.contains("baseURL")) init.base_url = j["baseURL"].get<std::string>();
  return init;
}

// Any name other than the first seven falls through to hash, so callers pass only names from
// kComponents; result_component behaves the same way.
std::string pattern_component(const UrlPattern& p, const std::string& name) {
  if (name == "protocol") return p.protocol();
  if (name == "username") return p.username();
  if (name == "password") return p.password();
  if (name == "hostname") return p.hostname();
  if (name == "port") return p.port();
  if (name == "pathname") return p.pathname();
  if (name == "search") return p.search();
  return p.hash();
}

const UrlPatternComponentResult& result_component(const UrlPatternResult& r, const std::string& name) {
  if (name == "protocol") return r.protocol;
  if (name == "username") return r.username;
  if (name == "password") return r.password;
  if (name == "hostname") return r.hostname;
  if (name == "port") return r.port;
  if (name == "pathname") return r.pathname;
  if (name == "search") return r.search;
  return r.hash;
}

// A case's pattern is a JSON array of constructor arguments. It is either a URL string with an
// optional base string, or an init object. An object carrying ignoreCase may appear anywhere in
// the array, and an empty array compiles an empty init. An init object followed by a base string
// is failed here, without calling compile.
Result<UrlPattern> compile_case(const Json& args) {
  UrlPatternOptions options;
  for (const Json& a : args)
    if (a.is_object() && a.contains("ignoreCase")) options.ignore_case = a["ignoreCase"].get<bool>();
  if (args.empty()) return UrlPattern::compile(UrlPatternInit{}, options);
  if (args[0].is_string()) {
    std::optional<std::string> base;
    if (args.size() > 1 && args[1].is_string()) base = args[1].get<std::string>();
    return UrlPattern::compile(args[0].get<std::string>(), base, options);
  }
  if (args.size() > 1 && args[1].is_string()) return fail("init form with a separate base URL");
  return UrlPattern::compile(init_from(args[0]), options);
}

// The data holds lone UTF-16 surrogates, which a page's string turns into U+FFFD
// before any pattern sees it; the JSON reader refuses them, so they are replaced first.
std::string replace_lone_surrogates(const std::string& text) {
  auto surrogate_at = [&](size_t i, char lo, char hi) {
    return i + 6 <= text.size() && text.compare(i, 3, "\\uD") == 0 &&
           std::toupper(static_cast<unsigned char>(text[i + 3])) >= lo &&
           std::toupper(static_cast<unsigned char>(text[i + 3])) <= hi;
  };
  std::string out;
  for (size_t i = 0; i < text.size();) {
    // A high surrogate followed directly by a low one is a valid pair, so all 12 characters are
    // copied unchanged.
    if (surrogate_at(i, '8', 'B') && surrogate_at(i + 6, 'C', 'F')) {
      out.append(text, i, 12);
      i += 12;
    } else if (surrogate_at(i, '8', 'F')) {
      out += "\\uFFFD";
      i += 6;
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

// An empty text when the case holds, otherwise what differed.
std::string run_case(const Json& c) {
  // Checks in stages and collects every difference into one report. First, compiling is compared
  // with any expected error. Next, each component that expected_obj gives, or that
  // exactly_empty_components lists, is compared with the compiled pattern. Last, when inputs and
  // expected_match exist, the match itself is checked.
  auto pattern = compile_case(c["pattern"]);
  const bool want_error = c.contains("expected_obj") && c["expected_obj"] == "error";
  // When an error is expected, compiling is the whole check, and success is the only possible
  // difference.
  if (want_error) return pattern ? "compiled, expected an error" : "";
  if (!pattern) return "did not compile: " + pattern.error();
  std::ostringstream diff;
  const Json empty_list = Json::array();
  // A component listed here must compile to the empty string unless expected_obj gives it a value.
  const Json& exactly_empty = c.contains("exactly_empty_components") ? c["exactly_empty_components"] : empty_list;
  for (const char* name : kComponents) {
    std::optional<std::string> expected;
    if (c.contains("expected_obj") && c["expected_obj"].contains(name)) expected = c["expected_obj"][name];
    else if (std::find(exactly_empty.begin(), exactly_empty.end(), name) != exactly_empty.end()) expected = "";
    if (expected && pattern_component(*pattern, name) != *expected)
      diff << name << " pattern " << pattern_component(*pattern, name) << " != " << *expected << "; ";
  }
  // Cases with no inputs or no expected match end after the component checks.
  if (!c.contains("inputs") || c["inputs"].empty() || !c.contains("expected_match")) return diff.str();
  const Json& inputs = c["inputs"];
  std::optional<UrlPatternResult> result;
  bool error = false;
  // A string input is a URL with an optional base. Both exec and test are run on it, and they must
  // agree on whether it matches.
  if (inputs[0].is_string()) {
    std::optional<std::string> base;
    if (inputs.size() > 1) base = inputs[1].get<std::string>();
    result = pattern->exec(inputs[0].get<std::string>(), base);
    if (pattern->test(inputs[0].get<std::string>(), base) != result.has_value()) diff << "test and exec disagree; ";
  } else if (inputs.size() > 1) {
    // An init object followed by further arguments is not matched. It is flagged as an error for
    // the checks below.
    error = true;
  } else {
    result = pattern->exec(init_from(inputs[0]));
  }
  const Json& expected = c["expected_match"];
  // A string expected_match marks a case that must fail. Only the error flagged above satisfies
  // it, and a result from exec does not.
  if (expected.is_string()) {
    if (!error) diff << "matched without the expected error; ";
    return diff.str();
  }
  if (error) return diff.str() + "unexpected error";
  // A null expected_match means the input must not match.
  if (expected.is_null()) {
    if (result) diff << "matched, expected no match";
    return diff.str();
  }
  if (!result) return diff.str() + "no match, expected one";
  for (const char* name : kComponents) {
    Json want;
    if (expected.contains(name)) {
      want = expected[name];
    } else {
      // A component that expected_match leaves out defaults to an empty input. It also expects a
      // group "0" holding the empty string, unless the component is listed in
      // exactly_empty_components.
      want = {{"input", ""}, {"groups", Json::object()}};
      if (std::find(exactly_empty.begin(), exactly_empty.end(), name) == exactly_empty.end())
        want["groups"]["0"] = "";
    }
    const UrlPatternComponentResult& got = result_component(*result, name);
    if (got.input != want["input"].get<std::string>())
      diff << name << " input " << got.input << " != " << want["input"] << "; ";
    Json groups = Json::object();
    // An unmatched group becomes JSON null. Both sides are rebuilt as JSON objects in the same way
    // and compared as dumped text.
    for (const auto& [k, v] : got.groups) groups[k] = v ? Json(*v) : Json(nullptr);
    Json want_groups = Json::object();
    for (const auto& [k, v] : want["groups"].items()) want_groups[k] = v;
    if (groups.dump() != want_groups.dump())
      diff << name << " groups " << groups.dump() << " != " << want_groups.dump() << "; ";
  }
  return diff.str();
}

// The cases that need custom regular-expression groups, which patterns here refuse, keyed
// by the case's pattern and inputs as compact JSON. Every other case must pass.
const std::set<std::string>& known_failures() {
  // Each key has case_key's form: the dumped pattern array, a space, then the dumped inputs array.
  static const std::set<std::string> keys = {
    R"k([{"protocol":"about","pathname":"(blank|sourcedoc)"}] ["about:blank"])k",
    R"k([{"protocol":"data","pathname":":number([0-9]+)"}] ["data:8675309"])k",
    R"k([{"protocol":"(data|javascript)","pathname":"var x = 1;"}] [{"protocol":"javascript","pathname":"var x = 1;"}])k",
    R"k([{"protocol":"(https|javascript)","pathname":"var x = 1;"}] [{"protocol":"javascript","pathname":"var x = 1;"}])k",
    R"k(["https://example.com/(bar)?foo"] ["https://example.com/bar?foo"])k",
    R"k(["https://example.com/(bar)\\?foo"] ["https://example.com/bar?foo"])k",
    R"k(["https://(sub.)?example.com/foo"] ["https://example.com/foo"])k",
    R"k(["https://(sub.)?example(.com/)foo"] ["https://example.com/foo"])k",
    R"k(["https://(sub(?:.))?example.com/foo"] ["https://example.com/foo"])k",
    R"k([{"pathname":"(foo)(.*)"}] [{"pathname":"foobarbaz"}])k",
    R"k([{"pathname":"{(foo)bar}(.*)"}] [{"pathname":"foobarbaz"}])k",
    R"k([{"pathname":"(foo)?(.*)"}] [{"pathname":"foobarbaz"}])k",
    R"k([{"pathname":"{:foo}(barbaz)"}] [{"pathname":"foobarbaz"}])k",
    R"k([{"pathname":"{:foo(foo)bar}"}] [{"pathname":"foobar"}])k",
    R"k([{"pathname":":foo(baz)(.*)"}] [{"pathname":"bazbar"}])k",
    R"k([{"pathname":":foo(baz)bar"}] [{"pathname":"bazbar"}])k",
    R"k([{"pathname":"/([[a-z]--a])"}] [{"pathname":"/a"}])k",
    R"k([{"pathname":"/([[a-z]--a])"}] [{"pathname":"/z"}])k",
    R"k([{"pathname":"/([\\d&&[0-1]])"}] [{"pathname":"/0"}])k",
    R"k([{"pathname":"/([\\d&&[0-1]])"}] [{"pathname":"/3"}])k",
    R"k([{"pathname":"/:foo((?<x>a))"}] [{"pathname":"/a"}])k",
    R"k([{"pathname":"/foo/(bar(?<x>baz))"}] [{"pathname":"/foo/barbaz"}])k",
  };
  return keys;
}

std::string case_key(const Json& c) {
  // A case with no inputs gets an empty array in its key, as in `["x"] []`.
  return c["pattern"].dump() + " " + (c.contains("inputs") ? c["inputs"] : Json::array()).dump();
}

TEST(UrlPatternConformance, EveryCaseOutsideTheKnownFailuresPasses) {
  std::ifstream in(std::string(TAVRO_TESTDATA_DIR) + "/wpt/urlpatterntestdata.json");
  ASSERT_TRUE(in.good());
  std::stringstream text;
  text << in.rdbuf();
  const Json cases = Json::parse(replace_lone_surrogates(text.str()));
  std::set<std::string> seen;
  size_t passed = 0;
  for (const Json& c : cases) {
    const std::string key = case_key(c);
    const std::string diff = run_case(c);
    // A known failure that now passes also fails the test, so the list cannot hold stale entries.
    // The seen set then catches entries whose case has left the data.
    if (known_failures().contains(key)) {
      seen.insert(key);
      EXPECT_FALSE(diff.empty()) << "now passes, take it off the known failures: " << key;
    } else {
      EXPECT_TRUE(diff.empty()) << c.dump() << "\n  " << diff;
    }
    // Counts every case with no difference, for the summary line only.
    if (diff.empty()) ++passed;
  }
  for (const auto& key : known_failures()) EXPECT_TRUE(seen.contains(key)) << "not in the data: " << key;
  std::printf("urlpatterntestdata.json: %zu of %zu cases pass\n", passed, cases.size());
}

struct OriginCase {
  std::string url;
  bool localhost, web_app;  // expected result for each of the two patterns
};

// The call URLs that the command access table must accept or refuse.
TEST(RemoteOriginPattern, AccessTablePatternsAcceptExactlyTheirOrigins) {
  const std::string origin = build::kWebAppOrigin;  // e.g. "https://tavro.app"
  const std::string host = origin.substr(origin.find("//") + 2);
  // The localhost pattern needs http, the host localhost in any letter case, and port 3000
  // exactly. The web app pattern needs the origin's own scheme and host, and it also accepts the
  // default port 443 when written out. Credentials, path, query and fragment never change the
  // result. A subdomain, a suffixed host, another port or another scheme always does.
  const OriginCase cases[] = {
      {"http://localhost:3000/", true, false},
      {"http://localhost:3000", true, false},
      {"http://localhost:3000/app/x?y=1#z", true, false},
      {"http://user:pw@localhost:3000/p", true, false},
      {"http://LOCALHOST:3000/", true, false},
      {"http://127.0.0.1:3000/", false, false},
      {"http://localhost:3001/", false, false},
      {"http://localhost/", false, false},
      {"https://localhost:3000/", false, false},
      {origin + "/", false, true},
      {origin, false, true},
      {origin + "/app/x?y=1#z", false, true},
      {origin + ":443/", false, true},
      {"https://user:pw@" + host + "/", false, true},
      {origin + ":8443/", false, false},
      {"http://" + host + "/", false, false},
      {"https://sub." + host + "/", false, false},
      {"https://" + host + ".evil.example/", false, false},
      {"wss://" + host + "/", false, false},
  };
  auto localhost = compile_remote_origin_pattern("http://localhost:3000/*");
  auto web_app = compile_remote_origin_pattern(origin + "/*");
  ASSERT_TRUE(localhost.ok()) << localhost.error();
  ASSERT_TRUE(web_app.ok()) << web_app.error();
  for (const OriginCase& c : cases) {
    auto url = Url::parse(c.url);
    ASSERT_TRUE(url.has_value()) << c.url;
    EXPECT_EQ(localhost->test(*url), c.localhost) << c.url;
    EXPECT_EQ(web_app->test(*url), c.web_app) << c.url;
    // The web app pattern is tested on both a parsed Url and the raw text, and the two must give
    // the same answer.
    EXPECT_EQ(web_app->test(c.url), c.web_app) << c.url;
  }
}

struct DefaultingCase {
  const char* text;
  const char* protocol, *hostname, *port, *pathname, *search, *hash;
};

TEST(RemoteOriginPattern, DefaultsAbsentComponents) {
  // Compiling fills in what the text leaves out. A missing or bare "/" path becomes *, and a
  // missing or bare search or hash becomes *. Username and password are * in every case. A port
  // equal to the scheme's default (443 for https, 80 for http) becomes empty.
  const DefaultingCase cases[] = {
      {"http://localhost:3000/*", "http", "localhost", "3000", "/*", "*", "*"},
      {"https://example.com", "https", "example.com", "", "*", "*", "*"},
      {"https://example.com/", "https", "example.com", "", "*", "*", "*"},
      {"https://example.com:443/", "https", "example.com", "", "*", "*", "*"},
      {"http://example.com:80/x", "http", "example.com", "", "/x", "*", "*"},
      {"ws://example.com:8080/?#", "ws", "example.com", "8080", "*", "*", "*"},
      {"https://example.com/a?q=1#f", "https", "example.com", "", "/a", "q=1", "f"},
  };
  for (const DefaultingCase& c : cases) {
    auto p = compile_remote_origin_pattern(c.text);
    ASSERT_TRUE(p.ok()) << c.text << ": " << p.error();
    EXPECT_EQ(p->protocol(), c.protocol) << c.text;
    EXPECT_EQ(p->username(), "*") << c.text;
    EXPECT_EQ(p->password(), "*") << c.text;
    EXPECT_EQ(p->hostname(), c.hostname) << c.text;
    EXPECT_EQ(p->port(), c.port) << c.text;
    EXPECT_EQ(p->pathname(), c.pathname) << c.text;
    EXPECT_EQ(p->search(), c.search) << c.text;
    EXPECT_EQ(p->hash(), c.hash) << c.text;
  }
  // With the defaulting, a bare origin accepts every path, query and fragment.
  auto bare = compile_remote_origin_pattern("https://example.com");
  ASSERT_TRUE(bare.ok());
  EXPECT_TRUE(bare->test("https://example.com/deep/path?x#y"));
  // The compiled port is empty rather than a wildcard, so only the default port matches and 444 is
  // refused.
  EXPECT_FALSE(bare->test("https://example.com:444/"));
}

TEST(RemoteOriginPattern, RefusesTextsThatAreNoPattern) {
  // Refused: empty text, a path with no origin, a space in the host, an unclosed brace, an
  // unclosed group, and a port above 65535.
  for (const char* text : {"", "/*", "https://exa mple.com/*", "https://{/*",
                           "https://example.com/(", "https://example.com:99999/"}) {
    EXPECT_FALSE(compile_remote_origin_pattern(text).ok()) << text;
  }
}

TEST(UrlPatternMatching, RefusesCustomRegularExpressionGroups) {
  // A group anywhere refuses the whole pattern with this exact message, whether it stands in the
  // path, follows a named part or sits in the protocol.
  for (const char* text : {"https://example.com/(\\d+)", "https://*.example.com/:id(a|b)", "(https):"}) {
    auto p = UrlPattern::compile(text);
    ASSERT_FALSE(p.ok()) << text;
    EXPECT_EQ(p.error(), "regular expression groups are not supported in URL patterns");
  }
}

// Runs of wildcards would cost a plain backtracking matcher time exponential in their
// number; the memoised matcher answers at once, either way.
TEST(UrlPatternMatching, ManyWildcardsAgainstLongInputs) {
  UrlPatternInit init;
  // Ten stars and then x. With 5000 'a's to split among the wildcards, trying every split one by
  // one would take exponential time.
  init.pathname = "/**********x";
  auto p = UrlPattern::compile(init);
  ASSERT_TRUE(p.ok()) << p.error();
  const std::string long_path = "https://example.com/" + std::string(5000, 'a');
  // Without the final x no split can match, which is the case that forces every split to be
  // considered.
  EXPECT_FALSE(p->test(long_path));
  EXPECT_TRUE(p->test(long_path + "x"));
  auto r = p->exec(long_path + "x");
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->pathname.groups.size(), 5u);  // "**" is a wildcard repeated
  EXPECT_EQ(r->pathname.groups[0].second, std::string(5000, 'a'));  // the first is greedy
  EXPECT_EQ(r->pathname.groups[4].second, "");
}

}  // namespace
}  // namespace tavro::support
