/*
 * Tests App, which holds services, windows, web views and hooks, and runs the main loop. Services
 * keep registration order, and their setup, navigation, later-launch and exit hooks run in that
 * order; the first setup failure or navigation cancel stops the chain. The window, permission,
 * web-context and webview hooks are driven straight through App's entry points with null native
 * handles. The run tests cover how the loop starts, what ends it and with which code, and the
 * order of exit hooks and restart. They share the main-thread queue of main_thread.h, which
 * refuses posts after a run ends, so tests call init_main_thread to open it again for later tests.
 */
#include "runtime/app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "runtime/main_thread.h"

namespace tavro::runtime {
namespace {

std::shared_ptr<Window> window_named(const std::string& label) {
  // The native handle is null; these tests only need the label.
  return std::make_shared<Window>(label, nullptr);
}
std::shared_ptr<WebView> view_named(const std::string& label, const std::string& window) {
  return std::make_shared<WebView>(label, window, nullptr);
}

TEST(AppServices, KeptInRegistrationOrderAndFoundByName) {
  App app(nullptr);
  for (const char* name : {"single-instance", "deep-link", "os", "log"}) app.add_service({.name = name});
  std::vector<std::string> names;
  for (const auto& s : app.services()) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"single-instance", "deep-link", "os", "log"}));
  ASSERT_NE(app.find_service("os"), nullptr);
  EXPECT_EQ(app.find_service("os")->name, "os");
  // Lookup matches the exact name, so case matters.
  EXPECT_EQ(app.find_service("OS"), nullptr);
  EXPECT_EQ(app.find_service("missing"), nullptr);
}

TEST(AppServices, SetupsRunOnceInStoreOrderAndTheFirstFailureStops) {
  App app(nullptr);
  std::vector<std::string> trace;
  auto service = [&](const char* name, bool ok) {
    return Service{.name = name, .setup = [&trace, name, ok](App&) -> Status {
                     trace.push_back(name);
                     return ok ? Status{} : fail("disk full");
                   }};
  };
  app.add_service(service("first", true));
  app.add_service(service("second", true));
  // Set up at once, before the two registered earlier.
  ASSERT_TRUE(app.add_and_setup_service(service("page", true)).ok());
  app.add_service(service("broken", false));
  app.add_service(service("after", true));

  Status status = app.setup_services();
  ASSERT_FALSE(status.ok());
  // The message wraps the setup's own error with the service name.
  EXPECT_EQ(status.error(), "failed to set up service \"broken\": disk full");
  EXPECT_EQ(trace, (std::vector<std::string>{"page", "first", "second", "broken"}));
  // The service after the failure stays registered even though its setup never ran.
  EXPECT_EQ(app.services().back().name, "after");
}

TEST(AppServices, AddAndSetupReportsItsOwnFailure) {
  App app(nullptr);
  Status status = app.add_and_setup_service({.name = "event", .setup = [](App&) -> Status { return fail("no"); }});
  EXPECT_EQ(status.error(), "failed to set up service \"event\": no");
  // The failed setup is not run again by setup_services, which then succeeds.
  EXPECT_TRUE(app.setup_services().ok());  // not retried
}

TEST(AppNavigation, ChainAsksInOrderAndTheFirstCancelWins) {
  struct Case {
    const char* name;
    std::vector<int> hooks;  // -1 no hook, 0 cancel, 1 keep
    bool kept;
    std::vector<int> asked;  // indexes of hooks that were called
  };
  const Case cases[] = {
      {"no services", {}, true, {}},
      {"services without hooks", {-1, -1}, true, {}},
      {"all keep", {1, -1, 1}, true, {0, 2}},
      {"a cancel stops the chain", {1, 0, 1}, false, {0, 1}},
      {"first hook cancels", {0, 1}, false, {0}},
  };
  auto url = support::Url::parse("https://example.com/");
  ASSERT_TRUE(url);
  for (const auto& c : cases) {
    App app(nullptr);
    std::vector<int> asked;
    for (size_t i = 0; i < c.hooks.size(); ++i) {
      Service s{.name = "s" + std::to_string(i)};
      if (c.hooks[i] >= 0)
        s.on_navigation = [&asked, i, keep = c.hooks[i] == 1](WebView&, const support::Url&) {
          asked.push_back(int(i));
          return keep;
        };
      app.add_service(std::move(s));
    }
    WebView view("main", "main", nullptr);
    // Services without a hook are skipped; the navigation is kept unless some hook cancels it.
    EXPECT_EQ(app.decide_navigation(view, *url), c.kept) << c.name;
    EXPECT_EQ(asked, c.asked) << c.name;
  }
}

