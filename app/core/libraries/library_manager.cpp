#include "app/core/libraries/library_manager.h"

#include <QDebug>
#include <QPointer>
#include <exception>

#include "app/core/store/app_settings.h"
#include "app/core/libraries/library_manager_page.h"
#include "app/core/libraries/library_manager_rules.h"
#include "app/core/store/plovex_database.h"
#include "app/core/home/plovex_home_page.h"

namespace marrowvane {

namespace {

// The page's gate: the home screen's, while the screen is there. A plain coroutine, so
// that its frame holds the screen's pointer however long the answer takes.
QCoro::Task<bool> askHomeGate(QPointer<HomeContext> home) {
  if (!home) co_return false;
  co_return co_await home->requestUnlock();
}

}  // namespace

LibraryManager::LibraryManager(LibraryManagerQuestions* questions) : questions_(questions) {}

QCoro::Task<> LibraryManager::manageLibraries() {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return;
  LibraryManagerPage::Services services;
  services.store = &home->store();
  services.questions = questions_;
  services.requestUnlock = [home] { return askHomeGate(home); };
  auto* page = new LibraryManagerPage(home->state().currentLibraryId, std::move(services));
  co_await home->showPage(page);
  if (!home) co_return;

  PlovexDatabase& store = home->store();
  const QList<Library> libraries = co_await store.getLibraries();
  const QString key(app_settings::kCurrentLibraryId);
  const std::optional<QString> stored = co_await store.getSetting(key);
  if (!home) co_return;
  const qint64 shown = home->state().currentLibraryId;
  const qint64 current = library_manager_rules::currentLibraryAfterManager(stored, shown, libraries);
  // The stored id names the Library shown, never one that is gone.
  const QString currentText = QString::number(current);
  if (!libraries.isEmpty() && stored != currentText) {
    try {
      co_await store.setSetting(key, currentText);
    } catch (const std::exception& error) {
      qWarning().noquote() << "Could not store the current Library:" << error.what();
    }
    if (!home) co_return;
  }
  PlovexHomePageState& state = home->state();
  state.libraries = libraries;
  state.currentLibraryId = current;
  state.selectedFolder1.clear();
  state.selectedFolder2.clear();
  // Another Library is shown: as when one is chosen, its search starts empty.
  if (current != shown) state.searchText.clear();
  home->refresh();
  co_await home->loadSavedTexts();
}

}  // namespace marrowvane
