#pragma once

#include <QString>
#include <gtest/gtest.h>
#include <memory>

#include "app/core/home/marrowvane_app.h"
#include "app/core/store/plovex_database.h"
#include "engine/binary_messenger.h"
#include "engine/plugin_registrar.h"
#include "engine/texture_registrar.h"
#include "platform/media/media_engine.h"
#include "tests/app/app_theme_environment.h"

namespace marrowvane::test {

// The real program's window contents, as a person meets them: MarrowvaneApp with every
// feature of appHomeServices on the store of the private HOME (PlovexDatabase::instance),
// the real audio library registered on the program's side of the channels as the
// program registers it, and the engine's texture registrar. Media play through libmpv
// without sound.
//
// Put the Files in with store() before start(); then drive the window with QTest.
class RoadFixture : public ::testing::Test {
 public:
  // The user's Documents folder (created), where the store and the media store live.
  static QString documents();

 protected:
  RoadFixture();
  ~RoadFixture() override;

  PlovexDatabase& store() { return PlovexDatabase::instance(); }
  // A returning user: no welcome dialog.
  void knownUser();

  // Builds and shows the window (1280 by 720) and waits until the home list has loaded.
  MarrowvaneApp& start();
  MarrowvaneApp& app() { return *app_; }
  // Clicks the home list's row of the File named |name|; false when it is not listed.
  bool clickFileRow(const QString& name);
  // Deletes what was deleted later, as the program's event loop does once it runs
  // again (the tests' own turns of the loop do not).
  static void deleteLaterObjects();
  // Closes the window as the program's shutdown does: the app's content first, then
  // the plug-ins.
  void closeWindow();

  // The app's side of the channels.
  BinaryMessenger& appMessenger() { return link_.app(); }

 private:
  platform::media::ScopedMediaEngine silentMedia_;
  MessengerLink link_;
  TextureRegistrar textures_;
  std::unique_ptr<PluginRegistrar> plugins_;
  std::unique_ptr<MarrowvaneApp> app_;
};

}  // namespace marrowvane::test
