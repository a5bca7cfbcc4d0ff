/*
 * Runs backup and restore as coroutines on the GUI thread. Questions go through questions_,
 * database jobs through home->store().run, and file reading and writing through runInBackground,
 * with the working overlay shown around each long wait. home is held as a QPointer and checked
 * after every co_await, so an operation stops quietly once the screen is gone. ProgressRelay
 * carries worker progress to the overlay through queued calls on the application object. An
 * exception from any step is caught, turned into text and shown on the message line.
 */
#include "app/exchange/backup/backup_restore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QCoro/QCoroTimer>
#include <SQLiteCpp/SQLiteCpp.h>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "app/core/store/plovex_database.h"
#include "app/core/home/plovex_home_page.h"
#include "app/core/store/start_action.h"
#include "app/core/store/background.h"
#include "app/exchange/portable/import_media_folders.h"
#include "app/exchange/backup/quon_backup.h"

namespace marrowvane {

namespace {

// Carries a worker's progress to the working overlay on the GUI thread, at most once
// for each thousandth of the total. Reports that arrive after the work ended (the
// overlay may show another step by then) are dropped.
class ProgressRelay {
 public:
  explicit ProgressRelay(HomeContext* home) : shared_(std::make_shared<Shared>()) { shared_->home = home; }
  // Clearing active makes queued reports that arrive later do nothing; Shared itself lives on in
  // the report lambdas' shared_ptr copies.
  ~ProgressRelay() { shared_->active = false; }
  ProgressRelay(const ProgressRelay&) = delete;
  ProgressRelay& operator=(const ProgressRelay&) = delete;

  // For the worker; may be copied to any thread.
  std::function<void(qint64, qint64)> report() const {
    return [shared = shared_](qint64 done, qint64 total) {
      // Progress in thousandths: 250 of 1000 bytes gives step 250, and a total of 0 or less gives
      // step 0.
      const qint64 step = total > 0 ? done * 1000 / total : 0;
      // exchange stores the new step and returns the old one; if they are equal, this thousandth
      // was already reported and no call is queued.
      if (shared->lastStep.exchange(step) == step) return;
      QCoreApplication* app = QCoreApplication::instance();
      // Without an application object there is no event loop to queue the update on.
      if (!app) return;
      // The call is queued on the application object, so the lambda runs on the GUI thread, where
      // home may be read.
      QMetaObject::invokeMethod(
          app,
          [shared, done, total] {
            if (shared->active && shared->home) shared->home->setWorkingProgress(done, total);
          },
          Qt::QueuedConnection);
    };
  }

