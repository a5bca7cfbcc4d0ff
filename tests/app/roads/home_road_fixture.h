#pragma once

// The real program's home screen for tests that go the roads a person goes.
//
// Each test gets a scratch HOME whose Documents folder holds the database (quon.db)
// and the media store, and a MarrowvaneApp built from appHomeServices, the function the
// program's entry point uses: every real feature and every real dialog, the built-in
// Libraries from the build's assets. What differs from the program: the store is this
// test's own PlovexDatabase on that quon.db (the process's instance() would outlive
// the test), the trigger channel has no program behind it, and the maker's services
// (transfer service, web host: downloads page, review counts) are |service|, a
// FakeTransferService on 127.0.0.1. Change more through |changeOptions|.
//
// Put data in with store() and the add helpers, call start(), then drive the window
// with the helpers below and dialog_driver.h: real clicks on the title bar, the
// Transfer page's rows, the sheets, lists and Qt's own file dialog (a path typed into
// it). Check the result where a person sees it (waitForMessage, the dialogs' texts)
// and in store() or on disk (documents()).
//
//   class BackupRoad : public test::HomeRoadFixture {};
//   TEST_F(BackupRoad, ...) {
//     addFile("Route", addLibrary("Travel").id());
//     start();
//     ASSERT_TRUE(openTransferRow("Backup / Restore"));
//     ASSERT_TRUE(ClickRow(ShownList(ShownDialog("Backup / Restore")), "Backup\n", true));
//     ASSERT_TRUE(ChooseInFileDialog(ShownFileDialog("Back Up Marrowvane"), documents("b.quonbackup")));
//     EXPECT_TRUE(waitForMessage("QUON backup saved successfully."));
//   }

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QListView>
#include <QListWidget>
#include <QSet>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <gtest/gtest.h>
#include <cstdlib>
#include <memory>
#include <optional>

#include "app/app_features.h"
#include "app/core/store/app_settings.h"
#include "app/core/home/home_saved_text_list.h"
#include "app/core/home/marrowvane_app.h"
#include "app/core/widgets/message_bar.h"
#include "app/core/store/plovex_database.h"
#include "app/exchange/transfer/transfer_page.h"
#include "dialog_driver.h"
#include "engine/binary_messenger.h"
#include "test_support.h"
#include "tests/app/core/await.h"
#include "tests/app/exchange/exchange_test_support.h"
#include "tests/app/exchange/fake_transfer_service.h"
#include "tests/app/app_theme_environment.h"

