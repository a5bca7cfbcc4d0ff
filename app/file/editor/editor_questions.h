#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace marrowvane {

// A file the user chose. |path| may be empty when the platform gave none.
struct PickedFile {
  QString path;
  QString name;  // the file's name, as the picker shows it
};

// Every modal question of the File editor, so that each of its actions runs headless
// in a test; DialogEditorQuestions asks with real dialogs. Each method ends with
// nothing (or false) when the dialog is cancelled, dismissed or destroyed with its
// parent; |parent| is the editor page.
class EditorQuestions {
 public:
  virtual ~EditorQuestions() = default;

  // The extensions each picker offers (one file at a time).
  static QStringList pdfExtensions();
  static QStringList audioExtensions();
  static QStringList videoExtensions();

  // "Unsaved Changes": true for "Discard Changes", false for "Keep Editing".
  virtual QCoro::Task<bool> confirmDiscardChanges(QWidget* parent) = 0;
  // The file-open dialogs "Add PDF", "Add Audio" and "Add Video". May throw when the
  // dialog itself fails.
  virtual QCoro::Task<std::optional<PickedFile>> pickPdfFile(QWidget* parent) = 0;
  virtual QCoro::Task<std::optional<PickedFile>> pickAudioFile(QWidget* parent) = 0;
  virtual QCoro::Task<std::optional<PickedFile>> pickVideoFile(QWidget* parent) = 0;
  // "PDF Section Title", prefilled with |suggested|: the title trimmed on "Continue".
  virtual QCoro::Task<std::optional<QString>> askPdfTitle(QWidget* parent, QString suggested) = 0;
  // "How should this PDF appear?": "open" or "inline".
  virtual QCoro::Task<std::optional<QString>> askPdfDisplay(QWidget* parent) = 0;
};

class DialogEditorQuestions : public EditorQuestions {
 public:
  QCoro::Task<bool> confirmDiscardChanges(QWidget* parent) override;
  QCoro::Task<std::optional<PickedFile>> pickPdfFile(QWidget* parent) override;
  QCoro::Task<std::optional<PickedFile>> pickAudioFile(QWidget* parent) override;
  QCoro::Task<std::optional<PickedFile>> pickVideoFile(QWidget* parent) override;
  QCoro::Task<std::optional<QString>> askPdfTitle(QWidget* parent, QString suggested) override;
  QCoro::Task<std::optional<QString>> askPdfDisplay(QWidget* parent) override;

  // The instance the editor uses when it is given none.
  static DialogEditorQuestions& shared();
};

}  // namespace marrowvane
