#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

#include "app/core/home/home_features.h"
#include "app/core/store/quon_ids.h"
#include "app/exchange/backup/backup_restore_questions.h"
#include "app/exchange/backup/quon_backup_reader.h"

namespace marrowvane {

// Backup and restore of the whole installation as operations of the home screen: the
// "Backup / Restore" sheet the transfer page opens (its result "backup_restore"), the
// backup into one ".quonbackup" file and the restore from one.
//
// The transfer page (or any owner) keeps one object, attaches it to the screen's
// context and awaits its operations:
//   BackupRestore backupRestore;               // the real dialogs, the Documents folder
//   backupRestore.attach(home);                // in the owner's own attach()
//   co_await backupRestore.showBackupRestoreMenu();
// Every operation runs on the GUI thread, reports its own outcome on the message line
// ("QUON backup saved successfully.", "Could not create backup: ...", "QUON restored
// successfully.", "Could not restore backup: ...") and never throws. Reading, writing
// and hashing run off the GUI thread behind the working overlay, with the bytes done
// of the total as its progress. Each stops quietly when the screen goes away during a
// wait, except a confirmed restore whose media are written: it replaces the database
// still, so that what it wrote is not left unnamed. Stopped by the app's closing
// (app_closing.h), the reading ends and the database keeps what it had.
class BackupRestore : public HomeFeature {
 public:
  struct Options {
    BackupRestoreQuestions* questions = nullptr;  // null: the real dialogs
    QString documentsFolder;                      // empty: the user's Documents folder
    // How long the restore's "Reading backup..." overlay shows before the reading
    // starts, so that it is drawn first.
    int settleMilliseconds = 100;
    BackupReadOptions reading;                    // buffer sizes of the reader
    std::function<qint64()> nowMicros;            // clock of the "restore_" folders; empty: wall clock
    QuonIdSource ids = QuonIdSource::system();    // new Library and File ids
  };

  BackupRestore();
  explicit BackupRestore(Options options);

  // _showBackupRestoreMenu: the sheet, then the chosen operation; dismissing it does
  // nothing.
  QCoro::Task<> showBackupRestoreMenu();

  // _backupQuon: the save dialog ("QUON_Backup_<yyyyMMdd_HHmm>.quonbackup"), then the
  // database read as one snapshot and written streamed through a save file readable by
  // its owner only. A failure leaves an earlier file at that path as it was.
  QCoro::Task<> backupQuon();

  // _restoreQuon: the gate (while Security Protection is on), the open dialog, the file
  // checked and counted, the confirmation, then the media written into new "restore_"
  // sub-folders, every Library, File and setting replaced in one transaction, and the
  // start-up sequence run again. Until the transaction nothing in the database
  // changes; a failure leaves it as it was (media already written stay).
  QCoro::Task<> restoreQuon();

 private:
  BackupRestoreQuestions& questions_;
  Options options_;
};

}  // namespace marrowvane
