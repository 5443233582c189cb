// Which posted messages are read at all: the judgement of a message's first characters, and
// the handler's look at the engine's value before any of it is converted.
#include "bridge/message_head.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <algorithm>
#include <optional>
#include <variant>
#include <vector>

#include "bridge/message_handler.h"
#include "support/gobject.h"

namespace tavro::bridge {

void PrintTo(HeadVerdict verdict, std::ostream* out) {
  *out << (verdict == HeadVerdict::kKeyed ? "keyed" : verdict == HeadVerdict::kWrongKey ? "wrong key" : "no key");
}

namespace {

// Every punctuation mark the key alphabet has that JSON text also uses.
const BridgeKey kKey{"Kk0.-:+=^!/*?&<>()[]"};
const std::string kEntry = std::string(kKeyEntryStart) + kKey.text() + "\",";

TEST(MessageHead, OnlyTheRightKeyWrittenFirstIsRead) {
  struct Case {
    const char* name;
    std::string head;
    HeadVerdict verdict;
    std::string carried;
  };
  const std::vector<Case> cases = {
      {"the transport's layout", kEntry + R"("cmd":"plugin:app|version","callback":1})", HeadVerdict::kKeyed, ""},
      {"cut right after the key", std::string(kKeyEntryStart) + kKey.text() + "\"", HeadVerdict::kKeyed, ""},
      {"the key later in the text",
       R"({"cmd":"plugin:app|version","__BRIDGE_INVOKE_KEY__":")" + kKey.text() + "\"}", HeadVerdict::kNoKey, ""},
      {"white space before the entry", " " + kEntry, HeadVerdict::kNoKey, ""},
      {"space inside the entry", R"({"__BRIDGE_INVOKE_KEY__": ")" + kKey.text() + "\",", HeadVerdict::kNoKey, ""},
      {"another letter case", R"({"__bridge_invoke_key__":")" + kKey.text() + "\",", HeadVerdict::kNoKey, ""},
      {"plain text", "not json", HeadVerdict::kNoKey, ""},
      {"empty", "", HeadVerdict::kNoKey, ""},
      {"the entry's start cut short", "{\"__BRIDGE_INV", HeadVerdict::kNoKey, ""},
      {"a JSON array", "[0,0,0]", HeadVerdict::kNoKey, ""},
      {"another key", std::string(kKeyEntryStart) + "f0rGed/kEy+Not.Real!\",", HeadVerdict::kWrongKey,
       "f0rGed/kEy+Not.Real!"},
      {"the key and one more character", std::string(kKeyEntryStart) + kKey.text() + "x\",", HeadVerdict::kWrongKey,
       kKey.text() + "x"},
      {"the key less its last character", std::string(kKeyEntryStart) + kKey.text().substr(0, 19) + "\",",
       HeadVerdict::kWrongKey, kKey.text().substr(0, 19)},
      {"the key written with an escape", std::string(kKeyEntryStart) + "\\u004bk0.-:+=^!/*?&<>()[]\",",
       HeadVerdict::kWrongKey, "\\u004bk0.-:+=^!/*?&<>()[]"},
      {"an empty key", std::string(kKeyEntryStart) + "\",", HeadVerdict::kWrongKey, ""},
      {"the right key with no closing quote", std::string(kKeyEntryStart) + kKey.text(), HeadVerdict::kWrongKey,
       kKey.text()},
      {"the right key cut short", std::string(kKeyEntryStart) + kKey.text().substr(0, 7), HeadVerdict::kWrongKey,
       kKey.text().substr(0, 7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MessageHead judged = judge_message_head(kKey, c.head);
    EXPECT_EQ(judged.verdict, c.verdict);
    EXPECT_EQ(judged.carried, c.carried);
  }
}

// What the engine hands over, as values of a context of its own.
struct PostedValue : ::testing::Test {
  GObj<JSCContext> context{adopt_ref, jsc_context_new()};

