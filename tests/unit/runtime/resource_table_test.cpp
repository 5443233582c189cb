/*
 * Exercises PageResourceTable, which keeps shared objects under numeric ids and gives each one
 * back only as the kind it was stored as. Also covers ResourceTables, which keeps one table per
 * webview label, one per window label and one for the app. Ids come from an IdSource: scripted
 * sources here force collisions, while the default draws random ids. Gets, closes and takes of an
 * unknown id fail with "The resource id N is invalid." Close and take remove the entry, but
 * callers already holding a looked-up pointer keep the object alive.
 */
#include "runtime/resource_table.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <thread>
#include <vector>

namespace tavro::runtime {
namespace {

// Two unrelated kinds, used to show that a lookup of the wrong kind fails.
struct Picture {
  int pixels = 0;
};
struct Update {
  std::string version;
};

// Hands out a fixed list of ids, so collisions can be forced.
PageResourceTable::IdSource scripted(std::vector<ResourceId> ids) {
  // Held through a shared_ptr, so every copy of the returned function draws from the same list in
  // order.
  auto queue = std::make_shared<std::deque<ResourceId>>(ids.begin(), ids.end());
  return [queue] {
    ResourceId id = queue->front();
    queue->pop_front();
    return id;
  };
}

TEST(PageResourceTable, LookupMatchesTheStoredKindOnly) {
  PageResourceTable table;
  auto picture = std::make_shared<Picture>(Picture{7});
  ResourceId rid = table.add(picture);

  auto same = table.get<Picture>(rid);
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(same.value(), picture);

  // Asking for the wrong kind fails with the same message as an unknown id.
  auto other = table.get<Update>(rid);
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error(), "The resource id " + std::to_string(rid) + " is invalid.");
  // A failed lookup leaves the entry alone.
  EXPECT_TRUE(table.get<Picture>(rid).ok());
}

TEST(PageResourceTable, UnknownIdsFailWithTheirNumber) {
  // Only id 10 is handed out, so 0, 11 and the largest 32-bit value are all unknown.
  PageResourceTable table(scripted({10}));
  table.add(std::make_shared<Picture>());
  struct Case {
    ResourceId rid;
    const char* text;
  };
  for (const Case& c : {Case{0, "The resource id 0 is invalid."}, Case{11, "The resource id 11 is invalid."},
                        Case{4294967295u, "The resource id 4294967295 is invalid."}}) {
    EXPECT_EQ(table.get<Picture>(c.rid).error(), c.text);
    EXPECT_EQ(table.close(c.rid).error(), c.text);
    EXPECT_EQ(table.take<Picture>(c.rid).error(), c.text);
  }
  // None of the failed gets, closes or takes removed the one real entry.
  EXPECT_EQ(table.size(), 1u);
}

TEST(PageResourceTable, TakenIdsAreDrawnAgain) {
  // The first add takes 42. The second draws 42 twice, finds it in use both times, and settles on
  // 9.
  PageResourceTable table(scripted({42, 42, 42, 9}));
  ResourceId first = table.add(std::make_shared<Picture>(Picture{1}));
  ResourceId second = table.add(std::make_shared<Picture>(Picture{2}));
  EXPECT_EQ(first, 42u);
  EXPECT_EQ(second, 9u);
  EXPECT_EQ(table.get<Picture>(42).value()->pixels, 1);
  EXPECT_EQ(table.get<Picture>(9).value()->pixels, 2);
}

TEST(PageResourceTable, CloseRemovesOnceAndReleases) {
  PageResourceTable table;
  auto picture = std::make_shared<Picture>();
  std::weak_ptr<Picture> watch = picture;
  ResourceId rid = table.add(std::move(picture));

  EXPECT_TRUE(table.close(rid).ok());
  // The table held the only other reference, so closing the entry destroyed the object.
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(table.close(rid).error(), "The resource id " + std::to_string(rid) + " is invalid.");
}

TEST(PageResourceTable, CloseWaitsForUsersStillHoldingTheObject) {
  PageResourceTable table;
  ResourceId rid = table.add(std::make_shared<Picture>(Picture{3}));
  // This copy keeps the object alive after the close below.
  auto held = table.get<Picture>(rid).value();
  ASSERT_TRUE(table.close(rid).ok());
  EXPECT_FALSE(table.contains(rid));
  EXPECT_EQ(held->pixels, 3);  // still alive for the command that looked it up
}

TEST(PageResourceTable, TakeIsTypedAndRemoves) {
  PageResourceTable table;
  ResourceId rid = table.add(std::make_shared<Update>(Update{"1.2.0"}));
  // Taking with the wrong kind fails and leaves the entry in place.
  EXPECT_FALSE(table.take<Picture>(rid).ok());
  EXPECT_TRUE(table.contains(rid));
  auto taken = table.take<Update>(rid);
  ASSERT_TRUE(taken.ok());
  EXPECT_EQ(taken.value()->version, "1.2.0");
  EXPECT_FALSE(table.contains(rid));
}

TEST(PageResourceTable, RandomIdsSpreadOverTheWholeRange) {
  // 64 draws from a good source land above 2^16 almost surely (chance of failure ~2^-1024).
  std::set<ResourceId> ids;
  // Uses the default random source rather than a scripted one.
  for (int i = 0; i < 64; ++i) ids.insert(random_resource_id());
  EXPECT_GT(ids.size(), 60u);
  // At least one id above 2^16 shows that ids are not confined to small values.
  EXPECT_GT(*ids.rbegin(), 65536u);
}

TEST(PageResourceTable, ConcurrentInsertionsKeepEveryObject) {
  PageResourceTable table;
  constexpr int kThreads = 8, kEach = 500;
  std::vector<std::vector<std::pair<ResourceId, int>>> added(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        int value = t * kEach + i;
        // Eight threads add at once. All 4000 objects must survive, each under an id that maps
        // back to its own value.
        added[t].emplace_back(table.add(std::make_shared<Picture>(Picture{value})), value);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // An exact count of 4000 means no add overwrote another's entry.
  EXPECT_EQ(table.size(), static_cast<size_t>(kThreads * kEach));
  for (const auto& list : added) {
    for (auto [rid, value] : list) ASSERT_EQ(table.get<Picture>(rid).value()->pixels, value);
  }
}

TEST(PageResourceTable, ClearReleasesEverything) {
  PageResourceTable table;
  auto a = std::make_shared<Picture>();
  auto b = std::make_shared<Update>();
  std::weak_ptr<Picture> wa = a;
  std::weak_ptr<Update> wb = b;
  table.add(std::move(a));
  table.add(std::move(b));
  // Drops the table's references to objects of every kind.
  table.clear();
  EXPECT_EQ(table.size(), 0u);
  EXPECT_TRUE(wa.expired());
  EXPECT_TRUE(wb.expired());
}

TEST(ResourceTables, OneTablePerLabelAndKind) {
  ResourceTables tables;
  // The same label and kind give the same table. A webview and a window that share a label get
  // different tables.
  EXPECT_EQ(tables.webview("main"), tables.webview("main"));
  EXPECT_NE(tables.webview("main"), tables.webview("other"));
  EXPECT_NE(tables.webview("main"), tables.window("main"));
  EXPECT_EQ(tables.window("main"), tables.window("main"));
  EXPECT_NE(tables.app(), tables.window("main"));
  EXPECT_EQ(tables.app(), tables.app());
}

TEST(ResourceTables, ClearEmptiesEveryTable) {
  ResourceTables tables;
  std::weak_ptr<Picture> in_view, in_window, in_app;
  {
    // Made inside a scope, so once the scope ends only the tables hold the three objects.
    auto a = std::make_shared<Picture>(), b = std::make_shared<Picture>(), c = std::make_shared<Picture>();
    in_view = a, in_window = b, in_app = c;
    tables.webview("main")->add(a);
    tables.window("main")->add(b);
    tables.app()->add(c);
  }
  // Empties every table kind at once, leaving no references behind.
  tables.clear();
  EXPECT_TRUE(in_view.expired());
  EXPECT_TRUE(in_window.expired());
  EXPECT_TRUE(in_app.expired());
}

}  // namespace
}  // namespace tavro::runtime
