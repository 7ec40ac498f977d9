// The ordering rules of a window's input, with the page played by the test: a probe's answer confirms
// every button and key event passed before the probe was asked for.
#include "platform/gtk/input_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using gtk_host::InputOrder;
using Kind = InputOrder::Kind;
using Log = std::vector<std::string>;

struct Recorder {
  Log log;  // "probe 1", "deliver 1:7", "drop 7"
  InputOrder order{{
      .probe = [this](InputOrder::View view) { log.push_back("probe " + std::to_string(view)); },
      .deliver = [this](InputOrder::View view, InputOrder::Token token) {
        log.push_back("deliver " + std::to_string(view) + ":" + std::to_string(token));
      },
      .drop = [this](InputOrder::Token token) { log.push_back("drop " + std::to_string(token)); },
  }};
  InputOrder::Token next = 1;

  bool admit(InputOrder::View view, Kind kind) { return order.admit(view, kind, next++); }
  Log take() { return std::exchange(log, {}); }
};

TEST(InputOrder, KeysWithNoClickPendingAndPointerMotionGoAtOnce) {
  Recorder r;
  for (Kind kind : {Kind::key, Kind::motion, Kind::key, Kind::crossing, Kind::key, Kind::motion})
    EXPECT_TRUE(r.admit(1, kind));
  EXPECT_FALSE(r.order.holding());
  EXPECT_EQ(r.take(), (Log{"probe 1"}));  // motion asks for nothing; one probe at a time
}

TEST(InputOrder, AKeyAfterAClickWaitsForTheClickAndAClickAfterKeysForTheKeys) {
  Recorder r;
  EXPECT_TRUE(r.admit(1, Kind::press));    // 1
  EXPECT_TRUE(r.admit(1, Kind::release));  // 2
  EXPECT_FALSE(r.admit(1, Kind::key));     // 3
  EXPECT_FALSE(r.admit(1, Kind::key));     // 4
  EXPECT_FALSE(r.admit(1, Kind::motion));  // 5: nothing overtakes a held event
  EXPECT_FALSE(r.admit(1, Kind::press));   // 6
  EXPECT_FALSE(r.admit(1, Kind::key));     // 7
  EXPECT_EQ(r.take(), (Log{"probe 1"}));
  // That probe was asked for with the press only: the release is not confirmed yet.
  r.order.answered(1);
  EXPECT_EQ(r.take(), (Log{"probe 1"}));
  // The click is handled: the keys go in order, and the motion; the press waits until the keys are handled.
  r.order.answered(1);
  EXPECT_EQ(r.take(), (Log{"probe 1", "deliver 1:3", "deliver 1:4", "deliver 1:5"}));
  r.order.answered(1);  // confirms the first key only
  EXPECT_EQ(r.take(), (Log{"probe 1"}));
  r.order.answered(1);
  EXPECT_EQ(r.take(), (Log{"probe 1", "deliver 1:6"}));
  r.order.answered(1);
  EXPECT_EQ(r.take(), (Log{"probe 1", "deliver 1:7"}));
  EXPECT_FALSE(r.order.holding());
  r.order.answered(1);
  EXPECT_TRUE(r.take().empty());
  EXPECT_TRUE(r.admit(1, Kind::key));
}

TEST(InputOrder, ViewsOfOneWindowKeepOneOrderButEachWaitsOnlyForItsOwnEvents) {
  Recorder r;
  EXPECT_TRUE(r.admit(1, Kind::press));   // 1: the page
  EXPECT_TRUE(r.admit(2, Kind::key));     // 2: a tile with no click pending takes its key at once
  EXPECT_FALSE(r.admit(1, Kind::key));    // 3
  EXPECT_FALSE(r.admit(2, Kind::press));  // 4: a click in the tile waits behind the page's key
  EXPECT_FALSE(r.admit(2, Kind::key));    // 5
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
  EXPECT_FALSE(r.admit(1, Kind::key));          // 2
  EXPECT_FALSE(r.admit(1, Kind::press));        // 3
  EXPECT_FALSE(r.admit(1, Kind::multi_press));  // 4
  EXPECT_FALSE(r.admit(1, Kind::release));      // 5
  r.take();
  r.order.answered(1);
  EXPECT_EQ(r.take(), (Log{"probe 1", "deliver 1:2"}));
  r.order.answered(1);
  EXPECT_EQ(r.take(), (Log{"drop 3", "probe 1", "deliver 1:4", "deliver 1:5"}));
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