  GObj<JSCValue> evaluate(const std::string& script) {
    return GObj<JSCValue>(adopt_ref, jsc_context_evaluate(context.get(), script.c_str(), -1));
  }
  // What the handler makes of the value; it writes nothing itself, whatever comes.
  std::variant<PostedText, DroppedMessage> read(const GObj<JSCValue>& value) {
    testing::internal::CaptureStderr();
    auto read = keyed_message_text(kKey, value.get());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    return read;
  }
  std::optional<std::string> text(const GObj<JSCValue>& value) {
    auto read = this->read(value);
    if (auto* dropped = std::get_if<DroppedMessage>(&read)) {
      ADD_FAILURE() << "dropped: " << dropped->line;
      return std::nullopt;
    }
    return std::string(std::get<PostedText>(read).view());
  }
};

TEST_F(PostedValue, TheRightKeyFirstGivesTheWholeText) {
  // Longer than the part judged, with characters beyond Latin-1 far past it.
  const std::string body = R"("cmd":"plugin:app|version","payload":")" + std::string(100000, 'a') + "\u00e9\u4e2d\"}";
  const std::string message = kEntry + body;
  auto whole = text(evaluate("'" + message + "'"));
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->size(), message.size());
  EXPECT_TRUE(*whole == message) << "the text differs from the message";
}

// Around the length of the part read first, in the engine's characters: the last one
// (two bytes here) is where a text taken for whole would be cut.
TEST_F(PostedValue, AKeyedMessageAroundTheHeadLengthIsReadWhole) {
  for (size_t length : {kMessageHeadLength - 1, kMessageHeadLength, kMessageHeadLength + 1, kMessageHeadLength + 2}) {
    SCOPED_TRACE(length);
    const std::string start = kEntry + "\"cmd\":\"";
    const std::string end = "\u00e9\"}";  // three characters
    ASSERT_LT(start.size() + 3, length);
    const std::string message = start + std::string(length - start.size() - 3, 'c') + end;
    EXPECT_EQ(text(evaluate("'" + message + "'")), message);
  }
}

TEST_F(PostedValue, AnythingElseIsDroppedWithALineThatHoldsNoneOfIt) {
  struct Case {
    const char* name;
    std::string script;
    DropKind kind;
    std::string line;  // what the one line says
  };
  // "secret" stands for content the line must not repeat.
  const std::vector<Case> cases = {
      {"text without the key", "'secret'.repeat(100000)", DropKind::kNoKey,
       "of 600000 characters that does not begin with the bridge key"},
      {"the key later in the text", "'{\"secret\":1,\"__BRIDGE_INVOKE_KEY__\":\"" + kKey.text() + "\"}'",
       DropKind::kNoKey, "does not begin with the bridge key"},
      {"another key first", "'" + std::string(kKeyEntryStart) + "not-the-key\",\"secret\":1}'", DropKind::kWrongKey,
       "wrong bridge key: \"not-the-key\""},
      {"a number", "42", DropKind::kNotText, "not text"},
      {"an object", "({secret: 1})", DropKind::kNotText, "not text"},
      {"null", "null", DropKind::kNotText, "not text"},
      {"a string object", "new String('secret')", DropKind::kNotText, "not text"},
      // Its one element converts to the keyed text: only the type tells it apart.
      {"an array holding the keyed text", "['" + kEntry + "\"cmd\":\"secret\"}']", DropKind::kNotText, "not text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = this->read(evaluate(c.script));
    const auto* dropped = std::get_if<DroppedMessage>(&read);
    ASSERT_NE(dropped, nullptr) << std::get<PostedText>(read).view();
    EXPECT_EQ(dropped->kind, c.kind);
    const std::string& line = dropped->line;
    EXPECT_NE(line.find(c.line), std::string::npos) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    EXPECT_TRUE(line.ends_with('\n')) << line;
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    EXPECT_EQ(line.find(kKey.text()), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace tavro::bridge
