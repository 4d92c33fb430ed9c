// Window tests run on Qt's offscreen platform unless told otherwise, and
// fail a test that starts beside a worker of an earlier one.
#include <gtest/gtest.h>

#include <QApplication>

#include "support/worker_registry.h"

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  WorkerLeftBehindCheck::Install();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
