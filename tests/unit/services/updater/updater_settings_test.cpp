/*
 * Checks that read_updater_settings turns the updater's JSON settings into fields, or refuses them
 * with exact error texts. A table of cases covers required keys, endpoint schemes, value types and
 * both camel-case and kebab-case key names. A second test checks which fields the kebab-case flags
 * set, and a third checks a build constant.
 */
#include "services/updater/updater_settings.h"

#include <gtest/gtest.h>

#include "build_config.h"

namespace tavro::services::updater {
namespace {

// The error expected when any configured endpoint has a scheme other than https and the
// insecure-transport flag is not set.
constexpr char kInsecure[] = "The configured updater endpoint must use a secure protocol like `https`.";

// Endpoints may be left out, but pubkey may not. One insecure endpoint in a list is enough to
// refuse it all, and the insecure-transport flag under either spelling lets http through. Unknown
// keys such as "other" are ignored, and keys inside windows also take the kebab-case form.
TEST(UpdaterSettings, ReadsBothKeyFormsAndRefusesWhatCannotBeUsed) {
  struct Case {
    const char* json;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {R"({"pubkey":"k","endpoints":["https://u.example/latest.json"]})", nullptr},
      {R"({"pubkey":"k"})", nullptr},
      {R"({"endpoints":["https://u.example/latest.json"]})", "missing field `pubkey`"},
      {R"({"pubkey":"k","endpoints":["http://u.example/latest.json"]})", kInsecure},
      {R"({"pubkey":"k","endpoints":["https://a.example/","ftp://b.example/"]})", kInsecure},
      {R"({"pubkey":"k","endpoints":["http://u.example/"],"dangerousInsecureTransportProtocol":true})", nullptr},
      {R"({"pubkey":"k","endpoints":["http://u.example/"],"dangerous-insecure-transport-protocol":true})", nullptr},
      {R"({"pubkey":"k","endpoints":["not a url"]})", "invalid URL `not a url`"},
      {R"({"pubkey":5})", "invalid type for `pubkey`: expected a string, found the number 5"},
      {R"({"pubkey":"k","allowDowngrades":"yes"})", "invalid type for `allowDowngrades`: expected a boolean, found the string \"yes\""},
      {R"({"pubkey":"k","windows":{"installMode":"loud"}})", "unknown variant `loud`, expected one of `basicUi`, `quiet`, `passive`"},
      {R"({"pubkey":"k","windows":{"installer-args":["/S"],"install-mode":"quiet"},"other":1})", nullptr},
  };
  // Each case is checked on its own; the JSON is printed with any failure to show which case it
  // was.
  for (const auto& c : cases) {
    auto s = read_updater_settings(Json::parse(c.json));
    if (c.error) {
      ASSERT_FALSE(s) << c.json;
      EXPECT_EQ(s.error(), c.error) << c.json;
    } else {
      EXPECT_TRUE(s) << c.json << ": " << s.error();
    }
  }
}

// Each kebab-case key sets the same field as its camel-case form. The insecure-transport flag, not
// given here, stays false.
TEST(UpdaterSettings, KebabCaseFlagsSetTheSameFields) {
  auto s = read_updater_settings(Json::parse(R"({"pubkey":"k",
      "dangerous-accept-invalid-certs":true,"dangerous-accept-invalid-hostnames":true,
      "require-signed-version":true,"allow-downgrades":true})"));
  ASSERT_TRUE(s) << s.error();
  EXPECT_TRUE(s->dangerous_accept_invalid_certs);
  EXPECT_TRUE(s->dangerous_accept_invalid_hostnames);
  EXPECT_TRUE(s->require_signed_version);
  EXPECT_TRUE(s->allow_downgrades);
  EXPECT_FALSE(s->dangerous_insecure_transport_protocol);
  EXPECT_EQ(s->pubkey, "k");
}

// Only a build made for tests names a variable through which the environment adds a trusted
// authority; the program built from these settings trusts the system's alone.
TEST(UpdaterSettings, ProgramBuildTakesNoAuthorityFromTheEnvironment) {
  EXPECT_STREQ(build::kUpdateTestCaVariable, "");
}

}  // namespace
}  // namespace tavro::services::updater
