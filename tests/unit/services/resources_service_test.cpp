/*
 * Checks how resource ids are closed across the three per-page tables. close_resource tries the
 * web view's table, then the window's, then the application's, and removes the id from the first
 * table that holds it. When no table holds the id, it reports an invalid id. The service tests
 * drive the same logic through the "close" command and the exit hook, using weak pointers to see
 * whether a table still keeps its object alive.
 */
#include "services/resources/resources_service.h"

#include <gtest/gtest.h>

#include "service_call.h"
#include "services/image/image_service.h"

namespace tavro::services {
namespace {

using testing::answered_json;
using testing::rejected_with;
using testing::ServiceCall;

struct Held {
  std::string where;
};

// Builds the exact refusal text for an id that no table holds: invalid(5) gives "The resource id 5
// is invalid."
std::string invalid(runtime::ResourceId rid) { return "The resource id " + std::to_string(rid) + " is invalid."; }

TEST(CloseResource, WebViewThenWindowThenApplication) {
  // Every table hands out 5, so one id is held three times and the lookup order decides which
  // entry each close removes.
  auto same_id = [] { return runtime::ResourceId(5); };
  runtime::PageResourceTable webview(same_id), window(same_id), app(same_id);
  std::weak_ptr<Held> in_webview, in_window, in_app;
  {
    auto a = std::make_shared<Held>(), b = std::make_shared<Held>(), c = std::make_shared<Held>();
    in_webview = a, in_window = b, in_app = c;
    ASSERT_EQ(webview.add(a), 5u);
    ASSERT_EQ(window.add(b), 5u);
    ASSERT_EQ(app.add(c), 5u);
  }
  ASSERT_TRUE(close_resource(5, webview, window, app).ok());
  EXPECT_TRUE(in_webview.expired());
  EXPECT_FALSE(in_window.expired());
  ASSERT_TRUE(close_resource(5, webview, window, app).ok());
  EXPECT_TRUE(in_window.expired());
  EXPECT_FALSE(in_app.expired());
  ASSERT_TRUE(close_resource(5, webview, window, app).ok());
  EXPECT_TRUE(in_app.expired());
  // With all three entries gone, a fourth close finds nothing and fails.
  auto none = close_resource(5, webview, window, app);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), invalid(5));
}

TEST(ResourcesService, ClosesWhateverTableHoldsTheId) {
  ServiceCall f;
  auto resources = make_resources_service();
  auto image = make_image_service();
  auto made = f.run(image, "new", R"({"rgba": [1,2,3,4], "width": 1, "height": 1})");
  // The image service answers "new" with the bare id as JSON, so the reply text parses straight to
  // a ResourceId.
  auto image_rid = Json::parse(std::get<runtime::ReplyJson>(*made.reply).text).get<runtime::ResourceId>();
  auto window_rid = runtime::window_resources(f.app, *f.view)->add(std::make_shared<Held>(Held{"window"}));
  auto app_rid = runtime::app_resources(f.app)->add(std::make_shared<Held>(Held{"tray"}));

  for (auto rid : {image_rid, window_rid, app_rid}) {
    EXPECT_TRUE(answered_json(f.run(resources, "close", Json{{"rid", rid}}), nullptr)) << rid;
    // The first close removed the entry, so a repeat with the same id is refused.
    EXPECT_TRUE(rejected_with(f.run(resources, "close", Json{{"rid", rid}}), invalid(rid))) << "second close of " << rid;
  }
  EXPECT_TRUE(rejected_with(f.run(image, "size", Json{{"rid", image_rid}}), invalid(image_rid)));
}

TEST(ResourcesService, ArgumentsAndUnknownCommands) {
  ServiceCall f;
  auto resources = make_resources_service();
  EXPECT_TRUE(rejected_with(f.run(resources, "close", "{}"),
                            "invalid args `rid` for command `close`: command close missing required key rid"));
  EXPECT_TRUE(rejected_with(f.run(resources, "close", R"({"rid": "7"})"),
                            "invalid args `rid` for command `close`: expected an unsigned 32-bit integer, found the string \"7\""));
  auto o = f.run(resources, "close_all", "{}");
  // An unknown command is neither taken nor answered.
  EXPECT_FALSE(o.handled);
  EXPECT_EQ(o.replies, 0);
}

TEST(ResourcesService, ExitEmptiesEveryTable) {
  ServiceCall f;
  auto resources = make_resources_service();
  std::weak_ptr<Held> a, b, c;
  {
    auto x = std::make_shared<Held>(), y = std::make_shared<Held>(), z = std::make_shared<Held>();
    a = x, b = y, c = z;
    runtime::webview_resources(f.app, *f.view)->add(x);
    runtime::window_resources(f.app, *f.view)->add(y);
    runtime::app_resources(f.app)->add(z);
  }
  ASSERT_TRUE(resources.on_exit);
  resources.on_exit(f.app);
  EXPECT_TRUE(a.expired());
  EXPECT_TRUE(b.expired());
  EXPECT_TRUE(c.expired());
}

}  // namespace
}  // namespace tavro::services
