#include <QApplication>
#include <QFileInfo>
#include <dlfcn.h>
#include <SQLiteCpp/SQLiteCpp.h>
#include <exception>

#include "app/core/store/app_closing.h"
#include "app/app_features.h"
#include "app/core/home/marrowvane_app.h"
#include "app/core/store/plovex_database.h"
#include "engine/app_module.h"

using namespace marrowvane;

namespace {

// The asset bundle is the folder the app module was loaded from ("data" beside the
// program), which holds "assets/".
QString assetBundleFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&assetBundleFolder), &info) == 0 || !info.dli_fname) return {};
  return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

}  // namespace

// The app module's entry point: it prepares the UI, the video player and SQLite, and
// puts the app view into the engine's view.
extern "C" __attribute__((visibility("default"))) bool MarrowvaneAppMain(marrowvane::AppHost* host) {
  auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!host || !application) return false;

  // The UI bindings.
  MarrowvaneApp::prepareApplication(*application);

  // The video playback library is prepared by the video blocks, before their first
  // player.

  // SQLite: one in-memory database opened and closed, so that the library is loaded
  // and initialised once before the store's worker opens quon.db. The store runs every
  // later open and statement on that worker.
  try {
    SQLite::Database memory(":memory:");
  } catch (const std::exception&) {
    return false;
  }

  AppFeatureOptions features;
  features.messenger = &host->messenger();
  features.bundleFolder = assetBundleFolder();
  features.video.textures = &host->textures();
  PlovexHomePage::Services services = appHomeServices(features);
  services.afterNextFrame = [host](std::function<void()> callback) {
    host->AddNextFrameCallback(std::move(callback));
    // Makes sure a frame follows even when nothing else changes.
    if (QWidget* view = host->view()) view->update();
  };
  host->SetContent(new MarrowvaneApp(std::move(services)));

  // When the window closes, the screens are gone already: the work they started ends
  // (app_closing.h) before the program goes on to end.
  host->SetCloseHandler([](std::function<void()> done) { app_closing::close(std::move(done)); });
  // As the application object goes, the store's worker must have handed back
  // everything it was given: it resumes its callers through that object.
  qAddPostRoutine([] { PlovexDatabase::instance().waitUntilIdle(); });
  return true;
}
