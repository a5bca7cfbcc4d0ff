#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/core/widgets/app_page.h"
#include "app/core/home/home_context.h"
#include "app/core/home/home_features.h"
#include "app/core/store/plovex_database.h"
#include "app/core/home/plovex_home_page.h"

namespace marrowvane::test {

// A home screen as a feature sees it, without the screen: the state, a real store,
// and a record of everything the feature asked of the screen. Feature tests attach
// their feature to one of these.
class FakeHomeContext : public HomeContext {
 public:
  explicit FakeHomeContext(PlovexDatabase& store, BinaryMessenger* messenger = nullptr)
      : store_(store), messenger_(messenger) {
    window_.resize(1280, 720);
  }

  PlovexHomePageState homeState;
  std::vector<QString> messages;
  std::vector<QString> workingShown;  // every showWorking message, in order
  bool working = false;
  std::vector<std::pair<qint64, qint64>> progress;
  std::vector<QString> details;       // every working detail line, in order
  std::function<void()> workingCancel;  // the overlay's Cancel while one is offered
  int refreshes = 0;
  int reloads = 0;      // loadSavedTexts
  int restarts = 0;     // loadSettingsAndTexts
  int cleared = 0;      // clearAfterFailure
  // The gate's answer and how often it was asked.
  bool unlockAnswer = true;
  int unlockAsked = 0;
  // Pages the feature showed, each as its own window until it finishes; |onPage| runs
  // as each one is shown and may finish it, else the test drives it from |pages|.
  std::vector<QPointer<AppPage>> pages;
  std::function<void(AppPage*)> onPage;
  // The entry points features call on one another.
  std::vector<std::optional<SavedText>> editorsOpened;
  std::vector<SavedText> viewsOpened, copied;
  int minimized = 0;
  int triggerStarts = 0;

  PlovexHomePageState& state() override { return homeState; }
  void refresh() override { ++refreshes; }
  PlovexDatabase& store() override { return store_; }
  BinaryMessenger* messenger() override { return messenger_; }
  QWidget* window() override { return &window_; }

  QCoro::Task<> loadSavedTexts() override {
    ++reloads;
    PlovexDatabase& store = store_;
    homeState.savedTexts = co_await store.getSavedTexts();
    homeState.isLoading = false;
  }
  QCoro::Task<> loadSettingsAndTexts() override {
    ++restarts;
    PlovexDatabase& store = store_;
    homeState.libraries = co_await store.getLibraries();
    homeState.savedTexts = co_await store.getSavedTexts();
  }
  void showMessage(const QString& text) override { messages.push_back(text); }
  void showWorking(const QString& message) override {
    workingShown.push_back(message);
    working = true;
    workingCancel = nullptr;
  }
  void setWorkingProgress(qint64 done, qint64 total) override { progress.emplace_back(done, total); }
  void setWorkingDetail(const QString& text) override { details.push_back(text); }
  void setWorkingCancel(std::function<void()> cancel) override { workingCancel = std::move(cancel); }
  void hideWorking() override {
    working = false;
    workingCancel = nullptr;
  }
  // Presses the overlay's Cancel, as the person does; false when none is offered.
  bool pressCancel() {
    if (!workingCancel) return false;
    const std::function<void()> cancel = std::exchange(workingCancel, nullptr);
    cancel();
    return true;
  }
  QCoro::Task<bool> requestUnlock(bool) override {
    ++unlockAsked;
    co_return unlockAnswer;
  }
  QCoro::Task<QVariant> showPage(AppPage* page) override {
    QPointer<AppPage> shown(page);
    pages.push_back(shown);
    page->setParent(&window_, Qt::Window);
    page->resize(window_.size());
    page->show();
    if (onPage) onPage(page);
    QVariant result = co_await pageFinished(shown);
    if (shown) shown->deleteLater();
    co_return result;
  }
  QCoro::Task<> openTextEditor(std::optional<SavedText> existingItem) override {
    editorsOpened.push_back(std::move(existingItem));
    co_return;
  }
  QCoro::Task<> openTextView(SavedText item) override {
    viewsOpened.push_back(std::move(item));
    co_return;
  }
  QCoro::Task<> copySavedText(SavedText item) override {
    copied.push_back(std::move(item));
    co_return;
  }
  QCoro::Task<> returnToPreviousApp() override {
    ++minimized;
    co_return;
  }
  QCoro::Task<> startTriggerMonitor() override {
    ++triggerStarts;
    co_return;
  }
  // The default File pages unless a test puts its own here.
  std::unique_ptr<FilePagesFeature> pagesFeature = std::make_unique<FilePagesFeature>();
  FilePagesFeature& filePages() override { return *pagesFeature; }

 protected:
  void clearAfterFailure() override {
    ++cleared;
    working = false;
    workingCancel = nullptr;
  }

 private:
  PlovexDatabase& store_;
  BinaryMessenger* messenger_;
  QWidget window_;
};

}  // namespace marrowvane::test
