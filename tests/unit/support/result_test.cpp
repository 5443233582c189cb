/*
 * Tests TAVRO_TRY. It unwraps a successful Result into a new declaration, an existing variable or
 * a move-only value. On failure it returns the error from the enclosing function unchanged, so the
 * steps after it never run.
 */
#include "support/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace tavro {
namespace {

// Counts every call, so a test can prove that a failure stopped the reads after it.
Result<int> number(std::optional<int> n, int& calls) {
  ++calls;
  if (!n) return fail("not a number: \"x\"");
  return *n;
}

// Two reads in a row, as a command reads its arguments.
Result<int> sum(std::optional<int> a, std::optional<int> b, int& calls) {
  TAVRO_TRY(int first, number(a, calls));
  TAVRO_TRY(const int second, number(b, calls));
  return first + second;
}

Status store(std::optional<int> a, int& into, int& calls) {
  // Assigns into an existing variable rather than declaring one. On failure, `into` must keep its
  // earlier value.
  TAVRO_TRY(into, number(a, calls));
  return {};
}

TEST(Try, PassesTheValueOnAndReturnsTheFirstFailureWordForWord) {
  const struct {
    const char* name;
    std::optional<int> a, b;
    std::optional<int> sum;
    int calls;
  } cases[] = {
      {"both read", 2, 3, 5, 2},
      {"first fails, second never read", std::nullopt, 3, std::nullopt, 1},
      {"second fails", 2, std::nullopt, std::nullopt, 2},
  };
  for (const auto& c : cases) {
    int calls = 0;
    Result<int> r = sum(c.a, c.b, calls);
    EXPECT_EQ(calls, c.calls) << c.name;
    ASSERT_EQ(r.ok(), c.sum.has_value()) << c.name;
    if (c.sum) EXPECT_EQ(*r, *c.sum) << c.name;
    else EXPECT_EQ(r.error(), "not a number: \"x\"") << c.name;
  }
}

TEST(Try, AssignsIntoAnExistingTargetAndLeavesItAloneOnFailure) {
  int calls = 0, into = -1;
  EXPECT_EQ(store(std::nullopt, into, calls).error(), "not a number: \"x\"");
  EXPECT_EQ(into, -1);
  EXPECT_TRUE(store(7, into, calls).ok());
  EXPECT_EQ(into, 7);
}

TEST(Try, MovesAValueThatCannotBeCopied) {
  auto make = [](bool ok) -> Result<std::unique_ptr<int>> {
    if (!ok) return fail("gone");
    return std::make_unique<int>(4);
  };
  auto take = [&](bool ok) -> Result<int> {
    // unique_ptr cannot be copied, so this line builds only if the macro moves the value out of
    // the Result.
    TAVRO_TRY(auto owned, make(ok));
    return *owned;
  };
  EXPECT_EQ(*take(true), 4);
  EXPECT_EQ(take(false).error(), "gone");
}

}  // namespace
}  // namespace tavro
