// The Transfer page, the "Transfer Ready" dialog, the code prompt and the Download
// Library sheet on a real X server, driven through the app's own window as a user
// would: the real dialogs, a fake service and download page on 127.0.0.1. Pictures
// go to MARROWVANE_SCREENSHOT_DIR when it is set.
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWindow>
#include <gtest/gtest.h>

#include "app/core/store/app_settings.h"
#include "app/core/home/marrowvane_app.h"
#include "app/core/store/plovex_database.h"
#include "app/core/home/welcome_questions.h"
#include "app/exchange/transfer/transfer_exchange.h"
#include "app/exchange/transfer/transfer_page.h"
#include "engine/binary_messenger.h"
#include "tests/app/exchange/exchange_test_support.h"
#include "tests/app/exchange/fake_transfer_service.h"
#include "test_support.h"
#include "tests/app/core/await.h"
#include "tests/app/app_theme_environment.h"

namespace marrowvane {
namespace {

using test::Await;
using test::FakeTransferService;
using test::RunUntil;
using test::S;

class NoWelcome : public WelcomeQuestions {
 public:
  QCoro::Task<> welcome(QWidget*, QString, WelcomeSave save) override {
    co_await save(QStringLiteral("Ada"), QStringLiteral("ada@example.com"));
  }
};

// Saves a grab of the screen area where the fixture places the window, but only when
// MARROWVANE_SCREENSHOT_DIR is set. Without it the function returns at once, so runs without the
// variable neither wait nor write files.
void Picture(const char* name) {
  const char* folder = std::getenv("MARROWVANE_SCREENSHOT_DIR");
  if (!folder) return;
  // The event loop runs rather than the thread sleeping, so queued paint and load events are
  // processed before the grab.
  test::RunFor(std::chrono::milliseconds(300));  // painted, icons loaded
  // The app's window (1280 by 720 at the screen's corner) and whatever is over it.
  QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1280, 720).save(QString::fromUtf8(folder) + "/" + name);
}

// The modal dialog on show whose object name is |name|, once there is one.
QDialog* DialogNamed(const QString& name) {
  // Matches a visible dialog by object name or by window title, and an empty |name| matches any
  // visible dialog. If several match, the last one in topLevelWidgets wins. If RunUntil gives up
  // first, this stays null, and callers catch that with ASSERT_TRUE.
  QDialog* found = nullptr;
  RunUntil([&] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible() &&
                                                         (name.isEmpty() || dialog->objectName() == name ||
                                                          dialog->windowTitle() == name))
        found = dialog;
    return found != nullptr;
  });
  return found;
}