namespace marrowvane::test {

class HomeRoadFixture : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    // Quick to come and go; long enough on show to be read.
    MessageBar::setTiming({.enterMs = 5, .displayMs = 4000, .exitMs = 5});
  }

  void SetUp() override {
    // A home of this test's own: Documents, the media store and the dialogs' folder.
    home_ = PrivateHome() + QStringLiteral("/road-%1").arg(++homes());
    ASSERT_TRUE(QDir().mkpath(home_ + QStringLiteral("/Documents")));
    previousHome_ = qEnvironmentVariable("HOME");
    qputenv("HOME", home_.toUtf8());
    service.expiresUtc = QDateTime::currentDateTimeUtc().addSecs(2 * 3600 + 30).toString(Qt::ISODateWithMs);
    PlovexDatabase::Options options;
    options.path = documents(QStringLiteral("quon.db"));
    store_ = std::make_unique<PlovexDatabase>(std::move(options));
  }

  void TearDown() override {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) dialog->reject();
    RunFor(std::chrono::milliseconds(50));
    app_.reset();
    RunFor(std::chrono::milliseconds(50));
    store_.reset();
    qputenv("HOME", previousHome_.toUtf8());
  }

  // --- before start() ---

  PlovexDatabase& store() { return *store_; }
  Library addLibrary(const QString& name) { return Await(store().addLibrary(name)); }
  SavedText addFile(SavedText::Fields fields) { return Await(store().addSavedText(SavedText(std::move(fields)))); }
  SavedText addFile(const QString& name, qint64 library, const QString& folder = {}, const QString& folder2 = {}) {
    SavedText::Fields fields;
    fields.libraryId = library;
    fields.name = name;
    fields.content = name + QStringLiteral(" text");
    fields.blocks = {QuonContentBlock::textBlock(fields.content)};
    fields.folder = folder;
    fields.folder2 = folder2;
    return addFile(std::move(fields));
  }
  void setSetting(QLatin1String key, const QString& value) { Await(store().setSetting(QString(key), value)); }

  // The program's features with a change of the test's (a service's base pointed
  // elsewhere, say) before the screen is made.
  std::function<void(AppFeatureOptions&)> changeOptions;

  // Shows the home screen as the program does and waits for its start-up sequence.
  // The welcome is passed as on every start after the first.
  void start() {
    if (!setting(app_settings::kEmail)) setSetting(app_settings::kEmail, QStringLiteral("ada@example.com"));
    AppFeatureOptions options;
    options.messenger = &link_.app();
    options.bundleFolder = QStringLiteral(MARROWVANE_APP_DATA);
    options.webHost = service.base().toString();
    TransferServiceConfig transfer;
    transfer.base = service.base();
    transfer.displayName = QStringLiteral("QUON Transfer");
    transfer.accessKey = service.accessKey;
    options.transferService = transfer;
    if (changeOptions) changeOptions(options);
    PlovexHomePage::Services services = appHomeServices(options);
    services.store = store_.get();  // this test's quon.db, in place of the one of the process
    app_ = std::make_unique<MarrowvaneApp>(std::move(services));
    app_->resize(1280, 720);
    app_->move(0, 0);
    app_->show();
    ASSERT_TRUE(RunUntil([&] { return app_->windowHandle() && app_->windowHandle()->isExposed(); }));
    watchMessages();
    // Started on the first show; done when the list has its Files.
    ASSERT_TRUE(RunUntil([&] { return !home().state().isLoading && !home().workingOverlay(); }, std::chrono::seconds(30)));
    RunFor(std::chrono::milliseconds(50));
  }

  // --- the window ---

  MarrowvaneApp& app() { return *app_; }
  PlovexHomePage& home() { return *app_->homePage(); }
  QString documents(const QString& name = {}) const {
    return name.isEmpty() ? home_ + QStringLiteral("/Documents") : home_ + QStringLiteral("/Documents/") + name;
  }

  // Clicks the title bar's button named |name| ("newText", "transferFiles", ...).
  bool clickTitleButton(const char* name) {
    auto* button = app_->findChild<QToolButton*>(QLatin1String(name));
    if (!button || !button->isVisible()) return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
  }

  // "Transfer files" in the title bar, then the Transfer page's row |title|.
  bool openTransferRow(const QString& title) {
    if (!clickTitleButton("transferFiles")) return false;
    TransferPage* page = nullptr;
    const bool shown = RunUntil([&] {
      for (TransferPage* candidate : app_->findChildren<TransferPage*>())  // an earlier one may not be deleted yet
        if (candidate->isVisible()) page = candidate;
      return page != nullptr;
    });
    if (!shown) return false;
    RunFor(std::chrono::milliseconds(20));
    return ClickRow(page->list(), title);
  }

  // Makes the Library |name| the one on show, through the Library drop-down.
  bool chooseLibrary(const QString& name) {
    auto* combo = app_->findChild<QComboBox*>(QStringLiteral("libraryDropDown"));
    if (!combo) return false;
    QTest::mouseClick(combo, Qt::LeftButton);
    QListView* list = nullptr;
    if (!RunUntil([&] { return (list = qobject_cast<QListView*>(combo->view())) && list->isVisible(); })) return false;
    // The drop-down takes no click that comes as quick as a double click after it opened.
    RunFor(std::chrono::milliseconds(QApplication::doubleClickInterval() + 50));
    if (!ClickRow(list, name)) return false;
    return RunUntil([&] { return currentLibraryName() == name; });
  }
  QString currentLibraryName() {
    for (const Library& library : home().state().libraries)
      if (library.id() == home().state().currentLibraryId) return library.name();
    return {};
  }

  // Clicks the "File options" button of the list's row for |name|, then its entry
  // |entry|.
  bool fileMenu(const QString& name, const QString& entry) {
    HomeFileListView* view = app_->findChild<HomeFileListView*>();
    if (!view) return false;
    for (int row = 0; row < view->model()->rowCount(); ++row) {
      const QModelIndex index = view->model()->index(row, 0);
      if (index.data().toString() != name) continue;
      view->scrollTo(index);
      const QRect place = view->visualRect(index);
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(place.right() - 24, place.center().y()));
      return ClickMenuEntry(entry);
    }
    return false;
  }

  // Every message the message bar showed since start(), in order.
  const QStringList& messages() const { return messages_; }
  // Waits until the message bar has shown |text|.
  bool waitForMessage(const QString& text, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return RunUntil([&] { return messages_.contains(text); }, timeout);
  }

  // --- the store, read anew ---

  QList<SavedText> storedFiles() { return Await(store().getSavedTexts()); }
  QList<Library> storedLibraries() { return Await(store().getLibraries()); }
  std::optional<Library> storedLibrary(const QString& name) {
    for (const Library& library : storedLibraries())
      if (library.name() == name) return library;
    return std::nullopt;
  }
  // The names of the stored Files of Library |library|, sorted.
  QStringList storedNames(qint64 library) {
    QStringList names;
    for (const SavedText& file : storedFiles())
      if (file.libraryId() == library) names.append(file.name());
    names.sort();
    return names;
  }
  std::optional<QString> setting(QLatin1String key) { return Await(store().getSetting(QString(key))); }

  FakeTransferService service;

 private:
  static int& homes() {
    static int count = 0;
    return count;
  }

  // Keeps what the message bar shows, as a person reading it would.
  void watchMessages() {
    auto* watch = new QTimer(app_.get());
    QObject::connect(watch, &QTimer::timeout, app_.get(), [this] {
      const QString text = home().messageBar()->currentText();
      if (!text.isEmpty() && (messages_.isEmpty() || messages_.constLast() != text)) messages_.append(text);
    });
    watch->start(2);
  }

  QString home_, previousHome_;
  MessengerLink link_;
  std::unique_ptr<PlovexDatabase> store_;
  std::unique_ptr<MarrowvaneApp> app_;
  QStringList messages_;
};

}  // namespace marrowvane::test
