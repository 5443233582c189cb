/*
 * Checks that download_update passes the artifact's bytes through unchanged and reports progress
 * to its sink as JSON events. The order is one Started, then one Progress per network read, then
 * Finished. Every test routes a path on the fixture's loopback server, runs a download against it
 * and then inspects the returned bytes or error together with the events the sink collected. The
 * failure cases are a status outside 2xx, a connection cut mid-body, a refused URL scheme and
 * exceptions thrown by the sink. The header test covers repeated headers and the default Accept
 * header, and the exception test calls http_get directly.
 */
#include "services/updater/update_download.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <new>
#include <stdexcept>

#include "loopback_server.h"

namespace tavro::services::updater {
namespace {

using testing::Answer;
using testing::LoopbackServer;

// Each test gets a fresh server, build facts that give only a user agent, and an empty event list
// that the sink fills.
struct DownloadFixture : ::testing::Test {
  LoopbackServer server;
  BuildFacts build{.user_agent = "tavro-updater/1.0.3"};
  std::vector<std::string> events;

  // Builds an update whose download URL is the server's URL for path. The flag lets the request
  // use a transport that isn't secure, since the fixture's server is made without a certificate.
  PendingUpdate update_for(const std::string& path) {
    PendingUpdate u{.download_url = *support::Url::parse(server.url(path))};
    u.request.allow_insecure_transport = true;
    return u;
  }
  // The sink appends each event's text as it comes, so after the call returns the vector holds
  // every event in the order it was sent.
  Result<ArtifactBytes> run(const PendingUpdate& u) {
    return download_update(u, build, [&](std::string e) { events.push_back(std::move(e)); });
  }
  // Parses every event and keeps only the chunkLength of Progress events, in order; Started and
  // Finished are skipped.
  std::vector<size_t> progress_lengths() const {
    std::vector<size_t> lengths;
    for (const auto& e : events)
      if (auto event = Json::parse(e); event["event"] == "Progress") lengths.push_back(event["data"]["chunkLength"]);
    return lengths;
  }
};

TEST_F(DownloadFixture, ProgressIsStartedThenOneProgressPerChunkThenFinished) {
  // Large enough that the buffer's pages are faulted in ahead of the bytes, which must not
  // touch what has arrived.
  std::string body(10 * 1024 * 1024 + 3, '\0');
  // Bytes run from 1 to 251 and are never zero, so a region left zeroed or a chunk placed at the
  // wrong offset shows up in the comparison; for example i = 36 gives 252 % 251 + 1 = 2.
  for (size_t i = 0; i < body.size(); ++i) body[i] = char(i * 7 % 251 + 1);
  // Runs once with a Content-Length header and once without; Started then carries 10485763 (10 MiB
  // + 3) or null.
  for (bool known : {true, false}) {
    events.clear();
    server.route("/a", Answer{.body = body, .content_length = known});
    auto bytes = run(update_for("/a"));
    ASSERT_TRUE(bytes) << bytes.error();
    // Compares whole strings so that a failure prints a short message rather than 10 MiB of bytes.
    EXPECT_TRUE(std::string(bytes->begin(), bytes->end()) == body) << "the artifact arrived changed";
    // At least Started, one Progress and Finished.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), known ? R"({"event":"Started","data":{"contentLength":10485763}})"
                                    : R"({"event":"Started","data":{"contentLength":null}})");
    EXPECT_EQ(events.back(), R"({"event":"Finished"})");
    size_t total = 0;
    // Every event between the first and the last must be exactly a Progress event. Their lengths
    // must add up to the body size, so no byte is reported twice or left out.
    for (size_t i = 1; i + 1 < events.size(); ++i) {
      size_t length = Json::parse(events[i])["data"]["chunkLength"].get<size_t>();
      ASSERT_EQ(events[i], R"({"event":"Progress","data":{"chunkLength":)" + std::to_string(length) + "}}");
      total += length;
    }
    EXPECT_EQ(total, body.size());
  }
}

// The library hands a read over in pieces of at most 16 KiB: a chunk is the whole read, and
// no more than it.
TEST_F(DownloadFixture, AChunkIsWhatOneReadFromTheNetworkBrought) {
  // Ten pieces of 100 KiB after a first one that lets the connection's window grow. Each
  // piece is written while the client is held in the Progress that ended the piece before,
  // and lets go once its system has every byte of it: each piece is then one read.
  constexpr size_t kWarmUp = 512 * 1024, kPiece = 100 * 1024, kPieces = 10;
  // 512 KiB + 10 × 100 KiB = 1548288 bytes, written as piece 0 (the warm-up) followed by pieces 1
  // to 10.
  Answer answer{.body = std::string(kWarmUp + kPieces * kPiece, 'c')};
  answer.pieces.push_back(kWarmUp);
  answer.pieces.insert(answer.pieces.end(), kPieces, kPiece);
  // For example, piece_end(0) = 524288 and piece_end(3) = 524288 + 307200 = 831488.
  auto piece_end = [&](size_t i) { return kWarmUp + i * kPiece; };  // offset past piece i + 1
  std::mutex mutex;
  std::condition_variable changed;
  // reported is the sum of the Progress lengths the sink has seen; delivered is how far the server
  // has written. Both are guarded by mutex.
  size_t reported = 0, delivered = 0;  // bytes
  // The server starts piece i only once the client has reported every byte up to the end of the
  // piece before it. Piece 0 goes at once.
  answer.before_piece = [&](size_t i) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return i == 0 || reported >= piece_end(i - 1); });
  };
  // Records that the bytes through the end of piece i are written and wakes a client held in the
  // sink.
  answer.after_piece = [&](size_t i) {
    std::lock_guard lock(mutex);
    delivered = piece_end(i);
    changed.notify_all();
  };
  server.route("/pieces", answer);
  // When the reported total lands exactly on a piece boundary, the sink holds the client until the
  // whole next piece is written, so the next read finds that piece complete. At the end of the
  // body (piece_end(10)) the loop finds no match below kPieces and does not wait.
  auto bytes = download_update(update_for("/pieces"), build, [&](std::string e) {
    auto event = Json::parse(e);
    events.push_back(std::move(e));
    if (event["event"] != "Progress") return;
    std::unique_lock lock(mutex);
    reported += event["data"]["chunkLength"].get<size_t>();
    changed.notify_all();
    for (size_t i = 0; i < kPieces; ++i)
      if (reported == piece_end(i)) changed.wait(lock, [&] { return delivered >= piece_end(i + 1); });
  });
  ASSERT_TRUE(bytes) << bytes.error();
  auto lengths = progress_lengths();
  // The warm-up arrives in one or more Progress events ahead of the ten pieces.
  ASSERT_GT(lengths.size(), kPieces);
  // How the warm-up was split is not fixed, so only its sum is checked; each of the last ten must
  // be exactly 102400.
  std::vector<size_t> warm_up(lengths.begin(), lengths.end() - kPieces), pieces(lengths.end() - kPieces, lengths.end());
  EXPECT_EQ(std::accumulate(warm_up.begin(), warm_up.end(), size_t(0)), kWarmUp);
  EXPECT_EQ(pieces, std::vector<size_t>(kPieces, kPiece));

  // All at once, the client reading behind the server: one read at a time still.
  events.clear();
  // 64 MiB with no pieces or hooks, so the client may fall behind and find more than one piece
  // waiting. Each Progress must still be at most kReadBufferBytes.
  server.route("/bulk", Answer{.body = std::string(64 << 20, 'b')});
  ASSERT_TRUE(run(update_for("/bulk")));
  lengths = progress_lengths();
  EXPECT_EQ(std::accumulate(lengths.begin(), lengths.end(), size_t(0)), size_t(64) << 20);
  EXPECT_LE(*std::max_element(lengths.begin(), lengths.end()), size_t(kReadBufferBytes));
}

