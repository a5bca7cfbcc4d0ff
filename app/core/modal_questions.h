#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

class QWidget;

namespace marrowvane {

// Every modal question a screen asks the user goes through this interface, so that a
// test can answer it and each action runs headless. DialogQuestions asks with real
// dialogs; a screen takes the one it is given and falls back to DialogQuestions.
//
// Later screens add their questions here (text prompts, confirmations, file pickers),
// each as one awaitable method.
class ModalQuestions {
 public:
  virtual ~ModalQuestions() = default;

  // Stores the name and the e-mail address; throws with the text to show on failure.
  using WelcomeSave = std::function<QCoro::Task<>(QString name, QString email)>;
  // The welcome dialog over |parent|, with the name field holding |initialName|. Ends
  // when the dialog closes, which it does only once |save| succeeded.
  virtual QCoro::Task<> welcome(QWidget* parent, QString initialName, WelcomeSave save) = 0;
};

class DialogQuestions : public ModalQuestions {
 public:
  QCoro::Task<> welcome(QWidget* parent, QString initialName, WelcomeSave save) override;

  // The instance screens use when they are given none.
  static DialogQuestions& shared();
};

}  // namespace marrowvane
