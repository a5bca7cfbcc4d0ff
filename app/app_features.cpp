/*
 * Builds the home page's Services for the whole program from AppFeatureOptions, creating each
 * feature as its own object. The web host is resolved once: the exchange gets the host, and the
 * settings' download address and the review counts share the service base made from it. The
 * messenger and video options pass through unchanged, and the caller still sets host-only parts
 * such as afterNextFrame.
 */
#include "app/app_features.h"

#include "app/build_values.h"
#include "app/core/built_in/built_in_libraries.h"
#include "app/core/file_actions/file_actions.h"
#include "app/core/settings/home_settings.h"
#include "app/core/trigger/keyboard_trigger_client.h"
#include "app/core/libraries/library_manager.h"
#include "app/core/security/security_dialogs.h"
#include "app/core/security/security_gate.h"
#include "app/core/services/service_request.h"
#include "app/core/settings/settings_values.h"
#include "app/exchange/transfer/transfer_exchange.h"
#include "app/file/pages/file_pages.h"
#include "app/file/signing/file_signing.h"

namespace marrowvane {

PlovexHomePage::Services appHomeServices(const AppFeatureOptions& options) {
  // A host given in the options wins; without one the build's kWebHost is used, so a test can
  // point every service elsewhere.
  const QString webHost = options.webHost ? *options.webHost : QString::fromUtf8(build_values::kWebHost);
  const QUrl webBase = serviceBaseFromHost(webHost);

  PlovexHomePage::Services services;
  services.messenger = options.messenger;
  // The home screen's features; a kind not built yet keeps its do-nothing default.
  services.features.triggerClient = std::make_unique<KeyboardTriggerClient>();
  TransferExchange::Options exchange;
  exchange.service = options.transferService;
  exchange.webHost = webHost;
  services.features.exchange = std::make_unique<TransferExchange>(std::move(exchange));
  FilePages::Services fileServices;
  fileServices.signing = std::make_shared<FileSigning>();
  fileServices.video = options.video;
  services.features.filePages = std::make_unique<FilePages>(std::move(fileServices));
  services.features.securityGate = std::make_unique<SecurityGate>();
  services.features.fileActions = std::make_unique<FileActions>();
  BuiltInLibraries::Options builtIn;
  builtIn.bundleFolder = options.bundleFolder;
  services.features.builtInLibraries = std::make_unique<BuiltInLibraries>(std::move(builtIn));
  HomeSettings::Options settingsOptions;
  settingsOptions.questions = &DialogSecurityQuestions::shared();
  settingsOptions.defaultDownloadUrl = settings_values::downloadPageAddress(webBase);
  services.features.settings = std::make_unique<HomeSettings>(std::move(settingsOptions));
  services.features.libraryManager = std::make_unique<LibraryManager>();
  // This is the same base as the settings' download page, so both follow one host.
  services.reviewCounts.serviceBase = webBase;
  return services;
}

}  // namespace marrowvane
