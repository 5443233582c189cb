/*
 * Tests for the image service's commands, run through the ServiceCall harness, and for the
 * ImageValue forms they share with icons. `new`, `from_bytes` and `from_path` store a PageImage in
 * the calling web view's resource table and answer its id as JSON. `size` answers JSON and `rgba`
 * answers raw bytes, both looked up by that id. The tests also pin every failure text, require
 * decoding answers to arrive in call order on another thread, and show that unknown commands are
 * left unhandled.
 */
#include "services/image/image_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/resource_table.h"
#include "service_call.h"
#include "services/image/image_value.h"
#include "services/image/page_image.h"

namespace tavro::services {
namespace {

using testing::answered_json;
using testing::rejected_with;
using testing::ServiceCall;

// TAVRO_SOURCE_DIR must expand to a string literal, since the path is built by joining literals at
// compile time.
const std::string kFixtures = TAVRO_SOURCE_DIR "/tests/fixtures/image/";

// The id a successful call answered.
runtime::ResourceId rid_of(const ServiceCall::Outcome& o) {
  // A reply that is missing or is not JSON fails the test but still returns 0, so later calls fail
  // on an invalid id instead of crashing.
  EXPECT_TRUE(o.reply && std::holds_alternative<runtime::ReplyJson>(*o.reply));
  if (!o.reply || !std::holds_alternative<runtime::ReplyJson>(*o.reply)) return 0;
  // The reply text is the id alone, as a JSON number.
  return Json::parse(std::get<runtime::ReplyJson>(*o.reply).text).get<runtime::ResourceId>();
}

runtime::Bytes bytes_answer(const ServiceCall::Outcome& o) {
  // A bytes answer must be the call's only reply.
  EXPECT_EQ(o.replies, 1);
  EXPECT_TRUE(o.reply && std::holds_alternative<runtime::ReplyBytes>(*o.reply));
  if (!o.reply || !std::holds_alternative<runtime::ReplyBytes>(*o.reply)) return {};
  return std::get<runtime::ReplyBytes>(*o.reply).bytes;
}

Json rid_body(runtime::ResourceId rid) { return Json{{"rid", rid}}; }

// A named pipe nobody writes to: opening it for reading the ordinary way waits for ever.
struct Fifo {
  std::string dir, path;
  Fifo() {
    char tmpl[] = "/tmp/tavro-image-XXXXXX";
    // mkdtemp replaces the X's in place, which is why the template is a writable array and not a
    // literal.
    dir = mkdtemp(tmpl);
    path = dir + "/pipe.png";
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
  }
  ~Fifo() {
    // The pipe is unlinked first because rmdir only removes an empty directory.
    unlink(path.c_str());
    rmdir(dir.c_str());
  }
};

TEST(ImageService, NewKeepsTheBytesAsGiven) {
  ServiceCall f;
  auto service = make_image_service();
  // 8 bytes for 1x2 is exactly 4 per pixel, but the second call shows the length is not what makes
  // this succeed.
  auto made = f.run(service, "new", R"({"rgba": [1,2,3,4,5,6,7,8], "width": 1, "height": 2})");
  runtime::ResourceId rid = rid_of(made);
  // size answers the width and height as given, not values taken from the bytes.
  EXPECT_TRUE(answered_json(f.run(service, "size", rid_body(rid)), Json{{"width", 1}, {"height", 2}}));
  EXPECT_EQ(bytes_answer(f.run(service, "rgba", rid_body(rid))), (runtime::Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  // The length is not compared with the size.
  auto odd = f.run(service, "new", R"({"rgba": [9], "width": 100, "height": 100})");
  EXPECT_EQ(bytes_answer(f.run(service, "rgba", rid_body(rid_of(odd)))), (runtime::Bytes{9}));
  // The object lives in the calling web view's table.
  EXPECT_TRUE(runtime::webview_resources(f.app, *f.view)->get<PageImage>(rid).ok());
}

TEST(ImageService, DecodesBytesAndFiles) {
  ServiceCall f;
  auto service = make_image_service();
  auto png = read_whole_file(kFixtures + "rgba.png").value();
  auto pixels = read_whole_file(kFixtures + "pixels.rgba").value();
  Json bytes = Json::array();
  // Going through unsigned char keeps each byte in 0..255; a plain char could be negative and turn
  // into a negative JSON number.
  for (unsigned char c : png) bytes.push_back(c);

  // Both decode paths must give the same 3x2 image, whose pixels match the raw dump in
  // pixels.rgba.
  for (auto outcome : {f.run(service, "from_bytes", Json{{"bytes", bytes}}),
                       f.run(service, "from_path", Json{{"path", kFixtures + "rgba.png"}})}) {
    runtime::ResourceId rid = rid_of(outcome);
    EXPECT_TRUE(answered_json(f.run(service, "size", rid_body(rid)), Json{{"width", 3}, {"height", 2}}));
    EXPECT_EQ(bytes_answer(f.run(service, "rgba", rid_body(rid))), runtime::Bytes(pixels.begin(), pixels.end()));
  }
}

TEST(ImageService, FailureTexts) {
  Fifo fifo;
  ServiceCall f;
  auto service = make_image_service();
  runtime::PageResourceTable& table = *runtime::webview_resources(f.app, *f.view);
  struct Other {};
  // An object of another type in the same table: rgba and size report it exactly as they report an
  // id that was never added.
  runtime::ResourceId foreign = table.add(std::make_shared<Other>());
  const struct {
    const char* command;
    Json body;
    std::string error;
  } cases[] = {
      {"from_bytes", Json{{"bytes", {1, 2, 3}}}, "failed to process image: The image format could not be determined"},
      {"from_bytes", Json{{"bytes", {1, 256}}},
       "invalid args `bytes` for command `from_bytes`: expected an unsigned 8-bit integer, found the number 256 at index 1"},
      {"from_path", Json{{"path", "/nonexistent/x.png"}}, "No such file or directory (os error 2)"},
      // Only regular files are read: a pipe would block, a device never end.
      {"from_path", Json{{"path", fifo.path}}, "Invalid argument (os error 22)"},
      {"from_path", Json{{"path", "/dev/zero"}}, "Invalid argument (os error 22)"},
      {"from_path", Json{{"path", kFixtures}}, "Is a directory (os error 21)"},
      {"from_path", Json::object(), "invalid args `path` for command `from_path`: command from_path missing required key path"},
      {"new", Json{{"rgba", {1}}, {"width", 1}}, "invalid args `height` for command `new`: command new missing required key height"},
      {"new", Json{{"rgba", {1}}, {"width", -1}, {"height", 1}},
       "invalid args `width` for command `new`: expected an unsigned 32-bit integer, found the number -1"},
      {"rgba", rid_body(foreign), "The resource id " + std::to_string(foreign) + " is invalid."},
      {"size", rid_body(foreign), "The resource id " + std::to_string(foreign) + " is invalid."},
      {"size", rid_body(foreign + 1), "The resource id " + std::to_string(foreign + 1) + " is invalid."},
  };
  for (const auto& c : cases) EXPECT_TRUE(rejected_with(f.run(service, c.command, c.body), c.error)) << c.command;
  // Only the foreign object is in the table, so no failed command left a partial entry behind.
  EXPECT_EQ(table.size(), 1u);  // no failure added anything
}

TEST(ImageService, TablesArePerWebView) {
  ServiceCall f;
  auto service = make_image_service();
  // A second web view has its own table, so an id from the first view's table is unknown there.
  auto other = std::make_shared<runtime::WebView>("second", "main", nullptr);
  runtime::ResourceId rid = rid_of(f.run(service, "new", R"({"rgba": [1,2,3,4], "width": 1, "height": 1})"));
  EXPECT_TRUE(rejected_with(f.run(service, "size", rid_body(rid), other),
                            "The resource id " + std::to_string(rid) + " is invalid."));
}

TEST(ImageService, LargeArraysRoundTrip) {
  ServiceCall f;
  auto service = make_image_service();
  constexpr uint32_t side = 512;
  Json rgba = Json::array();
  runtime::Bytes expected;
  // 512 x 512 x 4 = 1048576 values; the i % 251 pattern does not repeat on a power-of-two stride,
  // so a shifted or truncated copy would show.
  for (uint32_t i = 0; i < side * side * 4; ++i) {
    rgba.push_back(i % 251);
    expected.push_back(uint8_t(i % 251));
  }
  auto rid = rid_of(f.run(service, "new", Json{{"rgba", std::move(rgba)}, {"width", side}, {"height", side}}));
  EXPECT_EQ(bytes_answer(f.run(service, "rgba", rid_body(rid))), expected);
}

// Decoding runs on workers, yet a page that fires calls without waiting gets the answers
// in the order of its calls.
TEST(ImageService, AnswersOffTheCallingThreadInCallOrder) {
  ServiceCall f;
  auto service = make_image_service();
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<int> order;
  bool on_caller_thread = false;
  const auto caller = std::this_thread::get_id();
  constexpr int kCalls = 60;
  for (int i = 0; i < kCalls; ++i) {
    // Each responder records its call's index under the mutex and notes whether it ran on the
    // test's own thread.
    auto responder = std::make_shared<runtime::CommandResponder>([&, i](runtime::CommandReply) {
      std::lock_guard lock(mutex);
      order.push_back(i);
      if (std::this_thread::get_id() == caller) on_caller_thread = true;
      cv.notify_all();
    });
    // Odd calls decode a file and even ones only store pixels, so a quick `new` could overtake a
    // slower decode if answers were not kept in order.
    Json body = i % 2 ? Json{{"path", kFixtures + "rgba.png"}} : Json{{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}};
    runtime::CommandCall call{f.app, f.view, i % 2 ? "from_path" : "new", body, {}, responder, std::nullopt};
    ASSERT_TRUE(service.on_command(call));
  }
  std::unique_lock lock(mutex);
  // This waits up to 20 seconds for all 60 answers; the predicate guards against spurious wakeups.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return order.size() == kCalls; }));
  for (int i = 0; i < kCalls; ++i) EXPECT_EQ(order[size_t(i)], i);
  // Even the `new` answers, which decode nothing, must not come back on the calling thread.
  EXPECT_FALSE(on_caller_thread);
}

TEST(ImageService, UnknownCommandsAreLeftToTheDispatcher) {
  ServiceCall f;
  auto service = make_image_service();
  auto o = f.run(service, "from_url", R"({"url": "x"})");
  // An unhandled command gets no reply here; answering it is left to the dispatcher.
  EXPECT_FALSE(o.handled);
  EXPECT_EQ(o.replies, 0);
}

TEST(ImageValue, FormsInOrder) {
  const struct {
    const char* json;
    // Forms are tried in variant order: 0 a path string, 1 a byte array, 2 a resource id, 3 an
    // object of pixels and size.
    size_t kind;  // index in the variant
  } cases[] = {
      {R"("/x/icon.png")", 0},
      {R"([137, 80, 78, 71])", 1},
      {R"([])", 1},
      {R"(42)", 2},
      {R"(4294967295)", 2},
      {R"({"rgba": [1,2,3,4], "width": 1, "height": 1, "extra": true})", 3},
  };
  for (const auto& c : cases) {
    // An empty array still counts as bytes, an id may go up to 4294967295, and extra keys in the
    // pixel object are ignored.
    auto value = read_image_value(Json::parse(c.json));
    ASSERT_TRUE(value.ok()) << c.json << ": " << value.error();
    EXPECT_EQ(value->index(), c.kind) << c.json;
  }
  // This rejects null, booleans, negative numbers, fractions, 4294967296 (one past the largest
  // 32-bit id), bytes above 255, mixed arrays, and pixel objects missing or misusing a field. Each
  // gives the same untagged-enum text.
  for (const char* json : {"null", "true", "-1", "1.5", "4294967296", "[1, 256]", "[1, \"a\"]", R"({"rgba": [1]})",
                           R"({"rgba": [1], "width": 1, "height": -1})", R"({"width": 1, "height": 1})"}) {
    auto value = read_image_value(Json::parse(json));
    ASSERT_FALSE(value.ok()) << json;
    EXPECT_EQ(value.error(), "data did not match any variant of untagged enum ImageValue") << json;
  }
}

TEST(ImageValue, LoadsLikeTheCommandsItImitates) {
  Fifo fifo;
  runtime::PageResourceTable table;
  auto held = std::make_shared<PageImage>(PageImage{{9, 9, 9, 9}, 1, 1});
  runtime::ResourceId rid = table.add(held);
  auto pixels = read_whole_file(kFixtures + "pixels.rgba").value();
  auto png = read_whole_file(kFixtures + "rgba.png").value();

  auto from_rid = load_image_value(ImageFromRid{rid}, table);
  ASSERT_TRUE(from_rid.ok());
  // An id form returns the very shared object held in the table.
  EXPECT_EQ(from_rid.value(), held);

  for (ImageValue value : {ImageValue(ImageFromPath{kFixtures + "rgba.png"}),
                           ImageValue(ImageFromBytes{std::vector<uint8_t>(png.begin(), png.end())})}) {
    auto image = load_image_value(std::move(value), table);
    ASSERT_TRUE(image.ok()) << image.error();
    EXPECT_EQ((*image)->rgba, std::vector<uint8_t>(pixels.begin(), pixels.end()));
  }
  // Raw pixels are taken without a length check, here 3 bytes for a 7x8 image.
  auto raw = load_image_value(ImageFromRgba{PageImage{{1, 2, 3}, 7, 8}}, table);
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ((*raw)->rgba, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ((*raw)->width, 7u);

  // Each failure text is the one the matching command reports.
  const std::pair<ImageValue, std::string> failures[] = {
      {ImageFromRid{rid + 1}, "The resource id " + std::to_string(rid + 1) + " is invalid."},
      {ImageFromPath{"/nonexistent.png"}, "No such file or directory (os error 2)"},
      {ImageFromPath{fifo.path}, "Invalid argument (os error 22)"},
      {ImageFromBytes{{0, 1, 2}}, "failed to process image: The image format could not be determined"},
  };
  for (const auto& [value, text] : failures) {
    auto image = load_image_value(value, table);
    ASSERT_FALSE(image.ok()) << text;
    EXPECT_EQ(image.error(), text);
  }
}

}  // namespace
}  // namespace tavro::services