// Each test gets a fresh store holding one library of three texts and a TransferExchange aimed at
// the fake service. The app window is shown at 1280 by 720 at the screen's origin, the same area
// Picture grabs.
class TransferScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two hours and thirty seconds ahead; SendALibraryAndShowItsCode expects the ready dialog to
    // say "about 2 hours" for this.
    fake.expiresUtc = QDateTime::currentDateTimeUtc().addSecs(2 * 3600 + 30).toString(Qt::ISODateWithMs);
    store = std::make_unique<PlovexDatabase>(test::StoreAt(documents.filePath("quon.db")));
    const Library travel = Await(store->addLibrary("Travel Notes"));
    // Three texts in "Travel Notes" give the "3 files" that the send confirmation is expected to
    // name.
    for (const char* name : {"Packing list", "Route", "Hotels"}) {
      SavedText::Fields f;
      f.libraryId = travel.id();
      f.name = name;
      f.blocks = {QuonContentBlock::textBlock(name)};
      Await(store->addSavedText(SavedText(f)));
    }
    Await(store->setSetting(QString(app_settings::kEmail), QStringLiteral("ada@example.com")));

    PlovexHomePage::Services services;
    services.store = store.get();
    services.messenger = &link.app();
    services.welcome = &welcome;
    TransferExchange::Options options;
    options.portable.documentsFolder = documents.path();
    TransferServiceConfig service;
    service.base = fake.base();
    service.displayName = QStringLiteral("QUON Transfer");
    service.accessKey = fake.accessKey;
    options.service = service;
    options.temporaryFolder = temporary.path();
    // The web host is the fake's base, so the Download Library sheet fetches its page from the
    // fake, where DownloadLibraryListsThePage plants "/downloads/".
    options.webHost = fake.base().toString();
    services.features.exchange = std::make_unique<TransferExchange>(std::move(options));
    // The app does not load on its first show; loadSettingsAndTexts is awaited explicitly below,
    // so loading has finished before any test body runs.
    services.startOnFirstShow = false;
    app = std::make_unique<MarrowvaneApp>(std::move(services));
    app->setWindowTitle(QStringLiteral("Marrowvane"));
    app->resize(1280, 720);
    app->move(0, 0);
    app->show();
    // Clicks and grabs need a mapped, exposed window; a failure here stops the test before any of
    // them.
    ASSERT_TRUE(RunUntil([&] { return app->windowHandle() && app->windowHandle()->isExposed(); }));
    Await(app->homePage()->loadSettingsAndTexts());
  }
  // Visible dialogs are rejected first so no modal one outlives the app. The short event-loop run
  // lets those rejections finish. The app is reset before the store because the app only holds a
  // raw pointer to it.
  void TearDown() override {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) dialog->reject();
    test::RunFor(std::chrono::milliseconds(50));
    app.reset();
    store.reset();
  }

  // Opens the page through its toolbar button, as a user would, and returns null if no visible
  // TransferPage appears.
  TransferPage* openTransferPage() {
    app->findChild<QToolButton*>(QStringLiteral("transferFiles"))->click();
    TransferPage* page = nullptr;
    RunUntil([&] {
      page = app->findChild<TransferPage*>();
      return page && page->isVisible();
    });
    return page;
  }
  // Emits itemClicked for every row whose Qt::UserRole data equals |code|, standing for a user's
  // click; a code no row carries does nothing.
  void tap(TransferPage* page, const char* code) {
    QListWidget* list = page->list();
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->data(Qt::UserRole).toString() == QLatin1String(code)) emit list->itemClicked(list->item(i));
  }

  // Members are destroyed in reverse order of declaration, so the app and store go before the fake
  // service, the messenger link and the temporary folders they use.
  QTemporaryDir documents, temporary;
  MessengerLink link;
  NoWelcome welcome;
  FakeTransferService fake;
  std::unique_ptr<PlovexDatabase> store;
  std::unique_ptr<MarrowvaneApp> app;
};

TEST_F(TransferScreens, SendALibraryAndShowItsCode) {
  TransferPage* page = openTransferPage();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->list()->count(), 13);  // twelve rows and the divider
  Picture("transfer_page.png");

  tap(page, "send_library");
  // Found here by its window title rather than its object name.
  QDialog* choose = DialogNamed(QStringLiteral("Choose Library to Send"));
  ASSERT_TRUE(choose);
  auto* choices = choose->findChild<QListWidget*>(QStringLiteral("choices"));
  const QList<QListWidgetItem*> travel = choices->findItems(QStringLiteral("Travel Notes"), Qt::MatchExactly);
  ASSERT_EQ(travel.size(), 1);
  emit choices->itemClicked(travel[0]);
  QDialog* ask = DialogNamed(QStringLiteral("Send Library?"));
  ASSERT_TRUE(ask);
  EXPECT_TRUE(ask->findChild<QLabel*>(QStringLiteral("confirmationText"))->text().contains("Send \"Travel Notes\" with 3 files to QUON Transfer?"));
  ask->findChild<QPushButton*>(QStringLiteral("acceptButton"))->click();

  QDialog* ready = DialogNamed(QStringLiteral("transferReady"));
  ASSERT_TRUE(ready);
  const QString code = ready->findChild<QLabel*>(QStringLiteral("transferCode"))->text();
  EXPECT_EQ(code.size(), 6);
  // Exactly one payload is held under the shown code, so the label shows the code the service
  // issued for this upload.
  EXPECT_EQ(fake.payloads.count(code), 1u);
  EXPECT_EQ(S(ready->findChild<QLabel*>(QStringLiteral("transferExpiry"))->text()), "The code expires in about 2 hours.");
  bool uploaded = false;
  // The success line is searched for among all labels because it is not looked up by object name.
  for (QLabel* label : ready->findChildren<QLabel*>())
    uploaded |= label->text() == u"Travel Notes was uploaded successfully.";
  EXPECT_TRUE(uploaded);
  Picture("transfer_ready.png");
  ready->findChild<QPushButton*>(QStringLiteral("doneButton"))->click();
  EXPECT_TRUE(RunUntil([&] { return !ready || !ready->isVisible(); }));
}