TEST(AppServices, LaterLaunchReachesEveryServiceThatListensInRegistrationOrder) {
  App app(nullptr);
  std::vector<std::string> heard;
  auto listening = [&heard](const char* name) {
    return Service{.name = name, .on_later_launch = [&heard, name](App&, const std::vector<std::string>& argv) {
                     heard.push_back(std::string(name) + ":" + argv.back());
                   }};
  };
  app.add_service(listening("deep-link"));
  app.add_service({.name = "os"});  // no hook
  app.add_service(listening("other"));
  // From another thread, as the bus delivers it.
  std::thread([&] { app.later_launch({"tavro", "tavro://open/a"}); }).join();
  EXPECT_EQ(heard, (std::vector<std::string>{"deep-link:tavro://open/a", "other:tavro://open/a"}));
}

TEST(AppHooks, CloseGuardDecidesAndTheRequestIsReportedEitherWay) {
  const struct {
    const char* name;
    int guard;  // -1 none, 0 lets go, 1 keeps open
    bool prevented;
  } cases[] = {{"no guard", -1, false}, {"guard lets go", 0, false}, {"guard keeps it open", 1, true}};
  for (const auto& c : cases) {
    App app(nullptr);
    // The guard returns true to keep the window open; here only for a window labelled "main" and
    // only when keep is set.
    if (c.guard >= 0) app.set_close_guard([keep = c.guard == 1](Window& w) { return keep && w.label() == "main"; });
    std::vector<std::string> heard;
    for (const char* hook : {"first", "second"})
      app.on_window_event([&heard, hook](Window& w, const WindowEvent& e) {
        if (e.kind == WindowEvent::Kind::CloseRequested) heard.push_back(std::string(hook) + ":" + w.label());
      });
    Window window("main", nullptr);
    // close_requested returns whether closing was prevented, and every window-event hook hears
    // CloseRequested in either case.
    EXPECT_EQ(app.close_requested(window), c.prevented) << c.name;
    EXPECT_EQ(heard, (std::vector<std::string>{"first:main", "second:main"})) << c.name;
  }
}

TEST(AppHooks, PermissionQuestionsGoToTheHandlerAndWithoutOneNobodyDecides) {
  App app(nullptr);
  WebView view("main", "main", nullptr);
  // Without a handler the answer is NoDecision, neither grant nor refuse.
  EXPECT_EQ(app.decide_permission(view, PermissionRequestKind::Camera), PermissionAnswer::NoDecision);
  app.set_permission_handler([](WebView& v, PermissionRequestKind kind) {
    return v.label() == "main" && kind == PermissionRequestKind::Microphone ? PermissionAnswer::Grant
                                                                            : PermissionAnswer::Refuse;
  });
  EXPECT_EQ(app.decide_permission(view, PermissionRequestKind::Microphone), PermissionAnswer::Grant);
  EXPECT_EQ(app.decide_permission(view, PermissionRequestKind::Camera), PermissionAnswer::Refuse);
}

