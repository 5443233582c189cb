#include "bridge/json_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "bridge/command_request.h"
#include "bridge/fallback_message.h"
#include "bridge/fast_json.h"
#include "bridge/json_build.h"

namespace tavro::bridge {
namespace {

// Short text is built by the library's parse events, long text by the faster parser, and long
// text the faster parser leaves alone (a byte-order mark) by the library's events again.
struct Road {
  const char* name;
  std::string (*dress)(const std::string&);
};

const std::vector<Road> kRoads = {
    {"short", [](const std::string& text) { return text; }},
    {"long", [](const std::string& text) { return text + std::string(kFastParseFrom, ' '); }},
    {"long, library", [](const std::string& text) { return "\xEF\xBB\xBF" + text + std::string(kFastParseFrom, ' '); }},
};

std::string numbered_fields(int from, int to, const std::string& value_prefix = "") {
  std::string text;
  for (int i = from; i < to; ++i)
    text += (text.empty() ? "\"k" : ",\"k") + std::to_string(i) + "\":" +
            (value_prefix.empty() ? std::to_string(i) : "\"" + value_prefix + std::to_string(i) + "\"");
  return text;
}

// Fields keep the order they came in; a repeated name keeps the place of its first field and
// the value of its last, as the library's own parse leaves them.
TEST(JsonText, KeepsFieldOrderAndTheLastOfRepeatedNames) {
  struct Case {
    std::string text, expected;
  };
  const std::vector<Case> cases = {
      {R"({"b":1,"a":2,"c":3})", R"({"b":1,"a":2,"c":3})"},
      {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
      {R"({"a":1,"a":2,"a":3,"b":4,"a":5})", R"({"a":5,"b":4})"},
      {R"({"x":{"a":[1,2],"b":0},"y":0,"x":7})", R"({"x":7,"y":0})"},
      {R"({"x":7,"y":0,"x":{"b":1,"b":2,"a":3}})", R"({"x":{"b":2,"a":3},"y":0})"},
      {R"([{"a":1,"a":2},{"a":3}])", R"([{"a":2},{"a":3}])"},
      // The same name written two ways, and names that differ only past a NUL.
      {R"({"a":1,"\u0061":2})", R"({"a":2})"},
      {R"({"a":1,"a\u0000":2,"":3,"":4})", R"({"a":1,"a\u0000":2,"":4})"},
      // Enough fields for the index rather than the scan.
      {"{" + numbered_fields(0, 40) + "," + numbered_fields(10, 12, "again") + "," + numbered_fields(39, 41, "late") + "}",
       [] {
         Json o = Json::object();
         for (int i = 0; i < 41; ++i) o["k" + std::to_string(i)] = i;
         o["k10"] = "again10", o["k11"] = "again11", o["k39"] = "late39", o["k40"] = "late40";
         return o.dump();
       }()},
      // Three and four fields of one name past the scan: the last of them gives the value, not
      // whichever the sort happens to meet last.
      {"{" + numbered_fields(0, 20) + "," + numbered_fields(3, 4, "second") + ",\"k5\":\"b\"," +
           numbered_fields(3, 4, "third") + ",\"k5\":\"c\",\"k5\":\"d\"}",
       [] {
         Json o = Json::object();
         for (int i = 0; i < 20; ++i) o["k" + std::to_string(i)] = i;
         o["k3"] = "third3", o["k5"] = "d";
         return o.dump();
       }()},
  };
  for (const auto& road : kRoads) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(road.name) + ": " + c.text);
      auto parsed = parse_json_text(road.dress(c.text));
      ASSERT_TRUE(parsed.ok()) << parsed.error();
      EXPECT_EQ(parsed->dump(), c.expected);
      EXPECT_EQ(parsed->dump(), Json::parse(c.text).dump());
    }
  }
}

// The library's description of the fault in `text`, tag and all; empty when it takes the text.
std::string library_refusal(const std::string& text) {
  try {
    Json taken = Json::parse(text);
  } catch (const Json::exception& e) {
    return e.what();
  }
  return "";
}

