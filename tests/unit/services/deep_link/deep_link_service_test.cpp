#include "services/deep_link/deep_link_service.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "bridge/assets/builtin_asset_table.h"
#include "bridge/page_bridge.h"
#include "context/builtin_context.h"

namespace tavro::services::deep_link {
namespace {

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
  std::promise<std::string> answer;
  auto responder = std::make_shared<runtime::CommandResponder>([&](runtime::CommandReply r) {
    auto* json = std::get_if<runtime::ReplyJson>(&r);
    answer.set_value(json ? json->text : "(not a value)");
  });
  runtime::CommandCall call{app, nullptr, "get_current", Json::object(), {}, responder, std::nullopt};
  EXPECT_TRUE(service.on_command(call));
  auto future = answer.get_future();
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return "(no answer)";
  return future.get();
}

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
    EXPECT_EQ(get_current(*app, service), c.current) << c.args.back();
  }
}

TEST(DeepLinkService, ForwardedLaunchesAnnounceEachAcceptedUrlOnce) {
  auto app = make_app({"/usr/bin/tavro"});
  auto page_bridge = std::make_shared<bridge::PageBridge>(bridge::BridgeKey("test"));
  // Registered, as the single-instance service finds it by name.
  app->add_service(make_deep_link_service(page_bridge));
  const runtime::Service& service = *app->find_service("deep-link");
  ASSERT_TRUE(service.setup(*app));
  std::vector<std::string> heard;
  page_bridge->listen(kDeepLinkEvent, bridge::ListenTarget::app(),
                      [&](const bridge::NativeEvent& e) { heard.emplace_back(e.payload); });

  // From another thread, as the bus delivers them.
  std::thread([&] {
    take_launch_url(*app, {"tavro", "tavro://open/a"});
    take_launch_url(*app, {"tavro", "tavro://open/a", "extra"});
    take_launch_url(*app, {"tavro", "https://tavro.app/"});
    take_launch_url(*app, {"tavro"});
    take_launch_url(*app, {"tavro", "tavro://open/b"});
  }).join();
  EXPECT_EQ(heard, (std::vector<std::string>{R"(["tavro://open/a"])", R"(["tavro://open/b"])"}));
  EXPECT_EQ(get_current(*app, service), R"(["tavro://open/b"])");
}

TEST(DeepLinkService, OtherCommandsAreNotAnswered) {
  auto app = make_app({"/usr/bin/tavro"});
  runtime::Service service = make_deep_link_service(std::make_shared<bridge::PageBridge>(bridge::BridgeKey("test")));
  auto responder = std::make_shared<runtime::CommandResponder>([](runtime::CommandReply) {});
  runtime::CommandCall call{*app, nullptr, "get_everything", Json::object(), {}, responder, std::nullopt};
  EXPECT_FALSE(service.on_command(call));
  EXPECT_FALSE(responder->used());
}

}  // namespace
}  // namespace tavro::services::deep_link