// An empty body gives neither Started nor Progress, only Finished.
TEST_F(DownloadFixture, EmptyBodyGivesFinishedAlone) {
  server.route("/empty", Answer{.body = ""});
  auto bytes = run(update_for("/empty"));
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_TRUE(bytes->empty());
  EXPECT_EQ(events, std::vector<std::string>{R"({"event":"Finished"})"});
}

// Any status outside 2xx fails, 304 included, with the reason phrase in backticks. 599 has no
// standard phrase. No event is sent before the failure.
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

// The server stops after 5 MiB of a 96 MiB body. The error must begin with the body-read prefix
// (rfind at 0), Started must have been sent, and Finished must not be last.
TEST_F(DownloadFixture, ConnectionDroppedMidBodyFailsWithoutFinished) {
  server.route("/cut", Answer{.body = std::string(96 << 20, 'b'), .drop_after = 5 << 20});
  auto bytes = run(update_for("/cut"));
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().rfind("error reading response body: ", 0), 0u) << bytes.error();
  ASSERT_FALSE(events.empty());
  EXPECT_NE(events.back(), R"({"event":"Finished"})");
  EXPECT_EQ(Json::parse(events.front())["event"], "Started");
}

// Two values under one name are both sent, in order, and Accept: application/octet-stream is added
// when the caller gives none.
TEST_F(DownloadFixture, AcceptDefaultAndRepeatedHeadersAreSent) {
  server.route("/h", Answer{.body = "x"});
  PendingUpdate u = update_for("/h");
  u.request.headers = *append_headers({{"X-Key", "1"}, {"X-Key", "2"}});
  ASSERT_TRUE(run(u));
  auto head = server.requests().at(0);
  EXPECT_NE(head.find("\r\nX-Key: 1\r\nX-Key: 2\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nAccept: application/octet-stream\r\n"), std::string::npos) << head;

  // An Accept header given in lower case takes the place of the default: the second request head
  // has no octet-stream.
  u.request.headers = *append_headers({{"accept", "*/*"}});
  ASSERT_TRUE(run(u));
  head = server.requests().at(1);
  EXPECT_EQ(head.find("octet-stream"), std::string::npos) << head;
}

