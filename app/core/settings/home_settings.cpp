/*
 * Opens the settings page from the home screen: first the unlock gate, then the page, then the
 * stored settings copied back into the home screen's state. The home context is held in a QPointer
 * and checked after each await, because the home screen can go away while a dialog or the page is
 * open.
 */
#include "app/core/settings/home_settings.h"

#include <QPointer>

#include "app/core/home/plovex_home_page.h"
#include "app/core/settings/settings_page.h"
#include "app/core/settings/settings_values.h"

namespace marrowvane {

HomeSettings::HomeSettings() : HomeSettings(Options{}) {}
HomeSettings::HomeSettings(Options options) : options_(std::move(options)) {}

QCoro::Task<bool> HomeSettings::_confirmPasswordForSettings() {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return false;
  // Passing true asks even while editing is already unlocked; a home context that is already gone
  // counts as refused.
  co_return co_await home->requestUnlock(true);
}

QCoro::Task<> HomeSettings::openSettings() {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return;
  const bool confirmed = co_await _confirmPasswordForSettings();
  if (!home || !confirmed) co_return;

  SettingsPage::Services services;
  services.store = &home->store();
  services.questions = options_.questions;
  services.clock = options_.clock;
  services.defaultDownloadUrl = options_.defaultDownloadUrl;
  services.closeDelay = options_.closeDelay;
  auto* page = new SettingsPage(home->state().sortMode, std::move(services));
  const QVariant saved = co_await home->showPage(page);
  if (!home) co_return;

  PlovexDatabase& store = home->store();
  // Read back from the store whether or not the page saved, so the home state matches what is
  // stored.
  const settings_values::SettingsForHome stored = co_await settings_values::readSettingsForHome(store);
  if (!home) co_return;
  PlovexHomePageState& state = home->state();
  state.sortMode = stored.sortMode;
  state.globalTrigger = stored.globalTrigger;
  state.securityEnabled = stored.securityEnabled;
  state.leftCopyAction = stored.leftCopyAction;
  // With protection off there is nothing to unlock, so editing stays unlocked.
  if (!state.securityEnabled) state.editingUnlocked = true;
  home->refresh();
  // The page said so as it closed; its message goes on here, long enough to be read.
  if (saved.toBool()) home->showMessage(settings_values::savedMessage(stored.securityEnabled));
  co_await home->startTriggerMonitor();
}

}  // namespace marrowvane
