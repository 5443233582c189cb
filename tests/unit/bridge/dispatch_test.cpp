/*
 * Tests dispatch_command, which checks a call's bridge key, checks the command against an access
 * list for its origin and web view, and hands it to the matching app service. Helpers
 * is_local_page, split_command_name, wrong_key_line and is_top_level_origin are tested too.
 * DispatchFixture registers recorder services that note each call reaching them and answer at
 * once, from a worker or through a serial queue, plus one service whose handler throws. call_with
 * builds a CommandRequest and captures the reply through a responder; nullopt means none came.
 * With thread checks on, heavy-work counters show large bodies are freed off the main thread.
 */
#include "bridge/dispatch.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <thread>
#include <vector>

#include "bridge/arguments.h"
#include "bridge/assets/builtin_asset_table.h"
#include "build_config.h"
#include "context/builtin_context.h"
#include "runtime/app.h"
#include "runtime/main_thread.h"
#include "runtime/serial_queue.h"
#include "support/heavy_work.h"
#include "runtime/window.h"

namespace tavro::bridge {
namespace {

using runtime::CommandCall;
using runtime::CommandReply;

// An empty asset table is enough here. A failed build becomes an exception because this runs
// inside a member initializer, where no status can be returned.
std::shared_ptr<const context::BuiltInContext> program_context() {
  auto ctx = context::build_builtin_context(std::make_unique<BuiltInAssetTable>(std::span<const EmbeddedAsset>{}));
  if (!ctx) throw std::runtime_error(ctx.error());
  return std::make_shared<const context::BuiltInContext>(std::move(*ctx));
}

// An application with a few services that record what reaches them.
struct DispatchFixture : ::testing::Test {
  // The fixed key calls present by default; tests vary the presented text to be refused.
  const BridgeKey key{"0123456789abcdefghij"};
  // Held by pointer so a test can swap in a fresh bridge, and with it a fresh drop log, between
  // calls.
  std::unique_ptr<PageBridge> bridge = std::make_unique<PageBridge>(key);
  runtime::App app{program_context()};
  // Two views: the cases show "main" granted window|show and "other" refused it.
  std::shared_ptr<runtime::WebView> main_view = std::make_shared<runtime::WebView>("main", "main", nullptr);
  std::shared_ptr<runtime::WebView> other_view = std::make_shared<runtime::WebView>("other", "other", nullptr);
  std::vector<std::string> reached;  // "service command"
  // Size of the grants handed to the last call, or nullopt when it carried none.
  std::optional<size_t> last_grants;
  Json last_body;
  // Picks how recorders answer: at once inside the handler, from a worker through answer_async, or
  // queued through run_in_order on the serial queue.
  enum class Later { kNo, kOnAWorker, kInOrder } answer_later = Later::kNo;  // services answer from a worker
  runtime::SerialQueue queue{app.workers()};

  void SetUp() override {
    // Each recorder declines commands outside its list by returning false, which the dispatch
    // tests show surfacing as "Command <name> not found".
    auto recorder = [this](std::string service, std::vector<std::string> known) {
      return [this, service, known](CommandCall& call) {
        if (std::find(known.begin(), known.end(), call.command) == known.end()) return false;
        reached.push_back(service + " " + call.command);
        last_grants = call.grants ? std::optional<size_t>(call.grants->size()) : std::nullopt;
        if (auto* json = std::get_if<Json>(&call.body)) last_body = *json;
        if (answer_later == Later::kOnAWorker) {
          answer_async(call, [answer = service + "|" + call.command](CommandCall&) -> Result<Json> {
            return Json(answer);
          });
          return true;
        }
        if (answer_later == Later::kInOrder) {
          run_in_order(queue, call, [answer = service + "|" + call.command](CommandCall& c) {
            c.responder->resolve(Json(answer));
          });
          return true;
        }
        call.responder->resolve(Json(service + "|" + call.command));
        return true;
      };
    };
    app.add_service({.name = "window", .on_command = recorder("window", {"show", "destroy"})});
    app.add_service({.name = "os", .on_command = recorder("os", {"locale"})});
    app.add_service({.name = "event", .on_command = recorder("event", {"listen"})});
    app.add_service({.name = "__BRIDGE_CHANNEL__", .on_command = recorder("channel", {"fetch"})});
    // A handler that throws; the table shows its message coming back as the error reply.
    app.add_service({.name = "app", .on_command = [](CommandCall&) -> bool { throw std::runtime_error("boom"); }});
  }

