/*
 * Asks whether to close the app in a modal dialog with a "Don't show this again" box, and ends
 * with both the choice and the box's state. The shared instance serves callers that are given no
 * other.
 */
#include "app/core/home/close_app_questions.h"

#include <QCheckBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/dialogs/app_dialog.h"
#include "app/core/dialogs/dialog_closed.h"

namespace marrowvane {

QCoro::Task<CloseAppQuestions::Answer> DialogCloseAppQuestions::confirmCloseApp(QWidget* parent) {
  auto* dialog = new AppDialog(QStringLiteral("Close Marrowvane?"), parent);
  dialog->setObjectName(QStringLiteral("closeAppDialog"));
  dialog->addText(QStringLiteral("Closing the app will also remove the floating torvel. To switch to another "
                                 "app and keep the floating torvel available, use the Back arrow."),
                  "closeAppText");

  auto* dontShow = new QCheckBox(QStringLiteral("Don't show this again"));
  dontShow->setObjectName(QStringLiteral("dontShowAgain"));
  dialog->content()->addWidget(dontShow);

  QPushButton* cancel = dialog->addButton(QStringLiteral("Cancel"), AppDialog::Leave, "cancelButton");
  QPushButton* close = dialog->addButton(QStringLiteral("Close App"), AppDialog::Main, "acceptButton");
  QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  // Only an accepted dialog closes the app; the box is read either way, so a Cancel still carries
  // a ticked box.
  auto read = [dontShow](QDialog&, int result) {
    Answer answer;
    answer.closeApp = result == QDialog::Accepted;
    answer.dontShowAgain = dontShow->isChecked();
    return answer;
  };
  co_return co_await dialogAnswer(dialog, read);
}

DialogCloseAppQuestions& DialogCloseAppQuestions::shared() {
  // A function-local static: built on the first call, then the same instance every time.
  static DialogCloseAppQuestions questions;
  return questions;
}

}  // namespace marrowvane
