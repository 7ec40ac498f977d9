/*
 * Checks that Guarded becomes poisoned when an exception unwinds through a live hold, and that
 * later access then reports an error instead of handing out the value.
 */
#include "core/guarded.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(Guarded, FailureWhileHeldMakesThePartUnusable) {
  Guarded<int> part(1);
  try {
    auto held = part.lock().value();
    *held = 2;
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  auto again = part.lock();
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), poisoned_lock_text);
  EXPECT_TRUE(part.is_poisoned());
}

TEST(Guarded, AnExceptionOutsideTheHoldLeavesItUsable) {
  Guarded<int> part(1);
  try {
    { auto held = part.lock().value(); }
    // The inner braces have already destroyed the hold, so this throw unwinds past no live one.
    throw std::runtime_error("after release");
  } catch (const std::runtime_error&) {
  }
  auto held = part.lock();
  ASSERT_TRUE(held.has_value());
  // The first star unwraps the Result, the second reaches the int.
  EXPECT_EQ(**held, 1);
}

TEST(Guarded, WithPassesTheValueAndPoisonsOnThrow) {
  Guarded<std::string> part("a");
  EXPECT_EQ(part.with([](std::string& s) { return s + "b"; }).value(), "ab");
  EXPECT_THROW((void)part.with([](std::string&) -> int { throw std::runtime_error("x"); }), std::runtime_error);
  EXPECT_FALSE(part.with([](std::string&) {}).has_value());
}
