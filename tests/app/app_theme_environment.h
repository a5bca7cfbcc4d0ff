#pragma once

#include <QApplication>
#include <gtest/gtest.h>

#include "app/core/home/marrowvane_app.h"

namespace marrowvane::test {

// The app's theme and icons for the whole test binary, as the app module sets them.
class AppThemeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
      MarrowvaneApp::prepareApplication(*application);
  }
};

inline ::testing::Environment* const kAppTheme = ::testing::AddGlobalTestEnvironment(new AppThemeEnvironment);

}  // namespace marrowvane::test
