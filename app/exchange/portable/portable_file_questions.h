#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "app/exchange/portable/transfer_import.h"

class QWidget;

namespace marrowvane {

// The modal questions of portable files: one awaitable method each, so that export
// and import run headless in tests and in quon-tool. DialogPortableFileQuestions asks
// with the real dialogs. Texts that come from a document or from names are shown as
// plain text.
class PortableFileQuestions {
 public:
  virtual ~PortableFileQuestions() = default;

  enum class MenuChoice { Import, ExportLibrary, ExportFolder };
  // The Import / Export sheet; none when dismissed.
  virtual QCoro::Task<std::optional<MenuChoice>> chooseImportExport(QWidget* parent) = 0;

  // One ".quon" file to read, under |title| ("Import", "Append to Open Library"); its
  // path, or none.
  virtual QCoro::Task<std::optional<QString>> chooseFileToImport(QWidget* parent, QString title) = 0;
  // Where to save a ".quon" file, proposing |suggestedName|; none when cancelled.
  virtual QCoro::Task<std::optional<QString>> chooseExportPath(QWidget* parent, QString title,
                                                               QString suggestedName) = 0;
  // The import's confirmation; true only for its confirm button.
  virtual QCoro::Task<bool> confirmImport(QWidget* parent, ImportConfirmation confirmation) = 0;

  // "Choose Library to Export": the position of the chosen name, or none.
  virtual QCoro::Task<std::optional<int>> chooseLibrary(QWidget* parent, QString title, QStringList names) = 0;

  // Folder 1 names, each with its Folder 2 names.
  struct FolderGroup {
    QString folder1;
    QStringList folder2s;
  };
  struct FolderChoice {
    QString folder1;
    std::optional<QString> folder2;  // none: the whole Folder 1
  };
  // "Choose Folder to Export"; none when dismissed.
  virtual QCoro::Task<std::optional<FolderChoice>> chooseFolder(QWidget* parent, QString title,
                                                                QList<FolderGroup> groups) = 0;
};

class DialogPortableFileQuestions : public PortableFileQuestions {
 public:
  QCoro::Task<std::optional<MenuChoice>> chooseImportExport(QWidget* parent) override;
  QCoro::Task<std::optional<QString>> chooseFileToImport(QWidget* parent, QString title) override;
  QCoro::Task<std::optional<QString>> chooseExportPath(QWidget* parent, QString title, QString suggestedName) override;
  QCoro::Task<bool> confirmImport(QWidget* parent, ImportConfirmation confirmation) override;
  QCoro::Task<std::optional<int>> chooseLibrary(QWidget* parent, QString title, QStringList names) override;
  QCoro::Task<std::optional<FolderChoice>> chooseFolder(QWidget* parent, QString title, QList<FolderGroup> groups) override;

  static DialogPortableFileQuestions& shared();
};

}  // namespace marrowvane
