#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>

#include "app/core/store/library.h"
#include "app/core/store/saved_text.h"
#include "app/exchange/portable/quon_transfer.h"

namespace marrowvane {

class PlovexDatabase;

// How a portable document came in (_importTransferBytes' named flags). Neither flag:
// received from the transfer service.
struct TransferImportFlags {
  bool appendToOpenLibrary = false;
  bool localImport = false;
};

// The question asked before an import changes anything. The texts come partly from
// the document: show them as plain text.
struct ImportConfirmation {
  QString title;       // "Import Library?", "Append to Open Library?", ...
  QString text;
  QString acceptText;  // "Import", "Append" or "Receive"
};

// What the import works on: the screen's loaded lists as they were when it began, the
// store, and the hooks through which it asks and shows. Every hook runs on the GUI
// thread.
struct TransferImportEnvironment {
  PlovexDatabase* store = nullptr;
  QString documentsFolder;  // empty: the user's Documents folder
  QList<Library> libraries;
  QList<SavedText> savedTexts;
  qint64 currentLibraryId = 1;

  // Asks the user; true goes on. A screen that is gone answers false.
  std::function<QCoro::Task<bool>(ImportConfirmation)> confirm;
  // The working overlay, on while work runs off the GUI thread, and its progress.
  std::function<void()> showWorking;
  std::function<void()> hideWorking;
  std::function<void(qint64 done, qint64 total)> progress;
  // The clipboard receiver for a payload of transfer type "clipboard"; without one
  // such a payload is refused like a document without Files.
  std::function<QCoro::Task<bool>(std::shared_ptr<nlohmann::ordered_json>)> receiveClipboard;
  std::function<qint64()> nowMicros;  // the clock of the "import_" folders; empty: wall clock
};

struct TransferImportResult {
  bool imported = false;              // false: the user declined
  bool clipboard = false;             // handed to the clipboard receiver
  int count = 0;                      // Files inserted
  std::optional<Library> newLibrary;  // made by this import, now "current_library_id"
};

// The one import path of portable documents (_importTransferBytes without the
// screen's reload and message, which its caller adds): the document reader's first
// pass (decoding and the reader's checks) on a background worker, the confirmation,
// then its second pass writing the media into new "import_" sub-folders, and every row
// inserted in one transaction of the store. The document is read as a stream, never
// held whole. Nothing changes before the user confirms; a document that its second
// pass would refuse (invalid Base64) is refused before anything is written. A failure at any point leaves the database as it was,
// removes the media this import wrote, and reaches the caller as an exception whose
// what() is shown after the caller's prefix.
QCoro::Task<TransferImportResult> importTransferDocument(TransferImportEnvironment environment, QuonSource source,
                                                         QString sourceName, TransferImportFlags flags);
// The same for a document in memory.
QCoro::Task<TransferImportResult> importTransferDocument(TransferImportEnvironment environment, QByteArray bytes,
                                                         QString sourceName, TransferImportFlags flags);

// The confirmation of |document| from |sourceName| into |destination| ("a new
// library" or "the currently open library \"NAME\"").
ImportConfirmation importConfirmation(const TransferDocument& document, const QString& sourceName,
                                      TransferImportFlags flags, const QString& destination);
// "3 files imported successfully." and its kin.
QString transferImportMessage(int count, TransferImportFlags flags);

}  // namespace marrowvane