  // The reply of one call, or nullopt when none came.
  std::optional<CommandReply> call(std::string origin, std::string command, std::string presented_key = "",
                                   std::shared_ptr<runtime::WebView> view = nullptr) {
    return call_with(Json{{"a", 1}}, std::move(origin), std::move(command), std::move(presented_key), std::move(view));
  }
  // Only a reply given before dispatch_command returns is seen, which holds while answer_later is
  // kNo.
  std::optional<CommandReply> call_with(runtime::Body body, std::string origin, std::string command,
                                        std::string presented_key = "",
                                        std::shared_ptr<runtime::WebView> view = nullptr) {
    CommandRequest request;
    request.command = std::move(command);
    request.callback = 1;
    request.error = 2;
    request.origin = *support::Url::parse(origin);
    request.body = std::move(body);
    // An empty presented_key stands for the right key.
    request.key = presented_key.empty() ? key.text() : presented_key;
    std::optional<CommandReply> reply;
    auto responder = std::make_shared<runtime::CommandResponder>([&](CommandReply r) { reply = std::move(r); });
    // A null view means main_view.
    dispatch_command(app, *bridge, view ? view : main_view, std::move(request), responder);
    return reply;
  }
};

const std::string kDev = "http://localhost:3000";
const std::string kLocal = "appasset://localhost/index.html";

// Both helpers return texts no expected answer contains, so a wrong reply kind fails the
// comparison.
std::string error_text(const std::optional<CommandReply>& reply) {
  if (!reply || !std::holds_alternative<runtime::ReplyError>(*reply)) return "(no error reply)";
  return std::get<runtime::ReplyError>(*reply).value.get<std::string>();
}
std::string ok_text(const std::optional<CommandReply>& reply) {
  if (!reply || !std::holds_alternative<runtime::ReplyJson>(*reply)) return "(no success reply)";
  return std::get<runtime::ReplyJson>(*reply).text;
}

// Local means an appasset scheme, matched without case, on host localhost with any port, path,
// query or fragment. Anything else is Remote and keeps the parsed URL.
TEST(IsLocalPage, OnlyTheBuiltInOriginIsLocal) {
  struct Case {
    std::string url;
    bool local;
  };
  std::vector<Case> cases = {
      {"appasset://localhost", true},        {"appasset://localhost:1234/x", true},
      {"appasset://localhost/index.html?q#h", true}, {"appasset://other/", false},
      {"http://localhost:3000/", false},     {"https://localhost/", false},
      {"APPASSET://localhost/", true},
  };
  for (const auto& c : cases) {
    auto origin = is_local_page(*support::Url::parse(c.url));
    EXPECT_EQ(std::holds_alternative<context::Local>(origin), c.local) << c.url;
    if (!c.local) {
      EXPECT_EQ(std::get<context::Remote>(origin).url.href(), support::Url::parse(c.url)->href());
    }
  }
}

// The "plugin:" prefix is case-sensitive. The service runs up to the first '|' and the command up
// to the next '|' or the end; without a '|' the command is empty.
TEST(SplitCommandName, TakesServiceAndCommandAfterThePrefix) {
  struct Case {
    std::string name;
    std::optional<std::pair<std::string, std::string>> split;
  };
  std::vector<Case> cases = {
      {"plugin:window|show", {{"window", "show"}}},
      {"plugin:window|show|x", {{"window", "show"}}},
      {"plugin:window", {{"window", ""}}},
      {"plugin:|x", {{"", "x"}}},
      {"plugin:__BRIDGE_CHANNEL__|fetch", {{"__BRIDGE_CHANNEL__", "fetch"}}},
      {"Plugin:window|show", std::nullopt},
      {"window|show", std::nullopt},
      {"plugin", std::nullopt},
  };
  for (const auto& c : cases) {
    auto split = split_command_name(c.name);
    ASSERT_EQ(split.has_value(), c.split.has_value()) << c.name;
    if (split) {
      EXPECT_EQ(split->service, c.split->first) << c.name;
      EXPECT_EQ(split->command, c.split->second) << c.name;
    }
  }
}

// The outcomes show refusal for the other view, a different host or port and commands not granted,
// including a trailing space or extra segment. A capitalised prefix is refused by the access list
// from the dev origin but reported "not found" from the local page.
TEST_F(DispatchFixture, AnswersEachCallWithItsText) {
  const std::string web_app = build::kWebAppOrigin;
  struct Case {
    std::string origin, command;
    std::string view;  // "main" or "other"
    std::string answer;  // "ok:<json>" or "error:<text>"
  };
  std::vector<Case> cases = {
      {web_app, "plugin:window|show", "main", "ok:\"window|show\""},
      {kDev, "plugin:window|show", "main", "ok:\"window|show\""},
      {kDev + "/app/x?y=1#z", "plugin:window|show", "main", "ok:\"window|show\""},
      {kLocal, "plugin:window|show", "main", "ok:\"window|show\""},
      {"appasset://localhost:1234/x", "plugin:window|show", "main", "ok:\"window|show\""},
      {kDev, "plugin:window|show", "other", "error:Command plugin:window|show not allowed by ACL"},
      {kLocal, "plugin:window|show", "other", "error:Command plugin:window|show not allowed by ACL"},
      {"appasset://other/", "plugin:window|show", "main", "error:Command plugin:window|show not allowed by ACL"},
      {"http://127.0.0.1:3000", "plugin:window|show", "main", "error:Command plugin:window|show not allowed by ACL"},
      {"http://localhost:3001", "plugin:window|show", "main", "error:Command plugin:window|show not allowed by ACL"},
      {kDev, "plugin:window|destroy", "main", "error:Command plugin:window|destroy not allowed by ACL"},
      {kLocal, "plugin:window|destroy", "main", "error:Command plugin:window|destroy not allowed by ACL"},
      {kDev, "plugin:window|show|x", "main", "error:Command plugin:window|show|x not allowed by ACL"},
      {kDev, "plugin:window|show ", "main", "error:Command plugin:window|show  not allowed by ACL"},
      {kDev, "plugin:window", "main", "error:Command plugin:window not allowed by ACL"},
      {kDev, "Plugin:window|show", "main", "error:Command Plugin:window|show not allowed by ACL"},
      {kLocal, "Plugin:window|show", "main", "error:Command Plugin:window|show not found"},
      {kDev, "plugin:os|version", "main", "error:Command version not found"},
      {kDev, "plugin:os|locale", "main", "ok:\"os|locale\""},
      {kDev, "plugin:os|hostname", "main", "error:Command plugin:os|hostname not allowed by ACL"},
      {kDev, "plugin:updater|check", "main", "error:plugin updater not found"},
      {kDev, "plugin:app|version", "main", "error:boom"},
      // The channel-data fetch passes the gate for every page and window.
      {"http://elsewhere.example", "plugin:__BRIDGE_CHANNEL__|fetch", "other", "ok:\"channel|fetch\""},
      {kLocal, "plugin:__BRIDGE_CHANNEL__|fetch", "other", "ok:\"channel|fetch\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin + " " + c.command + " in " + c.view);
    auto reply = call(c.origin, c.command, "", c.view == "main" ? main_view : other_view);
    ASSERT_TRUE(reply.has_value());
    if (c.answer.rfind("ok:", 0) == 0) {
      EXPECT_EQ(ok_text(reply), c.answer.substr(3));
    } else {
      EXPECT_EQ(error_text(reply), c.answer.substr(6));
    }
  }
  // A refused call reached no service.
  EXPECT_EQ(reached, (std::vector<std::string>{"window show", "window show", "window show", "window show",
                                               "window show", "os locale", "channel fetch", "channel fetch"}));
}

// The local page carries two grants, the dev origin one, and the channel fetch none.
TEST_F(DispatchFixture, HandsTheServiceItsCallWithGrantsAndBody) {
  ASSERT_EQ(ok_text(call(kLocal, "plugin:event|listen")), "\"event|listen\"");
  EXPECT_EQ(last_grants, std::optional<size_t>(2));  // the doubled grants, both Local
  EXPECT_EQ(last_body, Json({{"a", 1}}));
  ASSERT_EQ(ok_text(call(kDev, "plugin:window|show")), "\"window|show\"");
  EXPECT_EQ(last_grants, std::optional<size_t>(1));
  ASSERT_EQ(ok_text(call("http://x.example", "plugin:__BRIDGE_CHANNEL__|fetch")), "\"channel|fetch\"");
  EXPECT_EQ(last_grants, std::nullopt);
}

// A wrong key gets no reply at all and one stderr line that never contains the expected key. This
// holds when the presented key wraps the real one, differs in one letter's case, or holds a
// newline.
TEST_F(DispatchFixture, AWrongKeyGetsNoReplyAndOneLineWithoutTheExpectedKey) {
  struct Case {
    std::string command, presented;
  };
  std::vector<Case> cases = {
      {"plugin:window|show", "wrong"},
      {"plugin:window|destroy", "wrong"},  // refused commands too: the key comes first
      {"plugin:nothing|here", "0123456789abcdefghiJ"},
      {"plugin:window|show", "x" + key.text() + "y"},
      {"plugin:window|show", "two\nlines"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.presented);
    // A fresh bridge per case, so the line is written rather than counted as a repeat.
    bridge = std::make_unique<PageBridge>(key);  // a drop log that has written nothing yet
    testing::internal::CaptureStderr();
    auto reply = call(kDev, c.command, c.presented);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(reply.has_value());
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.find(key.text()), std::string::npos) << err;
    EXPECT_NE(err.find("wrong bridge key"), std::string::npos) << err;
  }
  EXPECT_TRUE(reached.empty());

  bridge = std::make_unique<PageBridge>(key);
  testing::internal::CaptureStderr();
  (void)call(kDev, "plugin:window|show", "carried-key");
  // The presented key itself is shown in the line.
  EXPECT_NE(testing::internal::GetCapturedStderr().find("carried-key"), std::string::npos);

  // Refusals that follow at once are counted in the bridge's drop log, not written one by one.
  testing::internal::CaptureStderr();
  // The three refusals that follow at once are only counted, so nothing is written yet.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(call(kDev, "plugin:window|show", "again").has_value());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  // Flushing the drop log writes one summary line for the counted refusals.
  bridge->drops().flush();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "dropped 3 more page messages: 3 with a wrong bridge key\n");
  EXPECT_TRUE(reached.empty());
}

#if TAVRO_THREAD_CHECKS
// Keeps the calling thread, and the threads it starts meanwhile, on the CPU it is on.
class OneCpu {
 public:
  // Saves the current affinity, then pins the thread to the CPU it is running on; threads it
  // starts later inherit that mask.
  OneCpu() {
    sched_getaffinity(0, sizeof before_, &before_);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
  }
  OneCpu(const OneCpu&) = delete;
  OneCpu& operator=(const OneCpu&) = delete;
  // Restores the saved mask.
  ~OneCpu() { sched_setaffinity(0, sizeof before_, &before_); }

