#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <nlohmann/json_fwd.hpp>

#include "app/core/home/home_features.h"
#include "app/exchange/reviews/file_reviews.h"
#include "app/exchange/portable/portable_file_questions.h"
#include "app/exchange/portable/transfer_import.h"

namespace marrowvane {

// Export and import of portable ".quon" files: one File from the list's menu, a folder
// or a whole Library from the Import / Export sheet, import as a new Library or into
// the one on show, append of an exported Library. The transfer page opens the public
// operations below; downloads and received transfers import through
// importTransferBytes.
//
// Reading, decoding and writing run off the GUI thread behind the working overlay;
// every failure ends in the operation's one-line message.
class PortableFileExchange : public ExchangeFeature {
 public:
  struct Options {
    PortableFileQuestions* questions = nullptr;  // null: the real dialogs
    QString documentsFolder;                     // empty: the user's Documents folder
    FileReviews::Options reviews;                // the reviews window's service
  };

  PortableFileExchange();
  explicit PortableFileExchange(Options options);

  // _exportSingleItemToFile: the File as a portable file of type "file".
  QCoro::Task<> exportSingleItemToFile(SavedText item) override;
  // _openFileReviews: the File's reviews window.
  QCoro::Task<> openFileReviews(SavedText item) override;

  // _showImportExportMenu: the sheet, then the chosen operation.
  QCoro::Task<> showImportExportMenu();
  // _exportFolderToFile: a Folder 1 or Folder 2 of the Library on show.
  QCoro::Task<> exportFolderToFile();
  // _exportLibraryToFile: every File of a chosen Library.
  QCoro::Task<> exportLibraryToFile();
  // _importQuonFile and _appendToOpenLibrary.
  QCoro::Task<> importQuonFile();
  QCoro::Task<> appendToOpenLibrary();

  // _saveQuonPackage: gate, bytes, save dialog, write, message. Reports its own failure.
  QCoro::Task<> saveQuonPackage(QList<SavedText> files, QString label, QString libraryName, QString transferType,
                                QString sourceFolder1 = {}, QString sourceFolder2 = {});

  // _importTransferBytes: the one import path, then the start-up sequence again and the
  // message. True when Files were imported, false when the user declined (or the
  // screen went away before it could be asked). Failures go to the caller.
  QCoro::Task<bool> importTransferBytes(QByteArray bytes, QString sourceName, TransferImportFlags flags);
  // The same for a document read from where |source| says (a file is streamed, never
  // held whole).
  QCoro::Task<bool> importTransfer(QuonSource source, QString sourceName, TransferImportFlags flags);

 protected:
  // _receiveClipboardTransfer, for a document of transfer type "clipboard": true when
  // the content went onto the clipboard, false when declined. Here: refused like a
  // document without Files.
  virtual QCoro::Task<bool> receiveClipboardTransfer(std::shared_ptr<nlohmann::ordered_json> payload);
  PortableFileQuestions& portableQuestions() const { return questions_; }
  const QString& documentsFolder() const { return documentsFolder_; }

 private:
  QCoro::Task<> importFromFile(bool append);

  PortableFileQuestions& questions_;
  QString documentsFolder_;
  FileReviews reviews_;
};

}  // namespace marrowvane