// A file URL fails before any event is sent.
TEST_F(DownloadFixture, ArtifactUrlOfAnotherSchemeIsRefused) {
  PendingUpdate u = update_for("/a");
  u.download_url = *support::Url::parse("file:///etc/passwd");
  auto bytes = run(u);
  ASSERT_FALSE(bytes);
  EXPECT_NE(bytes.error().find("URL scheme is not allowed"), std::string::npos) << bytes.error();
  EXPECT_TRUE(events.empty());
}

// A sink that throws must not unwind through the HTTP library's C frames: running out of
// memory is the client's own failure, anything else reaches the caller as it was thrown.
TEST_F(DownloadFixture, ExceptionsFromTheSinkNeverCrossTheLibrary) {
  server.route("/a", Answer{.body = std::string(300000, 'a')});
  const std::string url = server.url("/a");
  HttpOptions options{.user_agent = "t", .allow_insecure_transport = true};
  // Wraps a thrower in a sink whose on_chunk calls it on the first chunk.
  auto throwing = [](auto thrower) {
    return HttpSink{.on_head = [](const HttpHead&) { return true; },
                    .on_chunk = [thrower](std::span<const uint8_t>, std::string&) -> bool { thrower(); return true; }};
  };
  // bad_alloc from the sink comes back as a failure at the Body stage, with the message naming the
  // URL.
  auto failure = http_get(*support::Url::parse(url), {}, options, throwing([] { throw std::bad_alloc(); }));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->stage, HttpFailure::Stage::Body);
  EXPECT_EQ(failure->message, "error reading response body: error sending request for url (" + url + "): Out of memory");

  // Any other exception reaches the caller of http_get unchanged.
  EXPECT_THROW(http_get(*support::Url::parse(url), {}, options, throwing([] { throw std::runtime_error("sink"); })),
               std::runtime_error);
  // A bad_alloc thrown from on_read_end is turned into the same Body failure as one thrown from
  // on_chunk.
  HttpSink on_read_end{.on_head = [](const HttpHead&) { return true; },
                       .on_chunk = [](std::span<const uint8_t>, std::string&) { return true; },
                       .on_read_end = [] { throw std::bad_alloc(); }};
  failure = http_get(*support::Url::parse(url), {}, options, on_read_end);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->message, "error reading response body: error sending request for url (" + url + "): Out of memory");
}

}  // namespace
}  // namespace tavro::services::updater