 private:
  cpu_set_t before_;
};

// The main thread frees no large body, however its call ends: refused before or after the key,
// unknown, answered at once, thrown out of, or handed to a worker.
TEST_F(DispatchFixture, ALargeBodyIsFreedOffTheMainThreadHoweverItsCallEnds) {
  // On one CPU a worker woken by a hand-over mostly runs before the main thread goes on: then a
  // reference the main thread kept to a call is the last one, and its body is freed there.
  OneCpu one_cpu;  // before the first worker starts, which inherits it
  runtime::init_main_thread();
  // Passed as the declared size of a small JSON body, so each JSON case counts as heavy like the
  // raw bytes.
  const std::string heavy_text(support::kHeavyBytes, ' ');
  struct Case {
    std::string command, presented_key;
    bool bytes;      // raw bytes, else JSON
    bool answered;  // any reply at all
  };
  const std::vector<Case> cases = {
      {"plugin:window|show", "wrong", false, false},
      {"plugin:window|destroy", "", false, true},  // not allowed
      {"plugin:updater|check", "", true, true},    // no such service
      {"plugin:os|version", "", false, true},      // not known to its service
      {"plugin:window|show", "", false, true},     // answered while its handler runs
      {"plugin:window|show", "", true, true},
      {"plugin:app|version", "", false, true},     // its handler throws
  };
  // Baselines; later checks compare only the change, since earlier tests may have moved the
  // counters.
  const uint64_t freed_before = support::heavy_work_off_main_thread(support::HeavyWork::kFree);
  const uint64_t on_main_before = support::heavy_work_on_main_thread(support::HeavyWork::kFree) +
                                  support::heavy_work_on_main_thread(support::HeavyWork::kCopy);
  testing::internal::CaptureStderr();  // the wrong key's line
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + (c.bytes ? " with bytes" : " with JSON"));
    runtime::Body body = c.bytes ? runtime::Body(runtime::Bytes(support::kHeavyBytes))
                                 : runtime::Body(Json{{"a", 1}}, heavy_text.size());
    // Only the wrong-key case gets no reply at all.
    EXPECT_EQ(call_with(std::move(body), kDev, c.command, c.presented_key).has_value(), c.answered);
  }
  (void)testing::internal::GetCapturedStderr();

  // A body freed here has been freed by now; one freed elsewhere soon will be.
  auto on_main = [] {
    return support::heavy_work_on_main_thread(support::HeavyWork::kFree) +
           support::heavy_work_on_main_thread(support::HeavyWork::kCopy);
  };
  auto freed_off_main = [&] { return support::heavy_work_off_main_thread(support::HeavyWork::kFree) - freed_before; };
  ASSERT_EQ(on_main(), on_main_before);
  // One off-main free is expected per case.
  size_t frees = cases.size();
  while (freed_off_main() < frees && on_main() == on_main_before) std::this_thread::yield();
  ASSERT_EQ(on_main(), on_main_before);

  // Handed to a worker, the call takes its body along and answers from there, however soon.
  for (int round = 0; round < 20; ++round) {
    // Alternates between answer_async and the serial queue, so both hand-over paths are tried ten
    // times each.
    answer_later = round % 2 ? Later::kInOrder : Later::kOnAWorker;
    SCOPED_TRACE((round % 2 ? "queued in order, round " : "handed to a worker, round ") + std::to_string(round));
    std::atomic<bool> answered = false;
    CommandRequest request;
    request.command = "plugin:window|show";
    request.origin = *support::Url::parse(kDev);
    request.body = runtime::Body(runtime::Bytes(support::kHeavyBytes));
    request.key = key.text();
    auto responder = std::make_shared<runtime::CommandResponder>([&](CommandReply r) {
      answered = std::holds_alternative<runtime::ReplyJson>(r);
    });
    // The responder is moved in, so only the call holds it afterwards.
    dispatch_command(app, *bridge, main_view, std::move(request), std::move(responder));
    ++frees;
    while (freed_off_main() < frees && on_main() == on_main_before) std::this_thread::yield();
    ASSERT_EQ(on_main(), on_main_before);
    // Exactly one more free per round: the body went with the call and was released once.
    EXPECT_EQ(freed_off_main(), frees);
    EXPECT_TRUE(answered);
  }
}
#endif

