// The os service: the facts script as a JavaScript engine runs it, and the commands.
#include "services/os/os_service.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <cstdlib>

#include "../service_call.h"
#include "services/os/os_facts_script.h"
#include "support/gobject.h"

namespace tavro::services::os {
namespace {

// Runs `script` with `window` standing for the global object, then `probe`; its value as text.
std::string evaluate(const std::string& script, const char* probe) {
  // A fresh context for each call keeps globals defined by one run out of the next.
  GObj<JSCContext> context(adopt_ref, jsc_context_new());
  // The facts script writes to window, so window is aliased to globalThis first; the probe reads
  // from there.
  GObj<JSCValue>(adopt_ref, jsc_context_evaluate(context.get(), "var window = globalThis;", -1));
  GObj<JSCValue> ran(adopt_ref, jsc_context_evaluate(context.get(), script.c_str(), gssize(script.size())));
  // A thrown script is reported as text, so the test fails with the exception message instead of
  // probing a half-run script.
  if (JSCException* e = jsc_context_get_exception(context.get())) return std::string("threw ") + jsc_exception_get_message(e);
  GObj<JSCValue> value(adopt_ref, jsc_context_evaluate(context.get(), probe, -1));
  GCharPtr text(jsc_value_to_string(value.get()));
  return text.get();
}

// The facts object must hold exactly these seven members, all strings. The version is embedded as
// data: quotes, backslashes, a closing script tag and code-like text come back verbatim. Bytes
// that are not text come back as the other bytes shown, without breaking the script.
TEST(OsFactsScript, DefinesTheSevenFactsAsStrings) {
  const std::pair<std::string, std::string> versions[] = {
      {"22.4.0", "22.4.0"},
      {"Rolling Release", "Rolling Release"},
      // Text read from a file: it stays a string whatever it holds.
      {"a\"b\\c'\n</script>})();", "a\"b\\c'\n</script>})();"},
      {"\xff\xfe", "\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& [version, seen] : versions) {
    std::string facts = evaluate(os_facts_script(version), "JSON.stringify(window.__BRIDGE_OS_PLUGIN_INTERNALS__)");
    Json expected = {{"eol", "\n"},   {"os_type", "linux"}, {"platform", "linux"},    {"family", "unix"},
                     {"version", seen}, {"arch", build_arch()},   {"exe_extension", ""}};
    // This check comes first so that an unparsable result fails with its raw text instead of
    // making parse throw.
    ASSERT_TRUE(Json::accept(facts)) << facts;
    EXPECT_EQ(Json::parse(facts), expected) << version;
  }
}

// The global must be neither writable, enumerable nor configurable, so defineProperty throws and
// the catch yields "kept".
TEST(OsFactsScript, ThePageCannotReplaceIt) {
  std::string script = os_facts_script("1.0.0");
  EXPECT_EQ(evaluate(script,
                     "const d = Object.getOwnPropertyDescriptor(window, '__BRIDGE_OS_PLUGIN_INTERNALS__');"
                     "[d.writable, d.enumerable, d.configurable].join()"),
            "false,false,false");
  EXPECT_EQ(evaluate(script, "try { Object.defineProperty(window, '__BRIDGE_OS_PLUGIN_INTERNALS__', {value: 1}); 'replaced' }"
                             " catch (e) { 'kept' }"),
            "kept");
}

class OsCommands : public ::testing::Test {
 protected:
  // The four locale variables are saved and cleared before each test and restored after it, so the
  // locale command sees only what the test itself sets.
  void SetUp() override {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) value ? (void)setenv(name, value->c_str(), 1) : (void)unsetenv(name);
  }
  static constexpr const char* kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;

  // These promises stand in for the release-file version and the full detection; the service
  // receives shared futures of them and waits at most kWait.
  std::promise<std::string> release_files_, version_;
  runtime::Service service_ =
      make_os_service({release_files_.get_future().share(), version_.get_future().share()}, kWait);
  // Being static constexpr, kWait can be used in service_'s initializer even though it is declared
  // after it.
  static constexpr std::chrono::milliseconds kWait{50};
  testing::ServiceCall call_;
};

// With no locale variable set, the answer is JSON null. Otherwise it is the first tag locale_list
// gives, so setting LANGUAGE afterwards takes over from LANG.
TEST_F(OsCommands, LocaleIsTheFirstTagOrNull) {
  EXPECT_TRUE(testing::answered_json(call_.run(service_, "locale", "{}"), nullptr));
  setenv("LANG", "en_US.UTF-8", 1);
  EXPECT_TRUE(testing::answered_json(call_.run(service_, "locale", "{}"), "en-US"));
  setenv("LANGUAGE", "de_DE:en_US", 1);
  EXPECT_TRUE(testing::answered_json(call_.run(service_, "locale", "{}"), "de-DE"));
}

// The facts live only in the page script, and command names are matched case-sensitively
// ("Locale"). None of these names is handled, and none gets a reply.
TEST_F(OsCommands, FactsAreNotCommands) {
  for (const char* fact : {"version", "arch", "exe_extension", "family", "os_type", "platform", "Locale"}) {
    auto outcome = call_.run(service_, fact, "{}");
    EXPECT_FALSE(outcome.handled) << fact;
    EXPECT_EQ(outcome.replies, 0) << fact;
  }
}

// The page script is deferred, so nothing is computed until get. Here both answers are ready by
// then, and the full detection's "39.0.0" wins over "12.0.0".
TEST_F(OsCommands, PageScriptWaitsForTheDetection) {
  ASSERT_TRUE(service_.pending_page_script.valid());
  EXPECT_EQ(service_.pending_page_script.wait_for(std::chrono::milliseconds(0)), std::future_status::deferred);
  release_files_.set_value("12.0.0");
  version_.set_value("39.0.0");
  EXPECT_EQ(service_.pending_page_script.get(), os_facts_script("39.0.0"));
}

// lsb_release never answers: the first web view gets the release files' answer, and every
// later one the same, whatever comes afterwards.
TEST_F(OsCommands, PageScriptTakesTheReleaseFilesWhenTheReportIsLate) {
  // Only the release files have answered, so get settles on their version after kWait. A second
  // get returns that same settled text even though the full answer has arrived since.
  release_files_.set_value("12.0.0");
  EXPECT_EQ(service_.pending_page_script.get(), os_facts_script("12.0.0"));
  version_.set_value("39.0.0");
  EXPECT_EQ(service_.pending_page_script.get(), os_facts_script("12.0.0"));
}

}  // namespace
}  // namespace tavro::services::os
