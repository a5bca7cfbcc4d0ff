// Test entry point: a private home folder and a headless display unless the test
// command gave a real one.
#include <QApplication>
#include <QCoreApplication>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "test_support.h"

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  marrowvane::test::UsePrivateHome();
  ::testing::InitGoogleTest(&argc, argv);
#ifdef MARROWVANE_TEST_CORE_APP
  QCoreApplication app(argc, argv);
#else
  QApplication app(argc, argv);
#endif
  const int result = RUN_ALL_TESTS();
  marrowvane::test::RemovePrivateHome();
  return result;
}
