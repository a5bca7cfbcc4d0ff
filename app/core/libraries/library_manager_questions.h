#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

#include "app/core/dialogs/app_dialog.h"

class QLineEdit;
class QPushButton;

namespace marrowvane {

// The modal questions of the Library manager. DialogLibraryManagerQuestions asks with
// the real dialogs; tests answer with a fake. Each opens over |parent| and ends as if
// cancelled when its dialog is destroyed with its window.
class LibraryManagerQuestions {
 public:
  virtual ~LibraryManagerQuestions() = default;

  // _askForName: a dialog titled |title| with the field "Library name" holding
  // |initial|. "Save" or Enter: the field's text trimmed (possibly empty); "Cancel":
  // none.
  virtual QCoro::Task<std::optional<QString>> askForName(QWidget* parent, QString title, QString initial) = 0;
  // "Permanently Delete Library?" for the Library |name| holding |count| Files. True
  // only by "Delete Library", which takes the word delete typed into its field.
  virtual QCoro::Task<bool> confirmDeleteLibrary(QWidget* parent, QString name, qint64 count) = 0;
};

class DialogLibraryManagerQuestions : public LibraryManagerQuestions {
 public:
  QCoro::Task<std::optional<QString>> askForName(QWidget* parent, QString title, QString initial) override;
  QCoro::Task<bool> confirmDeleteLibrary(QWidget* parent, QString name, qint64 count) override;

  // The instance the Library manager uses when it is given none.
  static DialogLibraryManagerQuestions& shared();
};

// The name dialog: "Cancel" and "Save"; Enter in the field saves.
class LibraryNameDialog : public AppDialog {
  Q_OBJECT
 public:
  LibraryNameDialog(const QString& title, const QString& initial, QWidget* parent = nullptr);

  QLineEdit* nameField() const { return field_; }
  // The field's text trimmed, as "Save" closes with it.
  QString name() const;

 private:
  QLineEdit* field_;
};

// The delete dialog: "Delete Library" can be pressed, and Enter in the field accepts,
// only while the field holds the word delete (trimmed, any letter case). It sits at the
// top centre of |parent|'s window, 16 pixels from its sides and 24 from top and bottom.
class LibraryDeleteDialog : public AppDialog {
  Q_OBJECT
 public:
  LibraryDeleteDialog(const QString& name, qint64 count, QWidget* parent = nullptr);

  QLineEdit* confirmationField() const { return field_; }
  QPushButton* deleteButton() const { return delete_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void tryAccept();
  void place();

  QLineEdit* field_;
  QPushButton* delete_;
};

}  // namespace marrowvane