// What a page sends reaches dispatch with its fields as they came, over either carrier, in a
// short body or a long one; in a posted message the message's own fields settle the same way.
TEST(JsonText, BothCarriersKeepFieldOrderAndTheLastOfRepeatedNames) {
  const std::string payload = R"({"z":1,"a":{"y":2,"x":3,"y":4},"z":[5]})", expected = R"({"z":[5],"a":{"y":4,"x":3}})";
  for (const auto& road : {kRoads[0], kRoads[1]}) {
    SCOPED_TRACE(road.name);
    SchemeRequest request;
    request.url = "ipc://localhost/plugin%3Aapp%7Cversion";
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"Content-Type", "application/json"},
             {"Bridge-Invoke-Key", "k"},
             {"Origin", "http://localhost:3000"},
             {"Bridge-Callback", "1"},
             {"Bridge-Error", "2"}})
      request.headers.append(name, value);
    const std::string body = road.dress(payload);
    request.body.assign(body.begin(), body.end());
    auto scheme = parse_command_request(std::move(request));
    ASSERT_TRUE(scheme.ok()) << scheme.error();
    EXPECT_EQ(std::get<Json>(scheme->body).dump(), expected);

    auto message = parse_fallback_message(road.dress(R"({"cmd":"first","callback":1,"error":2,"payload":)" + payload +
                                                     R"(,"__BRIDGE_INVOKE_KEY__":"k","cmd":"last"})"));
    ASSERT_TRUE(message.ok()) << message.error();
    EXPECT_EQ(message->payload.dump(), expected);
    EXPECT_EQ(message->cmd, "last");
  }
}

// A fault gets the library's description whichever road the text took.
TEST(JsonText, RefusesWithTheLibrarysDescriptions) {
  const std::vector<std::string> faulty = {
      "", "[1,]", R"({"a" 1})", R"({"a":1,})", "[1] [2]", "tru", "[1,2", R"({"a":1,"a")", R"("\ud800")", "{1:2}", "01"};
  for (const auto& road : kRoads) {
    for (const auto& text : faulty) {
      const std::string dressed = road.dress(text);
      SCOPED_TRACE(std::string(road.name) + ": " + text);
      const std::string library = library_refusal(dressed);
      ASSERT_FALSE(library.empty()) << "the library took it";
      auto parsed = parse_json_text(dressed);
      ASSERT_FALSE(parsed.ok()) << parsed->dump();
      EXPECT_FALSE(parsed.error().empty());
      EXPECT_TRUE(library.ends_with("] " + parsed.error())) << library << " / " << parsed.error();
    }
  }
}

// An object of 50,000 fields, half of them repeating an earlier name: each road compares names
// about n log n times, not the square of the fields (which would be over a billion), and
// settles the repeats as the library does.
TEST(JsonText, ComparesNamesOfALargeObjectInProportionToItsSize) {
  constexpr int kNames = 25000;
  const std::string text = "{" + numbered_fields(0, kNames) + "," + numbered_fields(0, kNames, "last") + "}";
  for (const auto& road : {kRoads[1], kRoads[2]}) {
    SCOPED_TRACE(road.name);
    const std::string dressed = road.dress(text);
    uint64_t before = field_name_comparisons();
    auto parsed = parse_json_text(dressed);
    uint64_t compared = field_name_comparisons() - before;
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    // A sort's worth: n log n, far from the square.
    constexpr uint64_t kFields = 2 * kNames;
    EXPECT_LE(compared, 2 * kFields * std::bit_width(kFields));
    ASSERT_EQ(parsed->size(), size_t(kNames));
    int i = 0;
    for (auto it = parsed->begin(); it != parsed->end(); ++it, ++i) {
      if (it.key() != "k" + std::to_string(i) || it.value() != "last" + std::to_string(i)) {
        ADD_FAILURE() << "field " << i << ": " << it.key() << " " << it.value();
        break;
      }
    }
  }
}

}  // namespace
}  // namespace tavro::bridge
