// The communication tests fail a test that starts beside a worker of an
// earlier one: only a run of the whole program in one process can show it.
#include <gtest/gtest.h>

#include "support/worker_registry.h"

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  WorkerLeftBehindCheck::Install();
  return RUN_ALL_TESTS();
}
