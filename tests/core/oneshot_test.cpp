/*
 * Passes one value from sender handles to a waiting receiver and checks the three ways a wait can
 * end: with a value, closed once no sender is left, or timed out.
 */
#include "core/oneshot.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace std::chrono_literals;

TEST(OneShot, ValueFromAnotherThreadWakesTheWaiter) {
  OneShot<std::string> channel;
  std::thread sender([tx = channel.sender()] { tx.send("done"); });
  auto got = channel.wait_for(10s);
  sender.join();
  ASSERT_EQ(got.outcome, OneShotOutcome::value);
  EXPECT_EQ(*got.value, "done");
}

TEST(OneShot, FirstValueWinsAndCopiesShareTheSlot) {
  OneShot<int> channel;
  auto tx = channel.sender();
  auto copy = tx;
  EXPECT_TRUE(tx.send(1));
  EXPECT_FALSE(copy.send(2));
  EXPECT_EQ(*channel.wait_for(0ms).value, 1);
}

TEST(OneShot, DroppingEverySenderClosesAtOnce) {
  OneShot<int> channel;
  {
    auto a = channel.sender();
    auto b = channel.sender();
    // Assignment gives up one handle and copies another, so the bookkeeping must still balance
    // when both are destroyed.
    a = b;
  }
  EXPECT_EQ(channel.wait_for(10s).outcome, OneShotOutcome::closed);
}

TEST(OneShot, ALiveSenderKeepsItOpenAfterAnotherIsDropped) {
  OneShot<int> channel;
  auto kept = channel.sender();
  { auto dropped = channel.sender(); }
  EXPECT_EQ(channel.wait_for(1ms).outcome, OneShotOutcome::timed_out);
}

TEST(OneShot, ALateValueAfterTheTimeOutIsDropped) {
  OneShot<int> channel;
  auto tx = channel.sender();
  EXPECT_EQ(channel.wait_for(1ms).outcome, OneShotOutcome::timed_out);
  // The timed-out wait gave up the slot for good, so send() reports false although the channel
  // still exists.
  EXPECT_FALSE(tx.send(7));
}
