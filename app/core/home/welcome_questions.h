#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

class QWidget;

namespace marrowvane {

// The home screen's own question: the first-start welcome. Like every feature's
// questions, an interface that tests answer, so the start-up sequence runs headless;
// DialogWelcomeQuestions asks with the real dialog. Each feature has its own small
// questions interface like this one (see home_features.h), built on the awaitable
// dialogs of standard_dialogs.h.
class WelcomeQuestions {
 public:
  virtual ~WelcomeQuestions() = default;

  // Stores the name and the e-mail address; throws with the text to show on failure.
  using WelcomeSave = std::function<QCoro::Task<>(QString name, QString email)>;
  // The welcome dialog over |parent|, with the name field holding |initialName|. Ends
  // when the dialog closes, which it does only once |save| succeeded, or when it is
  // destroyed with its window (the app is closing).
  virtual QCoro::Task<> welcome(QWidget* parent, QString initialName, WelcomeSave save) = 0;
};

class DialogWelcomeQuestions : public WelcomeQuestions {
 public:
  QCoro::Task<> welcome(QWidget* parent, QString initialName, WelcomeSave save) override;

  // The instance screens use when they are given none.
  static DialogWelcomeQuestions& shared();
};

}  // namespace marrowvane
