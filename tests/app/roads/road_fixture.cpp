/*
 * Builds the real window for the media tests on top of a silent libmpv engine and the real audio
 * plug-in, then offers clicks and shutdown steps in the order the program uses them. The
 * constructor sets up the media engine and registers the plug-in before any test code runs.
 * start() makes the MarrowvaneApp with the engine's textures and the app side of the messenger
 * link. clickFileRow() and closeWindow() work on the window that start() made. closeWindow() runs
 * both from tests and from the destructor, so the same shutdown order holds whichever comes first.
 */
#include "road_fixture.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTest>

#include "app/app_features.h"
#include "app/core/store/app_settings.h"
#include "app/core/home/home_saved_text_list.h"
#include "audio/windows/soundline_windows_plus_plugin_c_api.h"
#include "platform/media/libmpv_engine.h"
#include "tests/app/core/await.h"
#include "test_support.h"

namespace marrowvane::test {

// silentMedia_ is declared before plugins_, so the "null" engine is in place before the plug-in
// registers and makes its players. The plug-in sits on the host side of link_ and uses textures_,
// both members that outlive it.
RoadFixture::RoadFixture()
    : silentMedia_(std::make_shared<platform::media::LibmpvEngine>(platform::media::LibmpvEngine::Options{"null"})),
      plugins_(std::make_unique<PluginRegistrar>("SoundlineWindowsPlusPlugin", &link_.host(), &textures_)) {
  // Registration goes through the plug-in's exported C function, the same entry the program uses,
  // rather than by making the plug-in class directly.
  SoundlineWindowsPlusPluginRegisterWithRegistrar(plugins_->ref());
}

// Runs the program's shutdown order while silentMedia_, link_ and textures_ still exist, instead
// of leaving it to the reverse declaration order of the members.
RoadFixture::~RoadFixture() { closeWindow(); }

// Static and with no state, so free helpers such as mediaFolder can call it without a fixture. It
// makes the folder on each call.
QString RoadFixture::documents() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  QDir().mkpath(folder);
  return folder;
}

void RoadFixture::knownUser() { Await(store().setSetting(QString(app_settings::kEmail), QStringLiteral("ada@example.com"))); }

// Uses no store override, so the window reads PlovexDatabase::instance(), the same store that
// store() writes. Audio output "null" keeps video playback silent.
MarrowvaneApp& RoadFixture::start() {
  AppFeatureOptions options;
  options.messenger = &link_.app();
  options.video.textures = &textures_;
  options.video.audioOutput = QStringLiteral("null");
  app_ = std::make_unique<MarrowvaneApp>(appHomeServices(options));
  app_->resize(1280, 720);
  app_->show();
  auto* list = app_->findChild<HomeSavedTextList*>();
  // EXPECT rather than ASSERT, because the method returns a reference and cannot use ASSERT's
  // early return. On a timeout the window is still returned and the test carries on.
  EXPECT_TRUE(list && RunUntil([&] { return !list->showsSpinner(); })) << "the home list did not load";
  return *app_;
}

// Takes the first row whose File name matches. Returns false without a click when no window or
// list exists.
bool RoadFixture::clickFileRow(const QString& name) {
  auto* list = app_ ? app_->findChild<HomeSavedTextList*>() : nullptr;
  if (!list) return false;
  for (int row = 0; row < list->model()->rowCount(); ++row) {
    if (list->model()->fileAt(row).name() != name) continue;
    const QRect rect = list->view()->visualRect(list->model()->index(row));
    // The middle of the row is its name, away from the copy and menu buttons.
    const QPoint point = rect.center();
    // Gives up rather than click when the centre point falls on a row button, because such a click
    // would open a menu or copy instead of choosing the File.
    if (HomeFileRowDelegate::partAt(rect, point) != HomeRowPart::Row) return false;
    QTest::mouseClick(list->view()->viewport(), Qt::LeftButton, {}, point);
    return true;
  }
  return false;
}

// Processes only DeferredDelete events, for every receiver. Other posted events stay queued.
void RoadFixture::deleteLaterObjects() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// The app goes first so its players are disposed while the plug-in still answers. The plug-in goes
// next, and then the deferred deletions of both run. Resetting an empty pointer does nothing, so a
// second call is harmless.
void RoadFixture::closeWindow() {
  app_.reset();
  plugins_.reset();
  deleteLaterObjects();
}

}  // namespace marrowvane::test
