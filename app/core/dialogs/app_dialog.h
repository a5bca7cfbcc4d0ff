#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QVBoxLayout>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;

namespace marrowvane {

class OutlinedField;

// The one look of the app's dialogs: the title inside at the top, a column of content,
// and the buttons along the bottom right in one order everywhere: those that leave
// without acting first, then any others, the dialog's main action last. The main action
// is filled; every other button is outlined. Texts are shown as plain text.
//
//   auto* dialog = new AppDialog(QStringLiteral("Rename File"), parent);
//   dialog->addField(QStringLiteral("File name"), field);
//   dialog->addButton(QStringLiteral("Cancel"), AppDialog::Leave);
//   QPushButton* rename = dialog->addButton(QStringLiteral("Rename"), AppDialog::Main);
//
// No button takes Enter unless its caller makes it the default. A dialog with a
// scrolling body grows with its content (an error line shown later, say) up to the
// height of its window, and scrolls beyond that.
class AppDialog : public QDialog {
  Q_OBJECT
 public:
  enum ButtonRole { Leave, Other, Main };
  enum class Body { Fixed, Scrolling };

  explicit AppDialog(const QString& title, QWidget* parent = nullptr, Body body = Body::Fixed);

  QLabel* titleLabel() const { return title_; }
  // Where the content goes, and the widget it belongs to.
  QVBoxLayout* content() const { return content_; }
  QWidget* contentWidget() const { return contentWidget_; }

  // A paragraph in the body style, or a helper line under a field.
  QLabel* addText(const QString& text, const char* objectName = nullptr);
  QLabel* addHelperText(const QString& text, const char* objectName = nullptr);
  // |input| inside an outlined box labelled |label|.
  OutlinedField* addField(const QString& label, QWidget* input);
  QPushButton* addButton(const QString& text, ButtonRole role, const char* objectName = nullptr);
  // The buttons in the order they stand, left to right.
  QList<QPushButton*> buttons() const;
  // A main action that destroys something: drawn in the error colours.
  static void markDestructive(QPushButton* button);

  // The error line, in the error colour. It stands where the caller put it in
  // content(), or at the end of the content when it was never placed.
  QLabel* errorLabel() const { return error_; }
  QString errorText() const;
  void setErrorText(const QString& text);

  // As tall as the content asks, within the window it belongs to; a scrolling body
  // scrolls what is left.
  void fitContent();
  // False for a dialog placed by its caller (a sheet along the window's bottom): it
  // keeps the geometry it was given.
  void setFitsOnShow(bool fits) { fitsOnShow_ = fits; }
  // The height the dialog may take at most: its window's (or screen's), less a margin.
  int mostHeight() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* newLabel(const QString& text, const QString& style, const char* objectName);
  void placeErrorLine();

  QLabel* title_;
  QVBoxLayout* content_;
  QWidget* contentWidget_;
  QScrollArea* scroll_ = nullptr;
  QLabel* error_;
  QHBoxLayout* actions_;
  QList<QPair<QPushButton*, ButtonRole>> buttons_;
  bool fitsOnShow_ = true;
};

}  // namespace marrowvane
