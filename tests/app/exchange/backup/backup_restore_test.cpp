// Backup and restore as the home screen runs them: the sheet, the dialogs' answers, the
// gate, the overlay and its progress, the confirmation and every message.
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/store/app_closing.h"
#include "app/core/store/start_action.h"
#include "app/exchange/backup/backup_restore.h"
#include "backup_test_support.h"
#include "test_support.h"
#include "tests/app/core/fake_home_context.h"

namespace marrowvane {
namespace {

using test::Await;
using test::Installation;
using test::S;

// Records what each question was given and hands back preset answers. An unset menu or path acts
// as a cancel, and the confirmation defaults to yes.
class FakeBackupQuestions : public BackupRestoreQuestions {
 public:
  std::optional<MenuChoice> menu;
  std::optional<QString> savePath, openPath;
  bool confirmAnswer = true;
  std::vector<std::pair<QString, QString>> saves;  // title, suggested name
  std::vector<QString> opens;
  std::vector<RestoreConfirmation> confirmations;
  // Runs inside confirmRestore before the answer is returned, so a test can act at the moment the
  // user is being asked.
  std::function<void()> onConfirm;

  // Each answer is handed out as a copy: co_return of a member would move it away.
  QCoro::Task<std::optional<MenuChoice>> chooseBackupOrRestore(QWidget*) override { co_return std::optional(menu); }
  QCoro::Task<std::optional<QString>> chooseBackupPath(QWidget*, QString title, QString suggested) override {
    saves.emplace_back(title, suggested);
    co_return std::optional(savePath);
  }
  QCoro::Task<std::optional<QString>> chooseBackupToRestore(QWidget*, QString title) override {
    opens.push_back(title);
    co_return std::optional(openPath);
  }
  QCoro::Task<bool> confirmRestore(QWidget*, RestoreConfirmation confirmation) override {
    confirmations.push_back(confirmation);
    if (onConfirm) onConfirm();
    co_return confirmAnswer;
  }
};

class BackupAndRestore : public ::testing::Test {
 protected:
  // The feature keeps a pointer to questions, which is declared before feature and so is destroyed
  // after it.
  void SetUp() override {
    test::FillSample(installation);
    home = std::make_unique<test::FakeHomeContext>(installation.store());
    BackupRestore::Options options;
    options.questions = &questions;
    options.documentsFolder = installation.documents();
    options.settleMilliseconds = 0;
    feature = std::make_unique<BackupRestore>(options);
    feature->attach(home.get());
  }

  // An empty string when no message has been shown.
  std::string lastMessage() const { return home->messages.empty() ? std::string() : S(home->messages.back()); }
  // The restore_ folders of the media store.
  QStringList restoreFolders() {
    QStringList found;
    for (const char* kind : {"quon_images", "quon_pdfs", "quon_audio", "quon_videos"})
      for (const QString& name : QDir(installation.documents() + "/" + kind).entryList({"restore_*"}, QDir::Dirs))
        found << QString(kind) + "/" + name;
    return found;
  }
  // A backup of the sample as it is now, then the installation changed.
  QString backupThenChange() {
    const QString path = root.path() + "/sample.quonbackup";
    saveQuonBackup(path, installation.snapshot());
    installation.library("Made after");
    installation.setting("email", "later@example.org");
    return path;
  }

