/*
 * Default behaviour for the home screen's features, and their wiring. fillDefaults gives each
 * empty feature slot a base instance, and attach hands the one context to every feature present.
 * fillDefaults should run first so that attach finds every slot filled.
 */
#include "app/core/home/home_features.h"

#include "app/core/home/plain_text_preview.h"
#include "app/core/home/plovex_home_page.h"

namespace marrowvane {

QCoro::Task<bool> SecurityGateFeature::requestUnlock(bool) {
  // Without the gate a protected action stays refused while protection is on.
  HomeContext* context = home();
  // With no screen the answer is false as well.
  co_return context && !context->state().securityEnabled;
}

QWidget* FilePagesFeature::createEmbeddedViewer(const SavedText& item, QWidget* parent) {
  // A plain text preview of the File's content, parented to the given widget.
  return new PlainTextPreview(item.content(), parent);
}

void HomeFeatures::fillDefaults() {
  // Only empty slots are filled; a feature set beforehand, such as a test's, is kept.
  if (!securityGate) securityGate = std::make_unique<SecurityGateFeature>();
  if (!fileActions) fileActions = std::make_unique<FileActionsFeature>();
  if (!filePages) filePages = std::make_unique<FilePagesFeature>();
  if (!triggerClient) triggerClient = std::make_unique<TriggerClientFeature>();
  if (!settings) settings = std::make_unique<SettingsFeature>();
  if (!libraryManager) libraryManager = std::make_unique<LibraryManagerFeature>();
  if (!builtInLibraries) builtInLibraries = std::make_unique<BuiltInLibrariesFeature>();
  if (!exchange) exchange = std::make_unique<ExchangeFeature>();
}

void HomeFeatures::attach(HomeContext* home) {
  HomeFeature* all[] = {securityGate.get(), fileActions.get(),    filePages.get(),        triggerClient.get(),
                        settings.get(),     libraryManager.get(), builtInLibraries.get(), exchange.get()};
  // A null slot is skipped, so attach also works without fillDefaults.
  for (HomeFeature* feature : all)
    if (feature) feature->attach(home);
}

}  // namespace marrowvane
