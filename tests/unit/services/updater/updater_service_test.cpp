// The updater service as the program builds it, set up from the program's own context.
#include "services/updater/updater_service.h"

#include <gtest/gtest.h>

#include "../service_call.h"
#include "bridge/assets/builtin_asset_table.h"
#include "context/builtin_context.h"
#include "loopback_server.h"
#include "scoped_variables.h"
#include "test_certificates.h"

namespace tavro::services::updater {
namespace {

using services::testing::ServiceCall;
using testing::Answer;
using testing::LoopbackServer;
using testing::ScopedVariables;
using testing::TestCertificates;

// The names a build could read an extra authority from: the one the update e2e test's
// build names, and those the TLS and HTTP libraries' own tools read.
constexpr const char* kAuthorityVariables[] = {"TAVRO_UPDATER_TEST_CA_FILE", "SSL_CERT_FILE", "CURL_CA_BUNDLE"};

// Whichever of these names the environment gives the server's authority under, the program
// trusts the system's authorities alone: the check never gets past the handshake.
TEST(UpdaterService, TheProgramTakesNoAuthorityFromTheEnvironment) {
  const TestCertificates& certs = TestCertificates::get();
  LoopbackServer server(certs.local);
  server.route("/latest.json", Answer{.body = R"({"version":"1.0.4","url":"https://127.0.0.1/a","signature":"s"})"});

  auto built = context::build_builtin_context(
      std::make_unique<bridge::BuiltInAssetTable>(std::span<const bridge::EmbeddedAsset>{}));
  ASSERT_TRUE(built.ok()) << built.error();
  Json settings = *built->config.plugin("updater");  // the program's key, another endpoint
  settings["endpoints"] = Json::array({server.url("/latest.json")});
  built->config.plugins.set("updater", settings);
  auto program = std::make_shared<const context::BuiltInContext>(std::move(*built));

  for (const char* name : kAuthorityVariables) {
    SCOPED_TRACE(name);
    ScopedVariables environment(kAuthorityVariables, {{name, certs.trusted_ca}});
    ServiceCall f(program);
    runtime::LaunchEnvironment launch;
    launch.executable = std::string("/opt/tavro/tavro");
    f.app.set_launch_environment(std::move(launch));
    runtime::Service service = make_updater_service(f.page_bridge);
    Status set_up = service.setup(f.app);
    ASSERT_TRUE(set_up) << set_up.error();
    auto outcome = f.run(service, "check", "{}");
    ASSERT_EQ(outcome.replies, 1);
    auto* error = std::get_if<runtime::ReplyError>(&*outcome.reply);
    ASSERT_NE(error, nullptr) << "the check was answered";
    EXPECT_NE(error->value.get<std::string>().find("SSL certificate problem"), std::string::npos) << error->value;
    EXPECT_TRUE(server.requests().empty());
  }
}

}  // namespace
}  // namespace tavro::services::updater
