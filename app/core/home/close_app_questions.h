#pragma once

#include <QCoro/QCoroTask>

class QWidget;

namespace marrowvane {

// The trigger client's one question: closing the app. DialogCloseAppQuestions asks it
// with the close dialog; tests answer it themselves.
class CloseAppQuestions {
 public:
  struct Answer {
    bool closeApp = false;       // "Close App" was chosen
    bool dontShowAgain = false;  // "Don't show this again" was ticked
  };

  virtual ~CloseAppQuestions() = default;

  // The close dialog over |parent|. Ends with closeApp false on "Cancel", when the
  // dialog is closed without a choice, or when it is destroyed with its window.
  virtual QCoro::Task<Answer> confirmCloseApp(QWidget* parent) = 0;
};

class DialogCloseAppQuestions : public CloseAppQuestions {
 public:
  QCoro::Task<Answer> confirmCloseApp(QWidget* parent) override;

  // The instance the client uses when it is given none.
  static DialogCloseAppQuestions& shared();
};

}  // namespace marrowvane