  // root is declared before installation, whose initializer builds its path from root.path().
  QTemporaryDir root;
  Installation installation{root.path() + "/documents"};
  FakeBackupQuestions questions;
  std::unique_ptr<test::FakeHomeContext> home;
  std::unique_ptr<BackupRestore> feature;
};

TEST_F(BackupAndRestore, BackupAsksWhereAndSaysItSaved) {
  questions.savePath = root.path() + "/out.quonbackup";
  Await(feature->backupQuon());
  ASSERT_EQ(questions.saves.size(), 1u);
  EXPECT_EQ(S(questions.saves[0].first), "Back Up Marrowvane");
  // The suggested name is the prefix followed by eight digits, an underscore, four digits and the
  // backup ending.
  EXPECT_TRUE(QRegularExpression("^QUON_Backup_\\d{8}_\\d{4}\\.quonbackup$").match(questions.saves[0].second).hasMatch())
      << S(questions.saves[0].second);
  EXPECT_EQ(lastMessage(), "QUON backup saved successfully.");
  EXPECT_EQ(home->workingShown, std::vector<QString>{"Working..."});
  EXPECT_FALSE(home->working);
  ASSERT_FALSE(home->progress.empty());
  EXPECT_EQ(home->progress.back().first, home->progress.back().second);
  // Reading the saved file back shows it holds as many files as the installation.
  EXPECT_EQ(readBackupSummary(*questions.savePath).fileCount, installation.files().size());
}

TEST_F(BackupAndRestore, CancellingStopsWithoutAWord) {
  // Each question is left unanswered here, so every operation stops at its first dialog.
  Await(feature->backupQuon());  // no path chosen
  Await(feature->restoreQuon());
  questions.menu.reset();
  Await(feature->showBackupRestoreMenu());
  EXPECT_TRUE(home->messages.empty());
  EXPECT_TRUE(home->workingShown.empty());
  EXPECT_EQ(questions.saves.size(), 1u);
  EXPECT_EQ(questions.opens, std::vector<QString>{"Restore Marrowvane"});
}

TEST_F(BackupAndRestore, AFailedBackupKeepsTheEarlierFile) {
  questions.savePath = root.path() + "/out.quonbackup";
  test::WriteAll(*questions.savePath, "earlier");
  // A folder named like a PDF makes the backup fail when it tries to read it as a file.
  QDir().mkpath(installation.documents() + "/quon_pdfs/folder.pdf");
  installation.file(1, "Broken", {QuonContentBlock::pdfBlock(installation.documents() + "/quon_pdfs/folder.pdf", "x")});
  Await(feature->backupQuon());
  EXPECT_EQ(lastMessage().rfind("Could not create backup: Cannot read \"folder.pdf\"", 0), 0u) << lastMessage();
  // The file that was already at the chosen path still holds "earlier" after the failure.
  EXPECT_EQ(test::ReadAll(*questions.savePath), "earlier");
  EXPECT_FALSE(home->working);
}

TEST_F(BackupAndRestore, RestoreReplacesEverythingAndRunsTheStartUpAgain) {
  const QList<Library> libraries = installation.libraries();
  const QList<BackupSetting> settings = installation.settings();
  questions.openPath = backupThenChange();
  Await(feature->restoreQuon());
  EXPECT_EQ(lastMessage(), "QUON restored successfully.");

  ASSERT_EQ(questions.confirmations.size(), 1u);
  const RestoreConfirmation& asked = questions.confirmations[0];
  EXPECT_EQ(S(asked.title), "Restore Backup?");
  EXPECT_EQ(S(asked.acceptText), "Restore");
  // The confirmation describes the backup as it was when saved, with 3 libraries and 7 files,
  // before "Made after" was added.
  EXPECT_TRUE(QRegularExpression("^Backup: sample\\.quonbackup\\nCreated: \\d{4}-.*Z\\nLibraries: 3\\nFiles: 7\\n\\n"
                                 "Restore will replace all Libraries, Files, pictures, PDFs, and QUON settings "
                                 "currently on this device with the contents of this backup\\.$")
                  .match(asked.text)
                  .hasMatch())
      << S(asked.text);

  // "Reading backup..." is shown before the confirmation and "Working..." after it, and home's
  // start-up runs again once.
  EXPECT_EQ(home->workingShown, (std::vector<QString>{"Reading backup...", "Working..."}));
  EXPECT_FALSE(home->working);
  EXPECT_FALSE(home->progress.empty());
  EXPECT_EQ(home->restarts, 1);
  EXPECT_EQ(installation.libraries(), libraries);
  EXPECT_EQ(installation.settings(), settings);
  EXPECT_EQ(restoreFolders().size(), 4);
}

TEST_F(BackupAndRestore, RestoreAsksTheGateWhileProtectionIsOn) {
  questions.openPath = backupThenChange();
  home->homeState.securityEnabled = true;
  // While protection is on, a refused unlock stops the restore before any file dialog opens.
  home->unlockAnswer = false;
  Await(feature->restoreQuon());
  EXPECT_EQ(home->unlockAsked, 1);
  EXPECT_TRUE(questions.opens.empty());

  home->unlockAnswer = true;
  Await(feature->restoreQuon());
  EXPECT_EQ(home->unlockAsked, 2);
  EXPECT_EQ(lastMessage(), "QUON restored successfully.");
}

TEST_F(BackupAndRestore, DecliningTheConfirmationChangesNothing) {
  questions.openPath = backupThenChange();
  const QList<Library> libraries = installation.libraries();
  const QList<SavedText> files = installation.files();
  const QList<BackupSetting> settings = installation.settings();
  const QStringList media = test::FilesBelow(installation.documents());
  questions.confirmAnswer = false;
  Await(feature->restoreQuon());
  EXPECT_TRUE(home->messages.empty());
  // Only the read before the confirmation shows the overlay. After a decline, the data, the media
  // files and the absence of restore_ folders are all as before.
  EXPECT_EQ(home->workingShown, std::vector<QString>{"Reading backup..."});
  EXPECT_FALSE(home->working);
  EXPECT_EQ(installation.libraries(), libraries);
  EXPECT_EQ(installation.files(), files);
  EXPECT_EQ(installation.settings(), settings);
  EXPECT_EQ(test::FilesBelow(installation.documents()), media);
  EXPECT_TRUE(restoreFolders().isEmpty());
}

TEST_F(BackupAndRestore, EveryFailureSaysWhyAndLeavesTheDatabase) {
  const QList<Library> libraries = installation.libraries();
  const QList<SavedText> files = installation.files();
  const QList<BackupSetting> settings = installation.settings();
  const QString sample = root.path() + "/sample.quonbackup";
  saveQuonBackup(sample, installation.snapshot());
  const QByteArray whole = test::ReadAll(sample);
  const struct {
    const char* what;
    QByteArray bytes;
    std::string message;  // a prefix
    bool confirmed;       // the failure comes after the confirmation
  } cases[] = {
      {"empty", "", "Could not restore backup: The selected backup is empty.", false},
      {"truncated", whole.left(whole.size() / 2), "Could not restore backup: The file is not valid JSON: ", false},
      {"another format", test::Fixture("library.quon"), "Could not restore backup: This is not a valid QUON backup.",
       false},
      {"no libraries", R"({"format":"QUON_BACKUP","libraries":[]})",
       "Could not restore backup: This backup contains no libraries.", false},
      {"bad media", R"({"format":"QUON_BACKUP","libraries":[{"items":[{"blocks":[{"type":"image","data":"A"}]}]}]})",
       "Could not restore backup: A media block holds invalid Base64 data.", false},
      {"duplicate Library ids",
       R"({"format":"QUON_BACKUP","libraries":[{"id":3,"name":"A","items":[{"blocks":[{"type":"image","data":"QUJD"}]}]},)"
       R"({"id":3,"name":"B"}]})",
       "Could not restore backup: UNIQUE constraint failed: libraries.id", true},
  };
  for (const auto& c : cases) {
    const QString path = root.path() + "/case.quonbackup";
    test::WriteAll(path, c.bytes);
    questions.openPath = path;
    questions.confirmations.clear();
    Await(feature->restoreQuon());
    // rfind with position 0 returns 0 only when the message starts with the expected prefix.
    EXPECT_EQ(lastMessage().rfind(c.message, 0), 0u) << c.what << ": " << lastMessage();
    EXPECT_EQ(questions.confirmations.size(), c.confirmed ? 1u : 0u) << c.what;
    EXPECT_FALSE(home->working) << c.what;
    EXPECT_EQ(installation.libraries(), libraries) << c.what;
    EXPECT_EQ(installation.files(), files) << c.what;
    EXPECT_EQ(installation.settings(), settings) << c.what;
  }
  EXPECT_EQ(home->restarts, 0);
  // The media the refused restore had written stay in their new folders.
  EXPECT_EQ(test::FilesBelow(installation.documents()).filter("/restore_").size(), 1);
}

// Each choice on the sheet leads to its operation, and each operation asks its file question once.
TEST_F(BackupAndRestore, TheSheetLeadsToItsOperations) {
  questions.menu = BackupRestoreQuestions::MenuChoice::Backup;
  Await(feature->showBackupRestoreMenu());
  EXPECT_EQ(questions.saves.size(), 1u);
  questions.menu = BackupRestoreQuestions::MenuChoice::Restore;
  Await(feature->showBackupRestoreMenu());
  EXPECT_EQ(questions.opens.size(), 1u);
}

TEST_F(BackupAndRestore, AScreenThatGoesAwayDuringTheConfirmationIsLeftAlone) {
  questions.openPath = backupThenChange();
  const QList<Library> libraries = installation.libraries();
  // Home is destroyed while the confirmation is up. The restore must then change nothing and
  // create no restore_ folders.
  questions.onConfirm = [&] { home.reset(); };
  Await(feature->restoreQuon());
  EXPECT_EQ(installation.libraries(), libraries);
  EXPECT_TRUE(restoreFolders().isEmpty());
}

// --- closing the window during a restore ----------------------------------------------

class ClosingDuringARestore : public BackupAndRestore {
 protected:
  // The app_closing state is reset both before and after each test, so no close carries over
  // between tests.
  void SetUp() override {
    BackupAndRestore::SetUp();
    app_closing::resetForTests();
    // Media enough that writing them outlasts a turn of the event loop.
    installation.file(1, "Film", {QuonContentBlock::videoBlock(installation.media("quon_videos", "quon_8_film.mp4",
                                                                                   test::Noise(24 << 20, 3)))});
  }
  void TearDown() override { app_closing::resetForTests(); }

