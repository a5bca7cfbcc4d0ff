#pragma once

#include <QDialog>

#include "app/core/security_questions.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace marrowvane {

// The frame every Security Protection dialog shares: a title, a column of content, an
// error line in the theme's error colour, and the actions at the bottom right.
class SecurityDialogFrame : public QDialog {
  Q_OBJECT
 public:
  SecurityDialogFrame(const QString& title, QWidget* parent = nullptr);

  QString errorText() const;
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* acceptButton() const { return accept_; }

 protected:
  // Adds the two actions; neither is pressed by Enter.
  void addActions(const QString& acceptText);
  QVBoxLayout* column() const { return column_; }
  QLabel* addText(const QString& text, const char* objectName);
  void setErrorText(const QString& text);
  void setBusy(bool busy);
  // Placed where the error line goes (under the field it belongs to).
  QLabel* errorLabel() const { return error_; }

 private:
  QVBoxLayout* column_;
  QLabel* error_;
  QPushButton* cancel_ = nullptr;
  QPushButton* accept_ = nullptr;
};

// "Security Protection" (the gate) and "Confirm Security Answer" (the settings page):
// the prompt, the answer field, the attempts left and the actions "Cancel" and
// "Continue". Each "Continue" asks |check|; a right answer accepts, the third wrong
// one rejects, any other wrong one empties the field and shows why.
class SecurityAnswerDialog : public SecurityDialogFrame {
  Q_OBJECT
 public:
  SecurityAnswerDialog(const QString& title, const QString& prompt, int attemptsUsed,
                       SecurityQuestions::AnswerCheck check, QWidget* parent = nullptr);

  QLineEdit* answerField() const { return answer_; }
  QString attemptsText() const;
  // "Continue".
  QCoro::Task<> submit();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  SecurityQuestions::AnswerCheck check_;
  QLineEdit* answer_;
  QLabel* attempts_;
  bool checking_ = false;
};

// "Set Up Security Protection" and "Change Security Prompt": a prompt and an answer,
// stored by |save| when "Use These" (or "Save New Prompt") is pressed.
class SecurityPromptDialog : public SecurityDialogFrame {
  Q_OBJECT
 public:
  enum class Kind { SetUp, Change };

  SecurityPromptDialog(Kind kind, const QString& currentPrompt, SecurityQuestions::PromptSave save,
                       QWidget* parent = nullptr);

  QLineEdit* promptField() const { return prompt_; }
  QLineEdit* answerField() const { return answer_; }
  QCoro::Task<> submit();

 private:
  SecurityQuestions::PromptSave save_;
  QLineEdit* prompt_;
  QLineEdit* answer_;
  bool saving_ = false;
};

class DialogSecurityQuestions : public SecurityQuestions {
 public:
  QCoro::Task<bool> askSecurityAnswer(QWidget* parent, QString prompt, int attemptsUsed, AnswerCheck check) override;
  QCoro::Task<bool> confirmSecurityAnswer(QWidget* parent, QString prompt, int attemptsUsed,
                                          AnswerCheck check) override;
  QCoro::Task<> showSecurityLocked(QWidget* parent, QDateTime lockoutEnd) override;
  QCoro::Task<> showSecurityLockedFor24Hours(QWidget* parent) override;
  QCoro::Task<bool> setUpSecurityProtection(QWidget* parent, PromptSave save) override;
  QCoro::Task<bool> changeSecurityPrompt(QWidget* parent, QString currentPrompt, PromptSave save) override;

  // The instance features use when they are given none.
  static DialogSecurityQuestions& shared();
};

}  // namespace marrowvane
