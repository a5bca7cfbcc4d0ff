#include <QApplication>
#include <QFileInfo>
#include <dlfcn.h>
#include <SQLiteCpp/SQLiteCpp.h>
#include <exception>

#include "app/build_values.h"
#include "app/core/built_in_libraries.h"
#include "app/core/file_actions.h"
#include "app/core/home_settings.h"
#include "app/core/keyboard_trigger_client.h"
#include "app/core/library_manager.h"
#include "app/core/marrowvane_app.h"
#include "app/core/security_dialogs.h"
#include "app/core/security_gate.h"
#include "app/core/service_request.h"
#include "app/core/settings_values.h"
#include "app/exchange/transfer_exchange.h"
#include "app/file/file_pages.h"
#include "app/file/file_signing.h"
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

  PlovexHomePage::Services services;
  services.messenger = &host->messenger();
  // The home screen's features; a kind not built yet keeps its do-nothing default.
  services.features.triggerClient = std::make_unique<KeyboardTriggerClient>();
  services.features.exchange = std::make_unique<TransferExchange>();
  FilePages::Services fileServices;
  fileServices.signing = std::make_shared<FileSigning>();
  services.features.filePages = std::make_unique<FilePages>(std::move(fileServices));
  services.features.securityGate = std::make_unique<SecurityGate>();
  services.features.fileActions = std::make_unique<FileActions>();
  BuiltInLibraries::Options builtIn;
  builtIn.bundleFolder = assetBundleFolder();
  services.features.builtInLibraries = std::make_unique<BuiltInLibraries>(std::move(builtIn));
  const QUrl webBase = serviceBaseFromHost(QString::fromUtf8(build_values::kWebHost));
  HomeSettings::Options settingsOptions;
  settingsOptions.questions = &DialogSecurityQuestions::shared();
  settingsOptions.defaultDownloadUrl = settings_values::downloadPageAddress(webBase);
  services.features.settings = std::make_unique<HomeSettings>(std::move(settingsOptions));
  services.features.libraryManager = std::make_unique<LibraryManager>();
  services.reviewCounts.serviceBase = webBase;
  services.afterNextFrame = [host](std::function<void()> callback) {
    host->AddNextFrameCallback(std::move(callback));
    // Makes sure a frame follows even when nothing else changes.
    if (QWidget* view = host->view()) view->update();
  };
  host->SetContent(new MarrowvaneApp(std::move(services)));
  return true;
}
