#pragma once

#include "app/core/dialogs/app_dialog.h"

#include "app/core/security/security_questions.h"

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace marrowvane {

// The frame every Security Protection dialog shares: the app's dialog with an error
// line and the actions "Cancel" and the main one, neither pressed by Enter.
class SecurityDialogFrame : public AppDialog {
  Q_OBJECT
 public:
  SecurityDialogFrame(const QString& title, QWidget* parent = nullptr, Body body = Body::Fixed);

  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* acceptButton() const { return accept_; }

 protected:
  void addActions(const QString& acceptText);
  void setBusy(bool busy);

 private:
  QPushButton* cancel_ = nullptr;
  QPushButton* accept_ = nullptr;
};

// A field that suggests and corrects nothing and hides what is typed, with an action at
// its end that shows the answer while it is pressed on ("Show answer", then "Hide
// answer"), so an answer can be checked as it is typed.
QLineEdit* securityAnswerField(const char* objectName, QWidget* parent = nullptr);
// The show/hide action of such a field.
QAction* answerVisibilityAction(QLineEdit* field);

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
