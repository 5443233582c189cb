// A call's body knows what it weighs, and the test build notes where a heavy one is freed
// or copied: the notes are what the end-to-end tests judge the window by.
#include "runtime/call_body.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/main_thread.h"
#include "runtime/worker_pool.h"
#include "support/heavy_work.h"

namespace tavro::runtime {
namespace {

using support::HeavyWork;
using support::kHeavyBytes;

// The rows pin how weight is reckoned: a JSON body weighs the text length it was given, and 0 when
// none is stated, while a byte body weighs its byte count. heavy() turns true exactly at
// kHeavyBytes, so a body of kHeavyBytes - 1 bytes stays light.
TEST(CallBody, WeighsItsTextOrItsBytes) {
  struct Case {
    const char* name;
    Body body;
    size_t weight;
    bool heavy;
  };
  const std::vector<Case> cases = {
      {"no body", Body(), 0, false},
      {"JSON of no stated text", Body(Json::object()), 0, false},
      {"JSON of short text", Body(Json::array({1, 2}), 5), 5, false},
      {"JSON of long text", Body(Json::array({1, 2}), kHeavyBytes), kHeavyBytes, true},
      {"bytes just short", Body(Bytes(kHeavyBytes - 1)), kHeavyBytes - 1, false},
      {"bytes enough", Body(Bytes(kHeavyBytes)), kHeavyBytes, true},
  };
  for (const auto& c : cases) {
    // Tags any failing expectation with the row's name, since the loop alone would not show which
    // row failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.body.weight(), c.weight);
    EXPECT_EQ(c.body.heavy(), c.heavy);
  }
}

#if TAVRO_THREAD_CHECKS

// Running totals from the test build: heavy frees on the main thread, heavy frees off it, and
// heavy copies on it.
struct Notes {
  uint64_t free_on, free_off, copy_on;
};
// The counts only ever grow, so each case reads them before and after and compares the
// differences.
Notes notes() {
  return {support::heavy_work_on_main_thread(HeavyWork::kFree), support::heavy_work_off_main_thread(HeavyWork::kFree),
          support::heavy_work_on_main_thread(HeavyWork::kCopy)};
}

// Each way a body can end or be copied on the main thread, and what the notes then show.
TEST(CallBody, NotesWhereAHeavyBodyIsFreedOrCopied) {
  // Marks this thread as the main one, so the bodies dropped inside the cases below are noted as
  // freed on the main thread.
  init_main_thread();
  struct Case {
    const char* name;
    std::function<void()> run;
    Notes added;
  };
  const std::vector<Case> cases = {
      {"heavy JSON dropped here", [] { Body b(Json::array({1}), kHeavyBytes); }, {1, 0, 0}},
      {"heavy bytes dropped here", [] { Body b{Bytes(kHeavyBytes)}; }, {1, 0, 0}},
      {"light body dropped here", [] { Body b(Json::array({1}), kHeavyBytes - 1); }, {0, 0, 0}},
      {"moved away, then dropped", [] {
         Body b{Bytes(kHeavyBytes)};
         // The move leaves b empty, so the two destructors note a single free between them.
         Body taken = std::move(b);
         (void)taken;
       }, {1, 0, 0}},
      {"overwritten here", [] {
         Body b(Json::array({1}), kHeavyBytes);
         // Assigning a light body frees the heavy one it replaces, and that counts as a
         // main-thread free.
         b = Body(Json(1));
       }, {1, 0, 0}},
      {"copied here", [] {
         Body b(Json::array({1}), kHeavyBytes);
         // The copy is noted on the main thread. Both bodies are then released to the worker,
         // which gives two off-main frees and no main-thread free.
         Body copy = b;
         runtime::WorkerPool workers(1);
         release_off_main(workers, std::move(b));
         release_off_main(workers, std::move(copy));
       }, {0, 2, 1}},
      {"released to a worker", [] {
         runtime::WorkerPool workers(1);  // its end waits for the release
         Body b{Bytes(kHeavyBytes)};
         release_off_main(workers, std::move(b));
         // The moved-from body weighs nothing, so its later destruction here notes no free.
         EXPECT_EQ(b.weight(), 0u);
       }, {0, 1, 0}},
      {"released, light", [] {
         runtime::WorkerPool workers(1);
         // A 16-byte body is light, so even its release to a worker notes nothing.
         release_off_main(workers, Body(Bytes(16)));
       }, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Notes before = notes();
    c.run();
    Notes after = notes();
    EXPECT_EQ(after.free_on - before.free_on, c.added.free_on);
    EXPECT_EQ(after.free_off - before.free_off, c.added.free_off);
    EXPECT_EQ(after.copy_on - before.copy_on, c.added.copy_on);
  }
}

#endif

}  // namespace
}  // namespace tavro::runtime
