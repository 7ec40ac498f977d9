// The main of every test program: as in the program itself, SIGPIPE is ignored before any test starts
// a thread, so a write to a closed pipe fails with EPIPE.
#include <gtest/gtest.h>

#include "core/broken_pipe.h"

int main(int argc, char** argv) {
  ignore_broken_pipe_signal();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
