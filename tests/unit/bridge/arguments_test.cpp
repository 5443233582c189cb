/*
 * Tests the bridge's argument readers and reply helpers against calls built by a small fixture
 * whose responder stores whatever reply it receives. The readers look up the lower-camel form of a
 * parameter name in the call's JSON body, check the value's type and range, and wrap every failure
 * as "invalid args `key` for command `name`: ...". Optional reads treat an absent or null value as
 * none, and channel reads accept only the `__CHANNEL__:ID` string. answer replies at once with a
 * value or an error, while answer_async runs the task on another thread and replies from that
 * thread, even when the task throws.
 */
#include "bridge/arguments.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "runtime/app.h"

namespace tavro::bridge {
namespace {

// Builds calls on an App made with nullptr, and every call's responder writes into `reply`, so a
// test can read back what answer sent. Only the latest reply is kept, so a test resets `reply`
// before it checks a second call.
struct CallFixture {
  runtime::App app{nullptr};
  std::optional<runtime::CommandReply> reply;

  runtime::CommandCall call(std::string command, runtime::Body body) {
    // The responder captures `this`, so the fixture must outlive every call it made; here both
    // live in the same test scope.
    auto responder = std::make_shared<runtime::CommandResponder>([this](runtime::CommandReply r) { reply = std::move(r); });
    // Only the app, command, body and responder are filled in; the other fields take empty or null
    // values.
    return runtime::CommandCall{app, nullptr, std::move(command), std::move(body), {}, responder, std::nullopt};
  }
};

// Each underscore that follows a character is dropped and the next character is upper-cased, while
// a leading underscore stays. So "restart_after_install" becomes "restartAfterInstall", and "a_1"
// becomes "a1" because a digit has no upper case.
TEST(LowerCamel, TurnsParameterNamesIntoKeys) {
  std::vector<std::pair<std::string, std::string>> cases = {
      {"event", "event"}, {"event_id", "eventId"}, {"restart_after_install", "restartAfterInstall"},
      {"rid", "rid"},     {"_private", "_private"}, {"a_1", "a1"},
  };
  for (const auto& [name, key] : cases) EXPECT_EQ(lower_camel(name), key) << name;
}

// Every failure path, whether it comes from the body's shape or the value's type, gets the same
// prefix naming the key and the command. An empty object, an array body and a null body all report
// the key as missing; a bytes payload gets its own text.
TEST(ReadArgument, WrapsEveryFailureWithKeyAndCommand) {
  CallFixture f;
  const std::string wrap = "invalid args `event` for command `listen`: ";
  struct Case {
    const char* name;
    runtime::Body body;
    std::string error;
  };
  std::vector<Case> cases = {
      {"empty object", Json::object(), wrap + "command listen missing required key event"},
      {"body is an array", Json::array({"x"}), wrap + "command listen missing required key event"},
      {"body is null", Json(), wrap + "command listen missing required key event"},
      {"raw bytes", runtime::Bytes{1, 2}, wrap + "command listen expected a value for key event but the IPC call used a bytes payload"},
      {"number", Json{{"event", 5}}, wrap + "expected a string, found the number 5"},
      {"null value", Json{{"event", nullptr}}, wrap + "expected a string, found null"},
      {"object value", Json{{"event", Json::object()}}, wrap + "expected a string, found an object"},
  };
  for (auto& c : cases) {
    // The loop shares one set of assertions, so the trace tags any failure with the case that
    // caused it.
    SCOPED_TRACE(c.name);
    auto call = f.call("listen", c.body);
    auto value = read_argument<std::string>(call, "event");
    ASSERT_FALSE(value.ok());
    EXPECT_EQ(value.error(), c.error);
  }
  // The success path after the loop shows that a string value passes through unchanged.
  auto call = f.call("listen", Json{{"event", "tavro-fullscreen"}});
  auto value = read_argument<std::string>(call, "event");
  ASSERT_TRUE(value.ok()) << value.error();
  EXPECT_EQ(*value, "tavro-fullscreen");
}

// Both spellings are present, and the reader returns the "eventId" value 2 rather than the
// "event_id" value 1. With only the snake-case key present, it reports eventId as missing, so the
// raw parameter name is never looked up.
TEST(ReadArgument, LooksUpTheLowerCamelKey) {
  CallFixture f;
  auto call = f.call("unlisten", Json{{"event_id", 1}, {"eventId", 2}});
  auto id = read_argument<uint32_t>(call, "event_id");
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(*id, 2u);
  auto missing = f.call("unlisten", Json{{"event_id", 1}});
  EXPECT_EQ(read_argument<uint32_t>(missing, "event_id").error(),
            "invalid args `eventId` for command `unlisten`: command unlisten missing required key eventId");
}

// Each case pairs a JSON value with a reader for one C++ type and the value expected back, or
// nullopt for a rejection. For example, 65535 fits uint16_t but 65536 does not; -1 and 1.5 fail
// for uint32_t; the integer 3 reads as the double 3.0; 0 is not a bool; and 256 inside an array
// fails for uint8_t.
TEST(ReadArgument, ChecksNumberRangesAndElementTypes) {
  CallFixture f;
  struct Case {
    Json value;
    std::function<Result<Json>(const runtime::CommandCall&)> read;
    std::optional<Json> expected;  // nullopt: must fail
  };
  // Only the type of the default-constructed tag matters, never its value. The value read is
  // turned back into Json so that every case can be compared the same way.
  auto as = [](auto tag) {
    using T = decltype(tag);
    return [](const runtime::CommandCall& call) -> Result<Json> {
      auto v = read_argument<T>(call, "v");
      if (!v) return fail(v.error());
      return Json(*v);
    };
  };
  std::vector<Case> cases = {
      {65535, as(uint16_t{}), 65535},
      {65536, as(uint16_t{}), std::nullopt},
      {-1, as(uint32_t{}), std::nullopt},
      {4294967295u, as(uint32_t{}), 4294967295u},
      {1.5, as(uint32_t{}), std::nullopt},
      {-5, as(int64_t{}), -5},
      {"1", as(int64_t{}), std::nullopt},
      {2.5, as(double{}), 2.5},
      {3, as(double{}), 3.0},
      {true, as(bool{}), true},
      {0, as(bool{}), std::nullopt},
      {Json::array({"a", "b"}), as(std::vector<std::string>{}), Json::array({"a", "b"})},
      {Json::array({"a", 1}), as(std::vector<std::string>{}), std::nullopt},
      {Json::array({1, 255}), as(std::vector<uint8_t>{}), Json::array({1, 255})},
      {Json::array({256}), as(std::vector<uint8_t>{}), std::nullopt},
      {Json{{"x", 1}}, as(Json{}), Json{{"x", 1}}},
  };
  for (const auto& c : cases) {
    auto call = f.call("cmd", Json{{"v", c.value}});
    auto result = c.read(call);
    ASSERT_EQ(result.ok(), c.expected.has_value()) << c.value.dump() << " " << (result ? "" : result.error());
    if (result) {
      EXPECT_EQ(*result, *c.expected);
    } else {
      // rfind with position 0 tests whether the error starts with the prefix. This checks the
      // wrapping and the word "expected", not the type-specific rest of the message.
      EXPECT_EQ(result.error().rfind("invalid args `v` for command `cmd`: expected ", 0), 0u) << result.error();
    }
  }
  // When an array element has the wrong type, the message ends with that element's index, here 1.
  auto call = f.call("join", Json{{"paths", Json::array({"a", 1})}});
  EXPECT_EQ(read_argument<std::vector<std::string>>(call, "paths").error(),
            "invalid args `paths` for command `join`: expected a string, found the number 1 at index 1");
}

// A missing key, an explicit null, an array body and a null body all read as an empty optional,
// with no error. A present value of the wrong type still fails, and a bytes payload fails with the
// same text that read_argument gives.
TEST(ReadOptionalArgument, TreatsAbsentAndNullAsNone) {
  CallFixture f;
  for (Json body : {Json::object(), Json{{"ext", nullptr}}, Json::array(), Json()}) {
    auto call = f.call("basename", body);
    auto ext = read_optional_argument<std::string>(call, "ext");
    ASSERT_TRUE(ext.ok()) << ext.error();
    EXPECT_FALSE(ext->has_value()) << body.dump();
  }
  auto given = f.call("basename", Json{{"ext", ".txt"}});
  EXPECT_EQ(read_optional_argument<std::string>(given, "ext").value(), std::optional<std::string>(".txt"));
  auto wrong = f.call("basename", Json{{"ext", 1}});
  EXPECT_EQ(read_optional_argument<std::string>(wrong, "ext").error(),
            "invalid args `ext` for command `basename`: expected a string, found the number 1");
  auto raw = f.call("basename", runtime::Bytes{1});
  EXPECT_EQ(read_optional_argument<std::string>(raw, "ext").error(),
            "invalid args `ext` for command `basename`: command basename expected a value for key ext but the IPC "
            "call used a bytes payload");
}

// The caller's reader gets the raw Json value, and its failure text is prefixed with the usual key
// and command wrap. This reader calls get<std::string> without a check, so it relies on the value
// being a string.
TEST(ReadArgumentWith, WrapsTheReadersOwnText) {
  CallFixture f;
  auto call = f.call("listen", Json{{"event", "a b"}});
  auto reader = [](const Json& v) -> Result<std::string> {
    if (v.get<std::string>().find(' ') != std::string::npos) return fail("Event name must include only ...");
    return v.get<std::string>();
  };
  EXPECT_EQ(read_argument_with<std::string>(call, "event", reader).error(),
            "invalid args `event` for command `listen`: Event name must include only ...");
}

// "on_event" is looked up as "onEvent". The digits after `__CHANNEL__:` must fit uint32_t: a
// leading plus is accepted, but an empty, negative or 4294967296 value is rejected. A malformed
// string gets a channel-format error without the key and command wrap, while a non-string value
// gets the usual wrapped type error.
TEST(ReadChannelArgument, AcceptsOnlyTheChannelForm) {
  CallFixture f;
  const std::string form = "`, expected a string in the `__CHANNEL__:ID` format";
  struct Case {
    Json value;
    std::optional<uint32_t> id;
    std::string error;
  };
  std::vector<Case> cases = {
      {"__CHANNEL__:42", 42u, ""},
      {"__CHANNEL__:+42", 42u, ""},
      {"__CHANNEL__:4294967295", 4294967295u, ""},
      {"__CHANNEL__:", std::nullopt, "invalid channel value `__CHANNEL__:" + form},
      {"__CHANNEL__:-1", std::nullopt, "invalid channel value `__CHANNEL__:-1" + form},
      {"__CHANNEL__:4294967296", std::nullopt, "invalid channel value `__CHANNEL__:4294967296" + form},
      {"42", std::nullopt, "invalid channel value `42" + form},
      {42, std::nullopt, "invalid args `onEvent` for command `download`: expected a string, found the number 42"},
  };
  for (const auto& c : cases) {
    auto call = f.call("download", Json{{"onEvent", c.value}});
    auto id = read_channel_argument(call, "on_event");
    ASSERT_EQ(id.ok(), c.id.has_value()) << c.value.dump();
    if (id) {
      EXPECT_EQ(*id, *c.id);
    } else {
      EXPECT_EQ(id.error(), c.error);
    }
  }
}

// A value is sent as ReplyJson holding its serialized text, so the string Tavro arrives as
// "\"Tavro\"". A failed Result is sent as ReplyError holding the failure text as a JSON value, and
// the responder then reports itself used.
TEST(Answer, ResolvesOrRejectsOnce) {
  CallFixture f;
  auto ok = f.call("name", Json::object());
  answer(ok, Json("Tavro"));
  ASSERT_TRUE(f.reply);
  EXPECT_EQ(std::get<runtime::ReplyJson>(*f.reply).text, "\"Tavro\"");

  f.reply.reset();
  auto bad = f.call("name", Json::object());
  answer(bad, fail("no"));
  ASSERT_TRUE(f.reply);
  EXPECT_EQ(std::get<runtime::ReplyError>(*f.reply).value, Json("no"));
  EXPECT_TRUE(bad.responder->used());
}

// The promise records the thread the responder ran on. Comparing it with the task's thread and
// with this thread shows that the task ran off the caller and that the reply came from that same
// worker. The task computes 2 * 21, which serializes as "42".
TEST(AnswerAsync, RunsOnAWorkerAndRepliesFromThere) {
  runtime::App app(nullptr);
  std::promise<std::pair<std::thread::id, runtime::CommandReply>> replied;
  auto responder = std::make_shared<runtime::CommandResponder>([&](runtime::CommandReply r) {
    replied.set_value({std::this_thread::get_id(), std::move(r)});
  });
  runtime::CommandCall call{app, nullptr, "check", Json{{"n", 2}}, {}, responder, std::nullopt};
  std::thread::id task_thread;
  answer_async(call, [&](runtime::CommandCall& c) -> Result<Json> {
    task_thread = std::this_thread::get_id();
    return Json(std::get<Json>(c.body)["n"].get<int>() * 21);
  });
  auto future = replied.get_future();
  // The bounded wait turns a reply that never comes into a failed assertion instead of a hung run.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto [reply_thread, reply] = future.get();
  EXPECT_NE(reply_thread, std::this_thread::get_id());
  EXPECT_EQ(reply_thread, task_thread);
  EXPECT_EQ(std::get<runtime::ReplyJson>(reply).text, "42");
}

// An exception that escapes the task becomes a ReplyError holding the exception's message. A
// second reply would call set_value twice, which std::promise rejects by throwing.
TEST(AnswerAsync, ATaskThatThrowsStillAnswersOnce) {
  runtime::App app(nullptr);
  std::promise<runtime::CommandReply> replied;
  auto responder = std::make_shared<runtime::CommandResponder>([&](runtime::CommandReply r) { replied.set_value(r); });
  runtime::CommandCall call{app, nullptr, "check", Json::object(), {}, responder, std::nullopt};
  answer_async(call, [](runtime::CommandCall&) -> Result<Json> { throw std::runtime_error("disk on fire"); });
  auto future = replied.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(std::get<runtime::ReplyError>(future.get()).value, Json("disk on fire"));
}

}  // namespace
}  // namespace tavro::bridge