TEST_F(TransferScreens, TheCodePromptTakesOnlySixDigits) {
  TransferPage* page = openTransferPage();
  ASSERT_TRUE(page);
  tap(page, "receive");
  QDialog* prompt = DialogNamed(QStringLiteral("receiveTransfer"));
  ASSERT_TRUE(prompt);
  auto* field = prompt->findChild<QLineEdit*>(QStringLiteral("transferCodeField"));
  auto* notice = prompt->findChild<QLabel*>(QStringLiteral("transferCodeNotice"));
  EXPECT_EQ(field->maxLength(), 6);
  EXPECT_EQ(S(field->placeholderText()), "000000");
  // Six characters, so maxLength lets them all in, but not all of them are digits.
  field->setText(QStringLiteral("12a456"));
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(field, &enter);  // Enter: no word
  EXPECT_TRUE(prompt->isVisible());
  // Enter alone leaves the prompt open and shows no notice; only the Receive button below reveals
  // the notice.
  EXPECT_FALSE(notice->isVisible());
  prompt->findChild<QPushButton*>(QStringLiteral("receiveButton"))->click();
  EXPECT_TRUE(prompt->isVisible());
  EXPECT_TRUE(notice->isVisible());
  EXPECT_EQ(S(notice->text()), "Enter all six digits.");
  Picture("receive_code.png");

  // A well-formed code passes the prompt's check and reaches the fake as exactly one request
  // carrying that code.
  field->setText(QStringLiteral("000000"));  // no such code at the fake
  prompt->findChild<QPushButton*>(QStringLiteral("receiveButton"))->click();
  EXPECT_TRUE(RunUntil([&] { return fake.requests.size() == 1; }));
  EXPECT_EQ(S(fake.requests[0].code), "000000");
}

TEST_F(TransferScreens, DownloadLibraryListsThePage) {
  // Three links in different forms: a percent-encoded space, an upper-case extension, and an
  // absolute path with a query.
  fake.pages["/downloads/"] = FakeTransferService::Reply{
      200, {}, R"(<a href="Travel%20Notes.quon">Travel</a> <a href="Recipes.QUON">Recipes</a>
                  <a href="/downloads/Garden.quon?v=2">Garden</a>)", false};
  TransferPage* page = openTransferPage();
  ASSERT_TRUE(page);
  tap(page, "download_library");
  QDialog* sheet = DialogNamed(QStringLiteral("downloadLibrary"));
  ASSERT_TRUE(sheet);
  auto* list = sheet->findChild<QListWidget*>(QStringLiteral("downloadChoices"));
  ASSERT_EQ(list->count(), 3);
  // The percent-encoded space is decoded in the shown name.
  EXPECT_EQ(S(list->item(0)->text()), "Travel Notes.quon");
  // The path and the query of the third link are dropped, leaving only the file name.
  EXPECT_EQ(S(list->item(2)->text()), "Garden.quon");
  // The sheet must be at least 80 percent of the 720-pixel window, less one pixel for rounding:
  // 576 - 1 = 575.
  EXPECT_GE(sheet->height(), 720 * 80 / 100 - 1);
  Picture("download_library.png");
  sheet->reject();
}

}  // namespace
}  // namespace marrowvane
