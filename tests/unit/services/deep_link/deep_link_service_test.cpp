/*
 * Tests for the deep-link service and for URL-scheme registration, driven through a real runtime
 * App built with an empty asset table. A launch URL passed on the command line must be readable
 * through the get_current command once setup has run. URLs from later launches must reach page
 * listeners as events. Registration is checked by putting recording shell scripts ahead of the
 * real desktop tools on PATH and reading back the order in which they ran. In each test, setup
 * comes before any command is sent.
 */
#include "services/deep_link/deep_link_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "bridge/assets/builtin_asset_table.h"
#include "bridge/page_bridge.h"
#include "context/builtin_context.h"

namespace tavro::services::deep_link {
namespace {

// Only the launch arguments differ between apps: args[0] stands for the program path and the rest
// are what the service inspects.
std::unique_ptr<runtime::App> make_app(std::vector<std::string> args) {
  auto ctx = context::build_builtin_context(
      std::make_unique<bridge::BuiltInAssetTable>(std::span<const bridge::EmbeddedAsset>{}));
  EXPECT_TRUE(ctx.ok());
  auto app = std::make_unique<runtime::App>(std::make_shared<const context::BuiltInContext>(std::move(*ctx)));
  runtime::LaunchEnvironment env;
  env.args = std::move(args);
  app->set_launch_environment(std::move(env));
  return app;
}

// What the page gets from "plugin:deep-link|get_current", answered from a worker.
std::string get_current(runtime::App& app, const runtime::Service& service) {
  // The responder may fire at most once, because a second set_value on the same promise throws
  // std::future_error.
  std::promise<std::string> answer;
  auto responder = std::make_shared<runtime::CommandResponder>([&](runtime::CommandReply r) {
    auto* json = std::get_if<runtime::ReplyJson>(&r);
    // A non-JSON reply becomes a marker string, so the comparison fails with a readable value
    // instead of an exception.
    answer.set_value(json ? json->text : "(not a value)");
  });
  runtime::CommandCall call{app, nullptr, "get_current", Json::object(), {}, responder, std::nullopt};
  EXPECT_TRUE(service.on_command(call));
  auto future = answer.get_future();
  // The ten-second bound turns a reply that never comes into "(no answer)", so the test fails
  // instead of hanging.
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return "(no answer)";
  return future.get();
}

// Only a single URL argument after the program path becomes current, and it is reported as a
// one-element JSON array. No argument, the flag form, or a URL with a raw 0xff byte all leave JSON
// null.
TEST(DeepLinkService, OwnLaunchUrlIsCurrentFromTheStart) {
  const struct {
    std::vector<std::string> args;
    const char* current;
  } cases[] = {
      {{"/usr/bin/tavro", "tavro://open/first"}, R"(["tavro://open/first"])"},
      {{"/usr/bin/tavro"}, "null"},
      {{"/usr/bin/tavro", "--url", "tavro://open/first"}, "null"},
      {{"/usr/bin/tavro", "tavro://open/\xff"}, "null"},
  };
  for (const auto& c : cases) {
    auto app = make_app(c.args);
    runtime::Service service = make_deep_link_service(std::make_shared<bridge::PageBridge>(bridge::BridgeKey("test")));
    EXPECT_EQ(service.name, "deep-link");
    ASSERT_TRUE(service.setup(*app));
    // The last argument is streamed so that a failure names its case.
    EXPECT_EQ(get_current(*app, service), c.current) << c.args.back();
  }
}

TEST(DeepLinkService, ForwardedLaunchesAnnounceEachAcceptedUrlOnce) {
  auto app = make_app({"/usr/bin/tavro"});
  auto page_bridge = std::make_shared<bridge::PageBridge>(bridge::BridgeKey("test"));
  // Registered, as a later launch reaches it through the application.
  app->add_service(make_deep_link_service(page_bridge));
  // The service is looked up from the app so that setup runs on the registered instance rather
  // than on a copy.
  const runtime::Service& service = *app->find_service("deep-link");
  ASSERT_TRUE(service.setup(*app));
  std::vector<std::string> heard;
  page_bridge->listen(kDeepLinkEvent, bridge::ListenTarget::app(),
                      [&](const bridge::NativeEvent& e) { heard.emplace_back(e.payload); });

  // From another thread, as the bus delivers them.
  std::thread([&] {
    app->later_launch({"tavro", "tavro://open/a"});
    app->later_launch({"tavro", "tavro://open/a", "extra"});
    app->later_launch({"tavro", "https://tavro.app/"});
    app->later_launch({"tavro"});
    app->later_launch({"tavro", "tavro://open/b"});
  }).join();
  EXPECT_EQ(heard, (std::vector<std::string>{R"(["tavro://open/a"])", R"(["tavro://open/b"])"}));
  // The current URL follows the most recent accepted launch, so it is b and no longer empty.
  EXPECT_EQ(get_current(*app, service), R"(["tavro://open/b"])");
}

TEST(DeepLinkService, OtherCommandsAreNotAnswered) {
  auto app = make_app({"/usr/bin/tavro"});
  runtime::Service service = make_deep_link_service(std::make_shared<bridge::PageBridge>(bridge::BridgeKey("test")));
  auto responder = std::make_shared<runtime::CommandResponder>([](runtime::CommandReply) {});
  runtime::CommandCall call{*app, nullptr, "get_everything", Json::object(), {}, responder, std::nullopt};
  // An unknown command name yields false and the responder is never called, so the caller can try
  // another service.
  EXPECT_FALSE(service.on_command(call));
  EXPECT_FALSE(responder->used());
}

// Registration with recording stand-ins of the two desktop tools first on PATH, each ending
// with the status the case gives it: the default handler is set only once the database
// has been brought up to date.
TEST(SchemeRegistration, EachToolRunsOnlyAfterTheOneBeforeItSucceeded) {
  const struct {
    int database_status, mime_status;
    const char* error;  // nullptr: registered
    // Counts a prefix of all_runs: a case with 1 means only the database update ran.
    size_t runs;        // how many of the two tools ran, in order
  } cases[] = {
      {0, 0, nullptr, 2},
      {3, 0, "OS command `update-desktop-database` failed: exit status: 3", 1},
      {0, 4, "OS command `xdg-mime` failed: exit status: 4", 2},
  };
  // Saved so PATH can be restored after each case and for later tests.
  const std::string old_path = g_getenv("PATH");
  for (const auto& c : cases) {
    GCharPtr made(g_dir_make_tmp("tavro-scheme-XXXXXX", nullptr));
    const std::filesystem::path root = made.get();
    const std::filesystem::path tools = root / "tools", log = root / "runs";
    std::filesystem::create_directories(tools);
    for (auto [tool, status] : {std::pair{"update-desktop-database", c.database_status}, {"xdg-mime", c.mime_status}}) {
      // Each fake tool appends its own name and arguments as one line to the log, then exits with
      // the case's status. owner_all makes the script executable.
      std::ofstream(tools / tool) << "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> '" << log.string() << "'\nexit "
                                  << status << "\n";
      std::filesystem::permissions(tools / tool, std::filesystem::perms::owner_all);
    }
    // Prepending the tools directory lets the fakes shadow the real tools. XDG_DATA_HOME puts the
    // applications directory inside the temporary root.
    g_setenv("PATH", (tools.string() + ":" + old_path).c_str(), TRUE);
    g_setenv("XDG_DATA_HOME", (root / "data").c_str(), TRUE);

    auto app = make_app({"/opt/tavro/tavro"});
    runtime::LaunchEnvironment env = app->launch_environment();
    env.executable = std::string("/opt/tavro/tavro");
    app->set_launch_environment(std::move(env));
    Status registered = register_url_scheme(*app, "tavro");
    // Restored right after the call, before any expectation, so later cases start from the
    // original environment.
    g_setenv("PATH", old_path.c_str(), TRUE);
    g_unsetenv("XDG_DATA_HOME");

    const std::string applications = (root / "data" / "applications").string();
    const std::vector<std::string> all_runs = {"update-desktop-database " + applications,
                                               "xdg-mime default tavro-handler.desktop x-scheme-handler/tavro"};
    std::vector<std::string> runs;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) runs.push_back(line);
    // With database status 3, runs is 1, so xdg-mime must never have been called. With mime status
    // 4, both ran.
    EXPECT_EQ(runs, std::vector<std::string>(all_runs.begin(), all_runs.begin() + long(c.runs))) << c.database_status;
    if (c.error)
      EXPECT_EQ(registered.ok() ? "(registered)" : registered.error(), c.error);
    else
      EXPECT_TRUE(registered.ok()) << registered.error();
    // The desktop file exists even when a tool failed, which shows it is written before either
    // tool runs.
    EXPECT_TRUE(std::filesystem::exists(root / "data" / "applications" / "tavro-handler.desktop"));
    std::filesystem::remove_all(root);
  }
}

}  // namespace
}  // namespace tavro::services::deep_link