  // A restore of |backup|, confirmed; the window closes as its media are being written:
  // the screen goes, then the app waits for the restore with |grace|.
  void restoreAndCloseTheWindow(const QString& backup, std::chrono::milliseconds grace) {
    // singleShot(0) moves the close out of the confirmation call into a later turn of the event
    // loop, after the restore has gone on to write media. Home goes first, then close waits up to
    // the grace for the restore, with an overall limit of 30 seconds.
    questions.openPath = backup;
    questions.onConfirm = [this, grace] {
      QTimer::singleShot(0, [this, grace] {
        home.reset();
        app_closing::close([this] { closed = true; }, {.grace = grace, .limit = std::chrono::seconds(30)});
      });
    };
    startAction(feature->restoreQuon(), {});
    // closed is set only by the callback given to close.
    ASSERT_TRUE(test::RunUntil([&] { return closed; }, std::chrono::seconds(30)));
  }

  bool closed = false;
};

TEST_F(ClosingDuringARestore, WithinTheGraceTheRestoreEndsWithTheDatabaseReplaced) {
  const QList<Library> libraries = installation.libraries();
  const QList<BackupSetting> settings = installation.settings();
  const QString backup = backupThenChange();
  restoreAndCloseTheWindow(backup, std::chrono::seconds(20));
  EXPECT_EQ(installation.libraries(), libraries);
  EXPECT_EQ(installation.settings(), settings);
  // The sample's 7 files plus the video added in SetUp make the 8 restored from the backup.
  EXPECT_EQ(installation.files().size(), 8);
  EXPECT_EQ(restoreFolders().size(), 4);
}

TEST_F(ClosingDuringARestore, StoppedByTheCloseItLeavesTheDatabaseAsItWas) {
  const QString backup = backupThenChange();
  const QList<Library> libraries = installation.libraries();
  const QList<SavedText> files = installation.files();
  const QList<BackupSetting> settings = installation.settings();
  // With no grace, the close stops the restore. The expected values were captured after the
  // changes, so equal values mean the restore did not replace the database.
  restoreAndCloseTheWindow(backup, std::chrono::milliseconds(0));
  EXPECT_EQ(installation.libraries(), libraries);
  EXPECT_EQ(installation.files(), files);
  EXPECT_EQ(installation.settings(), settings);
}

// --- the dialogs --------------------------------------------------------------------

TEST(BackupRestoreDialogs, TheSheetOffersBackupAndRestore) {
  QWidget window;
  window.resize(900, 600);
  window.show();
  std::optional<std::optional<BackupRestoreQuestions::MenuChoice>> answer;
  auto ask = [&]() -> QCoro::Task<> { answer = co_await DialogBackupRestoreQuestions::shared().chooseBackupOrRestore(&window); };
  QCoro::Task<> asking = ask();
  QDialog* dialog = nullptr;
  ASSERT_TRUE(test::RunUntil([&] {
    dialog = window.findChild<QDialog*>();
    return dialog && dialog->isVisible();
  }));
  auto* list = dialog->findChild<QListWidget*>("backupRestoreChoices");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(S(list->item(0)->text()), "Backup\nSave all QUON Libraries, Files, pictures, PDFs, and settings");
  EXPECT_EQ(S(list->item(1)->text()), "Restore\nReplace this device's QUON data from a backup");
  // Along the bottom of the window, its whole width.
  EXPECT_EQ(dialog->geometry().bottom(), window.geometry().bottom());
  EXPECT_EQ(dialog->width(), window.width());
  test::RunFor(std::chrono::milliseconds(100));
  // Screenshots are taken only when this environment variable is set, so ordinary runs write no
  // files.
  if (const char* folder = std::getenv("MARROWVANE_SCREENSHOT_DIR")) {
    dialog->grab().save(QString::fromUtf8(folder) + "/backup_restore_sheet.png");
    QProcess::execute("import", {"-window", "root", QString::fromUtf8(folder) + "/backup_restore_sheet_screen.png"});
  }
  // Emitting itemClicked on the second row stands for a click on Restore.
  emit list->itemClicked(list->item(1));
  ASSERT_TRUE(test::RunUntil([&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, BackupRestoreQuestions::MenuChoice::Restore);
}

TEST(BackupRestoreDialogs, TheConfirmationShowsTheFileNameAsPlainText) {
  QWidget window;
  window.resize(900, 600);
  window.show();
  BackupSummary summary;
  summary.libraryCount = 2;
  summary.fileCount = 7;
  summary.createdUtc = "2024-05-06T07:08:09.123Z";
  RestoreConfirmation confirmation;
  // The file name carries markup, and the label must show it as plain text instead of rendering
  // it.
  confirmation.text = restoreConfirmationText(summary, "<b>mine</b>.quonbackup");
  std::optional<bool> answer;
  auto ask = [&]() -> QCoro::Task<> { answer = co_await DialogBackupRestoreQuestions::shared().confirmRestore(&window, confirmation); };
  QCoro::Task<> asking = ask();
  QDialog* dialog = nullptr;
  ASSERT_TRUE(test::RunUntil([&] {
    dialog = window.findChild<QDialog*>();
    return dialog && dialog->isVisible();
  }));
  EXPECT_EQ(S(dialog->windowTitle()), "Restore Backup?");
  QLabel* text = nullptr;
  for (QLabel* label : dialog->findChildren<QLabel*>())
    if (label->text().contains("Files: 7")) text = label;
  ASSERT_TRUE(text);
  EXPECT_EQ(text->textFormat(), Qt::PlainText);
  EXPECT_TRUE(text->text().startsWith("Backup: <b>mine</b>.quonbackup\n"));
  test::RunFor(std::chrono::milliseconds(200));
  if (const char* folder = std::getenv("MARROWVANE_SCREENSHOT_DIR")) {
    dialog->grab().save(QString::fromUtf8(folder) + "/restore_confirmation.png");
    QProcess::execute("import", {"-window", "root", QString::fromUtf8(folder) + "/restore_confirmation_screen.png"});
  }
  QPushButton* cancel = nullptr;
  // Cancel is found by its text, and the accept button by its object name.
  for (QPushButton* button : dialog->findChildren<QPushButton*>())
    if (button->text() == "Cancel") cancel = button;
  ASSERT_TRUE(cancel);
  QPushButton* accept = dialog->findChild<QPushButton*>("acceptButton");
  ASSERT_TRUE(accept);
  EXPECT_EQ(S(accept->text()), "Restore");
  cancel->click();
  ASSERT_TRUE(test::RunUntil([&] { return answer.has_value(); }));
  EXPECT_FALSE(*answer);
}

}  // namespace
}  // namespace marrowvane