// The line stays under 200 bytes, quotes the carried key and shows the expected key only as
// "(hidden)". Past 64 bytes it cuts the key and gives its full size. Example: 60 'a's followed by
// the expected key show as 60 'a's then "(hidden)", never a partial key.
TEST(WrongKeyLine, CutsALongKeyShortAndNeverShowsTheExpectedOne) {
  const BridgeKey expected{"0123456789abcdefghij"};
  struct Case {
    std::string carried;
    std::string shown;  // the quoted key in the line
    bool cut;
  };
  // 8 MiB, far above the cut.
  const std::string huge(8u << 20, 'k');
  const std::vector<Case> cases = {
      {"short", "\"short\"", false},
      {"x" + expected.text() + "y", "\"x(hidden)y\"", false},
      {huge, "\"" + std::string(64, 'k') + "\"", true},
      // Straddling the cut: hidden whole, never written in part.
      {std::string(60, 'a') + expected.text() + huge, "\"" + std::string(60, 'a') + "(hidden)\"", true},
  };
  for (const auto& c : cases) {
    std::string line = wrong_key_line(expected, c.carried);
    SCOPED_TRACE(line.substr(0, 200));
    EXPECT_LT(line.size(), 200u);
    EXPECT_NE(line.find(": " + c.shown), std::string::npos);
    EXPECT_EQ(line.find("cut short, " + std::to_string(c.carried.size()) + " bytes") != std::string::npos, c.cut);
    // Even an 11-character prefix of the expected key must not appear.
    EXPECT_EQ(line.find("0123456789a"), std::string::npos);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  }
}

// Matches on scheme, host and port only; 443 counts as the https default. A different host,
// subdomain, scheme, an empty top URL or about:blank never matches.
TEST(TopLevelOrigin, SameSchemeHostAndPortAsThePageShown) {
  struct Case {
    std::string origin, top;
    bool same;
  };
  const std::vector<Case> cases = {
      {"http://localhost:3000", "http://localhost:3000/app/x?y#z", true},
      {"https://tavro.app", "https://tavro.app:443/", true},
      {"appasset://localhost", "appasset://localhost/index.html", true},
      {"http://127.0.0.1:3000", "http://localhost:3000/", false},
      {"http://localhost:3001", "http://localhost:3000/", false},
      {"https://localhost:3000", "http://localhost:3000/", false},
      {"https://sub.tavro.app", "https://tavro.app/", false},
      {"http://localhost:3000", "appasset://localhost/index.html", false},
      {"http://localhost:3000", "", false},
      {"http://localhost:3000", "about:blank", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_top_level_origin(*support::Url::parse(c.origin), c.top), c.same) << c.origin << " in " << c.top;
}

}  // namespace
}  // namespace tavro::bridge
