// GoogleTest with a QApplication on Qt's offscreen platform, for tests of widgets.
#include <QApplication>

#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);  // ctest sets it; this serves a direct run
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