TEST(AppHooks, WebContextsAndWebViewsReachEveryHookInOrder) {
  App app(nullptr);
  std::vector<std::string> heard;
  for (const char* hook : {"a", "b"}) {
    app.on_web_context([&heard, hook](WebKitWebContext* c) { heard.push_back(std::string(hook) + (c ? ":ctx" : ":null")); });
    app.on_webview([&heard, hook](WebView& v) { heard.push_back(std::string(hook) + ":" + v.label()); });
  }
  // A null context is passed on to each hook as it is.
  app.web_context_created(nullptr);
  WebView view("side", "main", nullptr);
  app.webview_created(view);
  EXPECT_EQ(heard, (std::vector<std::string>{"a:null", "b:null", "a:side", "b:side"}));
}

TEST(AppWindows, FoundByLabelAndRemovedWithTheirWebViews) {
  App app(nullptr);
  app.add_window(window_named("main"), view_named("main", "main"));
  app.add_window(window_named("other"), view_named("side", "other"));
  ASSERT_NE(app.window("main"), nullptr);
  EXPECT_EQ(app.webview("side")->window_label(), "other");
  EXPECT_EQ(app.window("Main"), nullptr);
  EXPECT_EQ(app.webviews().size(), 2u);

  // Removing a window also removes the web views that belong to it.
  app.remove_window("other");
  EXPECT_EQ(app.window("other"), nullptr);
  EXPECT_EQ(app.webview("side"), nullptr);
  EXPECT_NE(app.webview("main"), nullptr);

  app.remove_webview("main");
  EXPECT_EQ(app.webview("main"), nullptr);
  EXPECT_NE(app.window("main"), nullptr);  // a page that closes itself leaves its window
}

TEST(AppRun, LoopStartedIsTheFirstEventAndExitHooksRunInOrderAfterTheLoop) {
  App app(nullptr);
  std::vector<std::string> trace;
  for (const char* name : {"a", "b", "c"})
    app.add_service({.name = name, .on_exit = [&trace, name](App&) { trace.push_back(std::string("exit ") + name); }});
  // Posted before the loop runs: must still come after the loop-started callback.
  ASSERT_TRUE(post_to_main([&] { trace.push_back("posted"); }));
  // The start callback runs as the loop's first event, ahead of the task posted before run.
  int code = app.run([&](App& a) {
    trace.push_back("started");
    post_to_main([&] {
      trace.push_back("quit");
      a.exit(7);
    });
    return Status{};
  });
  // run returns the code given to exit, after the exit hooks have run in registration order.
  EXPECT_EQ(code, 7);
  EXPECT_EQ(trace, (std::vector<std::string>{"started", "posted", "quit", "exit a", "exit b", "exit c"}));
}

TEST(AppRun, ExitsWithZeroWhenTheLastWindowIsRemoved) {
  App app(nullptr);
  int code = app.run([](App& a) {
    a.add_window(window_named("main"), view_named("main", "main"));
    // A window can be added without a web view.
    a.add_window(window_named("second"), nullptr);
    post_to_main([&a] {
      a.remove_window("second");
      // One window is still open: the loop must go on.
      post_to_main([&a] {
        EXPECT_NE(a.window("main"), nullptr);
        a.remove_window("main");
      });
    });
    return Status{};
  });
  // Removing the last window ends the loop with code 0.
  EXPECT_EQ(code, 0);
}

TEST(AppRun, ExitFromAnotherThreadEndsTheLoopAndTheFirstCodeWins) {
  App app(nullptr);
  std::thread worker;
  int code = app.run([&](App& a) {
    worker = std::thread([&a] {
      a.exit(3);
      // A second exit is ignored, so run returns 3.
      a.exit(4);
    });
    return Status{};
  });
  worker.join();
  EXPECT_EQ(code, 3);
}

TEST(AppRun, FailedStartEndsTheLoopWithStatus101) {
  App app(nullptr);
  bool later_task_ran = false;
  int code = app.run([&](App&) -> Status {
    post_to_main([&] { later_task_ran = true; });
    return fail("no window");
  });
  // A failed start ends the loop with kFailedStartStatus, and tasks it posted never run.
  EXPECT_EQ(code, App::kFailedStartStatus);
  EXPECT_FALSE(later_task_ran);
}

