#include "services/updater/update_download.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "loopback_server.h"

namespace tavro::services::updater {
namespace {

using testing::Answer;
using testing::LoopbackServer;

struct DownloadFixture : ::testing::Test {
  LoopbackServer server;
  BuildFacts build{.user_agent = "tavro-updater/1.0.3"};
  std::vector<std::string> events;

  PendingUpdate update_for(const std::string& path) {
    PendingUpdate u{.download_url = *support::Url::parse(server.url(path))};
    u.request.allow_insecure_transport = true;
    return u;
  }
  Result<ArtifactBytes> run(const PendingUpdate& u) {
    return download_update(u, build, [&](std::string e) { events.push_back(std::move(e)); });
  }
};

TEST_F(DownloadFixture, ProgressIsStartedThenOneProgressPerChunkThenFinished) {
  // Large enough that the buffer's pages are faulted in ahead of the bytes, which must not
  // touch what has arrived.
  std::string body(10 * 1024 * 1024 + 3, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = char(i * 7 % 251 + 1);
  for (bool known : {true, false}) {
    events.clear();
    server.route("/a", Answer{.body = body, .content_length = known});
    auto bytes = run(update_for("/a"));
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_TRUE(std::string(bytes->begin(), bytes->end()) == body) << "the artifact arrived changed";
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), known ? R"({"event":"Started","data":{"contentLength":10485763}})"
                                    : R"({"event":"Started","data":{"contentLength":null}})");
    EXPECT_EQ(events.back(), R"({"event":"Finished"})");
    size_t total = 0;
    for (size_t i = 1; i + 1 < events.size(); ++i) {
      size_t length = Json::parse(events[i])["data"]["chunkLength"].get<size_t>();
      ASSERT_EQ(events[i], R"({"event":"Progress","data":{"chunkLength":)" + std::to_string(length) + "}}");
      total += length;
    }
    EXPECT_EQ(total, body.size());
  }
}

// The library hands a read over in pieces of at most 16 KiB; a chunk is the whole read.
TEST_F(DownloadFixture, AChunkIsWhatOneReadFromTheNetworkBrought) {
  server.route("/burst", Answer{.body = std::string(200000, 'c'), .delay_body = std::chrono::milliseconds(50)});
  ASSERT_TRUE(run(update_for("/burst")));
  size_t largest = 0, total = 0;
  for (const auto& e : events) {
    auto event = Json::parse(e);
    if (event["event"] != "Progress") continue;
    size_t length = event["data"]["chunkLength"].get<size_t>();
    largest = std::max(largest, length);
    total += length;
  }
  EXPECT_EQ(total, 200000u);
  EXPECT_GT(largest, size_t(CURL_MAX_WRITE_SIZE)) << "the library's pieces were reported as chunks";
}

TEST_F(DownloadFixture, EmptyBodyGivesFinishedAlone) {
  server.route("/empty", Answer{.body = ""});
  auto bytes = run(update_for("/empty"));
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_TRUE(bytes->empty());
  EXPECT_EQ(events, std::vector<std::string>{R"({"event":"Finished"})"});
}

TEST_F(DownloadFixture, StatusOutside2xxFailsInBackticksBeforeAnyEvent) {
  struct Case {
    int status;
    const char* text;
  };
  const Case cases[] = {
      {404, "`Download request failed with status: 404 Not Found`"},
      {500, "`Download request failed with status: 500 Internal Server Error`"},
      {599, "`Download request failed with status: 599 <unknown status code>`"},
      {304, "`Download request failed with status: 304 Not Modified`"},
  };
  for (const auto& c : cases) {
    events.clear();
    server.route("/s", Answer{.status = c.status, .body = "nope"});
    auto bytes = run(update_for("/s"));
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error(), c.text);
    EXPECT_TRUE(events.empty());
  }
}

TEST_F(DownloadFixture, ConnectionDroppedMidBodyFailsWithoutFinished) {
  server.route("/cut", Answer{.body = std::string(96 << 20, 'b'), .drop_after = 5 << 20});
  auto bytes = run(update_for("/cut"));
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().rfind("error reading response body: ", 0), 0u) << bytes.error();
  ASSERT_FALSE(events.empty());
  EXPECT_NE(events.back(), R"({"event":"Finished"})");
  EXPECT_EQ(Json::parse(events.front())["event"], "Started");
}

TEST_F(DownloadFixture, AcceptDefaultAndRepeatedHeadersAreSent) {
  server.route("/h", Answer{.body = "x"});
  PendingUpdate u = update_for("/h");
  u.request.headers = *append_headers({{"X-Key", "1"}, {"X-Key", "2"}});
  ASSERT_TRUE(run(u));
  auto head = server.requests().at(0);
  EXPECT_NE(head.find("\r\nX-Key: 1\r\nX-Key: 2\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nAccept: application/octet-stream\r\n"), std::string::npos) << head;

  u.request.headers = *append_headers({{"accept", "*/*"}});
  ASSERT_TRUE(run(u));
  head = server.requests().at(1);
  EXPECT_EQ(head.find("octet-stream"), std::string::npos) << head;
}

TEST_F(DownloadFixture, ArtifactUrlOfAnotherSchemeIsRefused) {
  PendingUpdate u = update_for("/a");
  u.download_url = *support::Url::parse("file:///etc/passwd");
  auto bytes = run(u);
  ASSERT_FALSE(bytes);
  EXPECT_NE(bytes.error().find("URL scheme is not allowed"), std::string::npos) << bytes.error();
  EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace tavro::services::updater
