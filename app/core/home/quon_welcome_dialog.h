#pragma once

#include <QRegularExpression>

#include "app/core/dialogs/app_dialog.h"
#include "app/core/home/welcome_questions.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace marrowvane {

class MessageBar;

// The first-start dialog that asks for the user's name and e-mail address. It cannot
// be left without storing both: it has no close button, Escape does nothing, and
// its one button appears only while the name is not blank and the address is valid.
class QuonWelcomeDialog : public AppDialog {
  Q_OBJECT
 public:
  QuonWelcomeDialog(const QString& initialName, WelcomeQuestions::WelcomeSave save, QWidget* parent = nullptr);

  // The trimmed address matches ^[^@\s]+@[^@\s]+\.[^@\s]+$.
  static bool isValidEmail(const QString& address);

  QLineEdit* nameField() const { return name_; }
  QLineEdit* emailField() const { return email_; }
  QPushButton* saveButton() const { return saveButton_; }
  QString nameError() const;
  QString emailError() const;
  MessageBar* messageBar() const { return messageBar_; }
  bool saving() const { return saving_; }

  // "Save and Continue".
  QCoro::Task<> saveAndContinue();

 public slots:
  void reject() override;  // refused: the dialog closes only by saving

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void updateButton();
  bool validate();

  WelcomeQuestions::WelcomeSave save_;
  QLineEdit* name_;
  QLineEdit* email_;
  QLabel* nameError_;
  QLabel* emailError_;
  QPushButton* saveButton_;
  MessageBar* messageBar_;
  bool saving_ = false;
};

}  // namespace marrowvane