 private:
  struct Shared {
    QPointer<HomeContext> home;  // read on the GUI thread only
    std::atomic<bool> active{true};
    // Starting at -1 lets the first report, even at step 0, through.
    std::atomic<qint64> lastStep{-1};
  };
  std::shared_ptr<Shared> shared_;
};

QCoro::Task<> waitMilliseconds(int milliseconds) {
  // A non-positive wait returns at once without a timer.
  if (milliseconds <= 0) co_return;
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(milliseconds);
  co_await timer;
}

}  // namespace

BackupRestore::BackupRestore() : BackupRestore(Options{}) {}

BackupRestore::BackupRestore(Options options)
    : questions_(options.questions ? *options.questions : DialogBackupRestoreQuestions::shared()),
      options_(std::move(options)) {
  if (options_.documentsFolder.isEmpty())
    options_.documentsFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QCoro::Task<> BackupRestore::showBackupRestoreMenu() {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return;
  const std::optional<BackupRestoreQuestions::MenuChoice> choice = co_await questions_.chooseBackupOrRestore(home->window());
  // home is checked again because the window may have closed while the sheet was open.
  if (!home || !choice) co_return;
  if (*choice == BackupRestoreQuestions::MenuChoice::Backup)
    co_await backupQuon();
  else
    co_await restoreQuon();
}

QCoro::Task<> BackupRestore::backupQuon() {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return;
  // The time stamp, to the minute, goes into the suggested file name.
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmm"));
  const std::optional<QString> path = co_await questions_.chooseBackupPath(
      home->window(), QStringLiteral("Back Up Marrowvane"),
      QStringLiteral("QUON_Backup_") + stamp + u'.' + QLatin1String(quon_backup::kExtension));
  if (!home || !path || path->isEmpty()) co_return;

  try {
    home->showWorking();
    const QuonIdSource ids = options_.ids;
    // The ids source is captured by value, so the job does not refer to this object.
    auto snapshotJob = [ids](SQLite::Database& db) {
      return std::make_shared<const BackupSnapshot>(readBackupSnapshot(db, ids));
    };
    // The snapshot is held as a shared_ptr to const, so the background writer shares it through a
    // pointer copy.
    const std::shared_ptr<const BackupSnapshot> snapshot = co_await home->store().run(std::move(snapshotJob));
    if (!home) co_return;
    // The relay ends with this scope, including on an exception, so reports that arrive after the
    // write are dropped.
    ProgressRelay relay(home);
    auto write = [target = *path, snapshot, progress = relay.report()] { saveQuonBackup(target, *snapshot, progress); };
    co_await runInBackground(std::move(write));
    if (!home) co_return;
    home->hideWorking();
    home->showMessage(QStringLiteral("QUON backup saved successfully."));
  } catch (...) {
    const QString error = currentErrorText();
    if (home) {
      home->hideWorking();
      home->showMessage(QStringLiteral("Could not create backup: ") + error);
    }
  }
}

QCoro::Task<> BackupRestore::restoreQuon() {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return;
  const bool allowed = co_await home->passGate();
  if (!home || !allowed) co_return;
  const std::optional<QString> path =
      co_await questions_.chooseBackupToRestore(home->window(), QStringLiteral("Restore Marrowvane"));
  if (!home || !path || path->isEmpty()) co_return;
  const QString fileName = QFileInfo(*path).fileName();
  // Options are copied into the coroutine, so the background lambdas capture that copy and not
  // this object.
  const Options options = options_;
  // The store reference is taken while home exists, so the replace step below can still use it
  // after home is gone.
  PlovexDatabase& store = home->store();

  try {
    home->showWorking(QStringLiteral("Reading backup..."));
    // A short wait lets the "Reading backup..." overlay be drawn before the reading starts.
    co_await waitMilliseconds(options.settleMilliseconds);
    if (!home) co_return;

    // First pass: the whole file checked and counted; nothing is written.
    std::shared_ptr<const BackupSummary> summary;
    {
      // Scoping the relay to this block stops its reports when the first pass ends, before the
      // confirmation appears.
      ProgressRelay relay(home);
      auto check = [source = *path, progress = relay.report(), reading = options.reading] {
        return std::make_shared<const BackupSummary>(readBackupSummary(source, progress, reading));
      };
      summary = co_await runInBackground(std::move(check));
    }
    if (!home) co_return;
    // The overlay is hidden so the confirmation dialog is not covered.
    home->hideWorking();

    RestoreConfirmation confirmation;
    confirmation.text = restoreConfirmationText(*summary, fileName);
    const bool confirmed = co_await questions_.confirmRestore(home->window(), std::move(confirmation));
    if (!home || !confirmed) co_return;

    // Second pass: the media into new "restore_" folders and every row, in memory.
    home->showWorking();
    std::shared_ptr<const RestoreRows> rows;
    {
      ProgressRelay relay(home);
      // The first pass's summary and a copy of the options go to the row reading by value.
      auto read = [source = *path, summary, progress = relay.report(), options] {
        ImportMediaFolders::Options folders;
        folders.documentsFolder = options.documentsFolder;
        // Media go into new folders named with the "restore_" prefix and stamped by
        // options.nowMicros.
        folders.prefix = QStringLiteral("restore_");
        folders.nowMicros = options.nowMicros;
        ImportMediaFolders media(std::move(folders));
        return std::make_shared<const RestoreRows>(
            readBackupRows(source, *summary, media, progress, options.reading, options.ids));
      };
      rows = co_await runInBackground(std::move(read));
    }

    // All three tables replaced, or none. Once the media are written this runs also
    // when the screen has gone meanwhile (the window was closed), so that the
    // database names what the restore wrote.
    auto replace = [rows](SQLite::Database& db) { replaceWithBackup(db, *rows); };
    co_await store.run(std::move(replace));
    if (!home) co_return;

    // Settings and texts are loaded again, so the screen shows the restored data.
    co_await home->loadSettingsAndTexts();
    if (!home) co_return;
    home->hideWorking();
    home->showMessage(QStringLiteral("QUON restored successfully."));
  } catch (...) {
    const QString error = currentErrorText();
    if (home) {
      home->hideWorking();
      home->showMessage(QStringLiteral("Could not restore backup: ") + error);
    }
  }
}

}  // namespace marrowvane
