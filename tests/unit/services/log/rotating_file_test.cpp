/*
 * Tests RotatingLogFile, which appends whole records to one log file and starts the file over when
 * a record would take it past its size limit. Open starts over a file already at or over the
 * limit. Append does the same before a record that would pass the limit, yet a record larger than
 * the limit on its own is still written whole. Faults from a FaultyFileSystem handed to open leave
 * the text pending, so a later append writes all of it once and in order. A threaded test checks
 * that lines are never torn.
 */
#include "services/log/rotating_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "fixtures.h"

namespace tavro::services::log {
namespace {

using testing::FaultyFileSystem;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// Returns exactly `length` bytes counting the line feed, so length must be at least 1; line_of(3)
// is "xx\n".
std::string line_of(std::size_t length, char fill = 'x') {
  return std::string(length - 1, fill) + "\n";
}

// What a start finds, what one record then does to the file.
struct SizeCase {
  const char* name;
  std::size_t existing;    // bytes in app.log before the start; npos: no file
  std::size_t record;      // length of the record's line, line feed included
  // What current_size and the file on disk both report straight after open.
  std::uint64_t size_after_open;
  std::uint64_t size_after_write;
  // Whether the first byte is still the 'o' prefill rather than part of the new record.
  bool old_content_kept;
};

TEST(RotatingLogFile, RotationBoundaries) {
  constexpr auto npos = std::string::npos;
  // For example, kSizeLimit - 10 plus 20 would pass the limit by 10, so the file starts over and
  // holds only the 20-byte record; kSizeLimit - 20 plus 20 lands exactly on the limit and keeps
  // the old bytes.
  const SizeCase cases[] = {
      {"no file yet", npos, 20, 0, 20, false},
      {"one byte under the limit is kept", kSizeLimit - 1, 1, kSizeLimit - 1, kSizeLimit, true},
      {"exactly the limit at start is rotated", kSizeLimit, 20, 0, 20, false},
      {"over the limit at start is rotated", kSizeLimit + 7, 20, 0, 20, false},
      {"a record that would pass the limit rotates first", kSizeLimit - 10, 20, kSizeLimit - 10, 20, false},
      {"a record that ends exactly at the limit does not", kSizeLimit - 20, 20, kSizeLimit - 20, kSizeLimit, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.file("app.log");
    // Prefilled with 'o' so kept content can be told apart from the record's 'x' bytes.
    if (c.existing != npos) write_file(path, c.existing, 'o');
    auto file = RotatingLogFile::open(path);
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ((*file)->current_size(), c.size_after_open);
    EXPECT_EQ(std::filesystem::file_size(path), c.size_after_open);

    const std::string line = line_of(c.record);
    ASSERT_TRUE((*file)->append(line));
    EXPECT_EQ((*file)->current_size(), c.size_after_write);
    const std::string content = read_file(path);
    EXPECT_EQ(content.size(), c.size_after_write);
    EXPECT_TRUE(content.ends_with(line));
    if (c.old_content_kept) {
      EXPECT_EQ(content.front(), 'o');
    } else {
      EXPECT_EQ(content, line);
    }
  }
}

// With a limit of 100, a 250-byte record is neither refused nor split; the next append finds 250
// already past the limit, starts over and leaves 5 bytes.
TEST(RotatingLogFile, OversizedRecordIsWrittenWholeThenTheNextRotates) {
  ScratchDir dir;
  const std::string path = dir.file("app.log");
  auto file = RotatingLogFile::open(path, 100);
  ASSERT_TRUE(file);
  const std::string big = line_of(250, 'b');
  ASSERT_TRUE((*file)->append(big));
  EXPECT_EQ(read_file(path), big);
  ASSERT_TRUE((*file)->append("next\n"));
  EXPECT_EQ(read_file(path), "next\n");
  EXPECT_EQ((*file)->current_size(), 5u);
}

// "one\ntwo\n" is 8 bytes and "three\n" is 6, so 14. Reopening takes 14 from the file on disk, 16
// more reach exactly 30, and "z\n" would make 32, so the file starts over.
TEST(RotatingLogFile, SizeCountsEveryByteAcrossReopening) {
  ScratchDir dir;
  const std::string path = dir.file("app.log");
  {
    auto file = RotatingLogFile::open(path, 30);
    ASSERT_TRUE(file);
    ASSERT_TRUE((*file)->append("one\ntwo\n"));  // a message with a line feed
    ASSERT_TRUE((*file)->append("three\n"));
    EXPECT_EQ((*file)->current_size(), 14u);
  }
  // A later run appends to what is there and counts it.
  auto file = RotatingLogFile::open(path, 30);
  ASSERT_TRUE(file);
  EXPECT_EQ((*file)->current_size(), 14u);
  ASSERT_TRUE((*file)->append(line_of(16)));  // 14 + 16 = 30: still fits
  EXPECT_EQ(read_file(path).size(), 30u);
  ASSERT_TRUE((*file)->append("z\n"));
  EXPECT_EQ(read_file(path), "z\n");
}

// A plain file named logs stands where the directory should be, so open must fail, with an error
// that names the path.
TEST(RotatingLogFile, OpenFailsWhenTheDirectoryIsAPlainFile) {
  ScratchDir dir;
  write_file(dir.file("logs"), 3);
  auto file = RotatingLogFile::open(dir.file("logs") + "/app.log");
  ASSERT_FALSE(file);
  EXPECT_NE(file.error().find("logs/app.log"), std::string::npos) << file.error();
}

// 200 bytes against a limit of 100 forces a rotation during open; the refused remove makes open
// return that error instead of a file.
TEST(RotatingLogFile, RotationFailureAtOpenFailsTheOpen) {
  ScratchDir dir;
  const std::string path = dir.file("app.log");
  write_file(path, 200);
  auto fs = std::make_unique<FaultyFileSystem>();
  fs->fail_remove = 1;
  auto file = RotatingLogFile::open(path, 100, std::move(fs));
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), "remove refused");
}

// A failed flush keeps the text; a later record writes everything, in order, exactly once.
struct PendingCase {
  const char* name;
  // Arms a fault after open, so that open itself succeeds.
  std::function<void(FaultyFileSystem&)> break_it;
  // How many appends fail before the one expected to succeed.
  int failing_calls;
  std::size_t prefill;  // bytes already in the file; 95 of 100 forces a rotation
};

TEST(RotatingLogFile, PendingTextSurvivesFailures) {
  const PendingCase cases[] = {
      {"write fails", [](FaultyFileSystem& fs) { fs.fail_write = 1; }, 1, 0},
      {"write fails on two records", [](FaultyFileSystem& fs) { fs.fail_write = 2; }, 2, 0},
      {"reopening fails", [](FaultyFileSystem& fs) { fs.fail_open = 1; }, 1, 95},
      {"rotation cannot delete", [](FaultyFileSystem& fs) { fs.fail_remove = 1; }, 1, 95},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.file("app.log");
    write_file(path, c.prefill, 'o');
    auto owned = std::make_unique<FaultyFileSystem>();
    // Keeps a raw pointer so the test can arm faults after ownership has moved into the file.
    FaultyFileSystem* fs = owned.get();
    auto file = RotatingLogFile::open(path, 100, std::move(owned));
    ASSERT_TRUE(file);
    c.break_it(*fs);

    std::string expected;
    // Only the last append succeeds. Each failure adds its whole record to pending_size: with two
    // failing writes, pending is 9 after record 0 and 18 after record 1, and record 2 then writes
    // all 27 bytes.
    for (int i = 0; i <= c.failing_calls; ++i) {
      const std::string line = "record " + std::to_string(i) + "\n";
      expected += line;
      const bool ok = static_cast<bool>((*file)->append(line));
      EXPECT_EQ(ok, i == c.failing_calls) << "call " << i;
      EXPECT_EQ((*file)->pending_size(), ok ? 0u : expected.size());
    }
    const std::string content = read_file(path);
    // Where a rotation was due, the old content is gone.
    EXPECT_EQ(content, expected);
    EXPECT_EQ((*file)->current_size(), content.size());
  }
}

TEST(RotatingLogFile, ShortWriteIsNeverWrittenTwice) {
  ScratchDir dir;
  const std::string path = dir.file("app.log");
  auto owned = std::make_unique<FaultyFileSystem>();
  FaultyFileSystem* fs = owned.get();
  auto file = RotatingLogFile::open(path, kSizeLimit, std::move(owned));
  ASSERT_TRUE(file);
  // Only three bytes of the first write reach the file, yet append succeeds, so the file must
  // write the remaining four itself.
  fs->short_write = 3;
  ASSERT_TRUE((*file)->append("abcdef\n"));
  EXPECT_EQ(read_file(path), "abcdef\n");

  // Two bytes reach the file, then the write of the rest fails.
  fs->short_write = 2;
  // Arms fail_write once, on the first write, so the follow-up write of the remainder fails;
  // `armed` turns false, letting later writes pass.
  fs->on_write = [fs, armed = true](std::string_view) mutable {
    if (std::exchange(armed, false)) fs->fail_write = 1;
  };
  EXPECT_FALSE((*file)->append("ghij\n"));
  // 3 is "ij\n", the five bytes less the two already written, so "gh" is never written a second
  // time.
  EXPECT_EQ((*file)->pending_size(), 3u);
  ASSERT_TRUE((*file)->append("k\n"));
  EXPECT_EQ(read_file(path), "abcdef\nghij\nk\n");
  // 7 + 5 + 2 = 14.
  EXPECT_EQ((*file)->current_size(), 14u);
}

TEST(RotatingLogFile, LinesFromManyThreadsNeverInterleave) {
  ScratchDir dir;
  const std::string path = dir.file("app.log");
  // 8 threads × 2000 lines × 41 bytes is 656000 bytes, many times the 64 KiB limit, so rotations
  // happen while threads are appending.
  auto file = RotatingLogFile::open(path, 64 * 1024);  // small enough to rotate often
  ASSERT_TRUE(file);
  constexpr int kThreads = 8, kLines = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string line = std::string(40, static_cast<char>('a' + t)) + "\n";
      for (int i = 0; i < kLines; ++i) ASSERT_TRUE((*file)->append(line));
    });
  }
  for (auto& th : threads) th.join();
  const std::string content = read_file(path);
  ASSERT_FALSE(content.empty());
  // Every line is 41 bytes, so a remainder would mean a partial line.
  EXPECT_EQ(content.size() % 41, 0u);
  EXPECT_EQ((*file)->current_size(), content.size());
  for (std::size_t at = 0; at < content.size(); at += 41) {
    const std::string_view line(content.data() + at, 41);
    // Each 41-byte slice must be 40 copies of one letter, then a line feed; a mixed slice means
    // two appends interleaved or a rotation cut a line.
    ASSERT_EQ(line.find_first_not_of(line[0]), 40u) << "torn line at byte " << at;
    ASSERT_EQ(line[40], '\n');
  }
}

}  // namespace
}  // namespace tavro::services::log