TEST(AppRun, ExitBeforeTheLoopSkipsTheStartButRunsExitHooks) {
  App app(nullptr);
  bool started = false, hook = false;
  app.add_service({.name = "s", .on_exit = [&](App&) { hook = true; }});
  // Exit before run skips the start callback, but the exit hooks still run and the code is kept.
  app.exit(5);
  EXPECT_EQ(app.run([&](App&) {
    started = true;
    return Status{};
  }),
            5);
  EXPECT_FALSE(started);
  EXPECT_TRUE(hook);
}

TEST(AppRun, RestartRunsAfterTheExitHooksAndOnlyWhileTheLoopCanTakeIt) {
  App app(nullptr);
  std::vector<std::string> trace;
  app.add_service({.name = "s", .on_exit = [&](App&) { trace.push_back("exit hook"); }});
  app.set_restart_handler([&](App& a) {
    trace.push_back(a.restart_requested() ? "restart" : "restart without request");
  });
  int code = app.run([&](App& a) {
    // request_restart succeeds while the loop runs and ends the loop itself, so the later exit(9)
    // does not change the code.
    trace.push_back(a.request_restart() ? "requested" : "refused");
    a.exit(9);  // the restart's own end of the loop came first
    return Status{};
  });
  // The restart ends the loop with code 0, and the restart handler runs after the exit hooks.
  EXPECT_EQ(code, 0);
  EXPECT_EQ(trace, (std::vector<std::string>{"requested", "exit hook", "restart"}));
  // Once the loop is over, a restart is refused.
  EXPECT_FALSE(app.request_restart());
  // The finished run closed the main-thread queue; this opens it again for the tests that follow.
  init_main_thread();
}

TEST(AppRun, WithoutARestartRequestTheHandlerIsNotCalled) {
  App app(nullptr);
  bool restarted = false;
  app.set_restart_handler([&](App&) { restarted = true; });
  app.exit(0);
  // A null start callback is accepted here because exit came before run.
  EXPECT_EQ(app.run(nullptr), 0);
  // Exit alone does not call the restart handler or set the request flag.
  EXPECT_FALSE(restarted);
  EXPECT_FALSE(app.restart_requested());
  init_main_thread();
}

TEST(MainThread, QueriesFromOtherThreadsAreAnsweredOnTheMainThread) {
  App app(nullptr);
  std::optional<std::thread::id> answered_on;
  std::thread::id main_id = std::this_thread::get_id();
  std::thread worker;
  app.run([&](App& a) {
    worker = std::thread([&] {
      // query_on_main blocks the worker until the main thread has run the function and returned
      // its value.
      answered_on = query_on_main([] { return std::this_thread::get_id(); });
      a.exit(0);
    });
    return Status{};
  });
  worker.join();
  ASSERT_TRUE(answered_on.has_value());
  EXPECT_EQ(*answered_on, main_id);
}

TEST(MainThread, AfterTheLoopPostsAreRefusedAndQueriesDoNotHang) {
  {
    App app(nullptr);
    app.exit(0);
    EXPECT_EQ(app.run(nullptr), 0);
  }
  std::atomic<bool> posted{true};
  std::optional<int> answer = 1;
  std::thread([&] {
    // After the loop, post_to_main returns false and query_on_main returns an empty optional
    // instead of waiting.
    posted = post_to_main([] {});
    answer = query_on_main([] { return 42; });
  }).join();
  EXPECT_FALSE(posted);
  EXPECT_FALSE(answer.has_value());
  init_main_thread();  // open again for the tests that follow
}

TEST(MainThread, RequestsOnTheMainThreadRunAtOnce) {
  // Calls made on the main thread itself run at once instead of being queued.
  init_main_thread();
  bool ran = false;
  EXPECT_TRUE(run_on_main([&] { ran = true; }));
  EXPECT_TRUE(ran);
  EXPECT_EQ(query_on_main([] { return 5; }), 5);
}

}  // namespace
}  // namespace tavro::runtime
