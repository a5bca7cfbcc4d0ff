#pragma once

#include <QString>
#include <QUrl>
#include <functional>

#include "app/core/home/home_features.h"

namespace marrowvane {

class FileActionQuestions;

// The home screen's actions on one File and on a folder's Files: copy, rename, merge,
// lock, delete, and opening the editor and the viewer (through the File pages).
//
// Each checks the File as the list showed it, in this order: its kind ("signed"), its
// lock, then the Security Protection gate; then it calls the store, re-reads every File
// and reports one line in the message bar. Rename, merge and delete report a store
// failure themselves; the others leave it to the helper that started them.
class FileActions : public FileActionsFeature {
 public:
  struct Options {
    FileActionQuestions* questions = nullptr;  // null: the real dialogs
    // Opens a web address in the default browser; true when that worked. Empty:
    // QDesktopServices::openUrl.
    std::function<bool(const QUrl&)> openUrl;
    // The Documents folder whose media folders a delete may remove files from. Empty:
    // the user's Documents folder.
    QString documentsFolder;
  };

  FileActions();
  explicit FileActions(Options options);

  QCoro::Task<> copySavedText(SavedText item) override;
  QCoro::Task<> copyFromLeft(SavedText item) override;
  QCoro::Task<> editSavedTextFromList(SavedText item) override;
  QCoro::Task<> renameSavedTextFromList(SavedText item) override;
  QCoro::Task<> mergeSavedTextFromList(SavedText item) override;
  QCoro::Task<> deleteSavedTextFromList(SavedText item) override;
  QCoro::Task<> toggleFileLock(SavedText item) override;
  QCoro::Task<> setSelectedFolderLock(bool locked) override;
  QCoro::Task<> openTextEditor(std::optional<SavedText> existingItem) override;
  QCoro::Task<> openTextView(SavedText item) override;

  // "close": copySavedTextAndReturn; anything else: copySavedText.
  QCoro::Task<> _performConfiguredCopy(SavedText item, QString action);
  // The text on the clipboard, then back to the application used before; no message.
  QCoro::Task<> copySavedTextAndReturn(SavedText item);
  // After the gate: the confirmation, the row, then the File's image and PDF files.
  QCoro::Task<> confirmDelete(SavedText item);

 private:
  FileActionQuestions& questions() const;

  Options options_;
};

}  // namespace marrowvane
