// The ordering rules of a window's input, with the engine's pointer queue played by the test: each probe
// answer retires the event on its way, as the engine does.
#include "platform/gtk/input_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using gtk_host::InputOrder;
using Kind = InputOrder::Kind;

struct Recorder {
  std::vector<std::string> log;  // "probe 1", "deliver 1:7", "drop 7"
  InputOrder order{{
      .probe = [this](InputOrder::View view) { log.push_back("probe " + std::to_string(view)); },
      .deliver = [this](InputOrder::View view, InputOrder::Token token) {
        log.push_back("deliver " + std::to_string(view) + ":" + std::to_string(token));
      },
      .drop = [this](InputOrder::Token token) { log.push_back("drop " + std::to_string(token)); },
  }};
  InputOrder::Token next = 1;

  bool admit(InputOrder::View view, Kind kind) { return order.admit(view, kind, next++); }
  std::vector<std::string> take() { return std::exchange(log, {}); }
};

using Log = std::vector<std::string>;

TEST(InputOrder, KeysWithNoClickPendingGoAtOnceAndMotionsAloneHoldNothing) {
  Recorder r;
  EXPECT_TRUE(r.admit(1, Kind::key));
  EXPECT_TRUE(r.admit(1, Kind::motion));
  EXPECT_TRUE(r.admit(1, Kind::key));
  EXPECT_TRUE(r.admit(1, Kind::crossing));
  EXPECT_TRUE(r.admit(1, Kind::key));
  EXPECT_FALSE(r.order.holding());
  EXPECT_EQ(r.take(), (Log{"probe 1"}));  // one chain of round trips at a time
}

TEST(InputOrder, AKeyAfterAClickWaitsForThePointerEventsAndAClickAfterKeysForTheKeys) {
  Recorder r;
  EXPECT_TRUE(r.admit(1, Kind::press));    // 1
  EXPECT_TRUE(r.admit(1, Kind::release));  // 2
  EXPECT_FALSE(r.admit(1, Kind::key));     // 3
  EXPECT_FALSE(r.admit(1, Kind::key));     // 4
  EXPECT_FALSE(r.admit(1, Kind::motion));  // 5: nothing overtakes a held event
  EXPECT_FALSE(r.admit(1, Kind::press));   // 6
  EXPECT_FALSE(r.admit(1, Kind::key));     // 7
  EXPECT_EQ(r.take(), (Log{"probe 1"}));
  // The press is handled; the release may still wait in the engine's queue.
  r.order.answered(1);
  EXPECT_EQ(r.take(), (Log{"probe 1"}));
  // Both handled: the keys go in order, and the motion; the press waits until the keys are handled.
  r.order.answered(1);
  EXPECT_EQ(r.take(), (Log{"probe 1", "deliver 1:3", "deliver 1:4", "deliver 1:5"}));
  // That probe was asked for before the motion passed: it retires the first key only.
  r.order.answered(1);
  EXPECT_EQ(r.take(), (Log{"probe 1"}));
  r.order.answered(1);
  EXPECT_EQ(r.take(), (Log{"probe 1", "deliver 1:6"}));
  r.order.answered(1);
  EXPECT_EQ(r.take(), (Log{"probe 1", "deliver 1:7"}));
  EXPECT_FALSE(r.order.holding());
  r.order.answered(1);
  EXPECT_TRUE(r.admit(1, Kind::key));
  EXPECT_TRUE(r.admit(1, Kind::motion));
}

TEST(InputOrder, MotionsThatTheEngineReplacesAreCountedOnce) {
  struct Case {
    std::vector<Kind> before_key;
    int answers_needed;
  };
  // The engine's queue: the first event is on its way; a motion waiting at the end is replaced by a newer.
  const std::vector<Case> cases = {
      {{Kind::press}, 1},
      {{Kind::motion, Kind::press}, 2},
      {{Kind::press, Kind::motion, Kind::motion, Kind::motion}, 2},
      {{Kind::motion, Kind::motion, Kind::press}, 3},  // the second motion waited behind the first
      {{Kind::press, Kind::motion, Kind::release, Kind::motion, Kind::motion}, 4},
      {{Kind::press, Kind::crossing, Kind::motion}, 3},  // a crossing is never merged
  };
  for (const Case& c : cases) {
    Recorder r;
    for (Kind kind : c.before_key) EXPECT_TRUE(r.admit(1, kind));
    EXPECT_FALSE(r.admit(1, Kind::key));
    for (int i = 1; i < c.answers_needed; ++i) {
      r.order.answered(1);
      EXPECT_TRUE(r.order.holding()) << "answer " << i << " of " << c.answers_needed;
    }
    r.order.answered(1);
    EXPECT_FALSE(r.order.holding()) << c.answers_needed << " answers";
  }
}

TEST(InputOrder, ViewsOfOneWindowKeepOneOrderButEachWaitsOnlyForItsOwnClicks) {
  Recorder r;
  EXPECT_TRUE(r.admit(1, Kind::press));    // 1: the page
  EXPECT_TRUE(r.admit(2, Kind::key));      // 2: a tile with no click pending takes its key at once
  EXPECT_FALSE(r.admit(1, Kind::key));     // 3
  EXPECT_FALSE(r.admit(2, Kind::press));   // 4: a click in the tile waits behind the page's key
  EXPECT_FALSE(r.admit(2, Kind::key));     // 5
  EXPECT_EQ(r.take(), (Log{"probe 1", "probe 2"}));
  r.order.answered(2);  // the tile's key is handled; the page's key still waits for its click
  EXPECT_TRUE(r.take().empty());
  r.order.answered(1);
  EXPECT_EQ(r.take(), (Log{"probe 1", "deliver 1:3", "probe 2", "deliver 2:4"}));
  r.order.answered(2);
  EXPECT_EQ(r.take(), (Log{"probe 2", "deliver 2:5"}));
}

TEST(InputOrder, AHeldPressFollowedByItsDoublePressIsDeliveredAsThatOne) {
  Recorder r;
  EXPECT_TRUE(r.admit(1, Kind::press));         // 1
  EXPECT_TRUE(r.admit(1, Kind::release));       // 2
  EXPECT_FALSE(r.admit(1, Kind::key));          // 3
  EXPECT_FALSE(r.admit(1, Kind::press));        // 4
  EXPECT_FALSE(r.admit(1, Kind::multi_press));  // 5
  EXPECT_FALSE(r.admit(1, Kind::release));      // 6
  r.take();
  r.order.answered(1);
  r.order.answered(1);
  EXPECT_EQ(r.take(), (Log{"probe 1", "probe 1", "deliver 1:3"}));
  r.order.answered(1);
  EXPECT_EQ(r.take(), (Log{"drop 4", "probe 1", "deliver 1:5", "deliver 1:6"}));
}

TEST(InputOrder, AViewThatGoesDropsItsHeldEventsAndTheOthersGoOn) {
  Recorder r;
  EXPECT_TRUE(r.admit(1, Kind::press));  // 1
  EXPECT_FALSE(r.admit(1, Kind::key));   // 2
  EXPECT_FALSE(r.admit(2, Kind::key));   // 3
  r.take();
  r.order.forget(1);
  EXPECT_EQ(r.take(), (Log{"drop 2", "probe 2", "deliver 2:3"}));
  r.order.answered(1);  // a late answer for the view that went
  EXPECT_TRUE(r.take().empty());
  EXPECT_TRUE(r.admit(1, Kind::key));
}

}  // namespace
