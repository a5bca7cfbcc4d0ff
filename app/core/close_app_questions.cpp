/*
 * Builds the close-app question dialog anew on each call and resolves to an Answer once
 * dialogAnswer reports how the dialog ended. shared() gives the single instance callers use.
 */
#include "app/core/close_app_questions.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/dialog_closed.h"

namespace marrowvane {

QCoro::Task<CloseAppQuestions::Answer> DialogCloseAppQuestions::confirmCloseApp(QWidget* parent) {
  // The dialog is parented to the caller's widget, so it goes away with that window.
  auto* dialog = new QDialog(parent);
  dialog->setObjectName(QStringLiteral("closeAppDialog"));
  dialog->setWindowTitle(QStringLiteral("Close Marrowvane?"));
  dialog->setMinimumWidth(420);
  auto* column = new QVBoxLayout(dialog);

  auto* text = new QLabel(QStringLiteral("Closing the app will also remove the floating torvel. To switch to another "
                                         "app and keep the floating torvel available, use the Back arrow."),
                          dialog);
  // The text is set as plain text, so the wording is never read as rich-text markup.
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  column->addWidget(text);

  auto* dontShow = new QCheckBox(QStringLiteral("Don't show this again"), dialog);
  dontShow->setObjectName(QStringLiteral("dontShowAgain"));
  column->addWidget(dontShow);

  auto* buttons = new QDialogButtonBox(dialog);
  QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  QPushButton* close = buttons->addButton(QStringLiteral("Close App"), QDialogButtonBox::AcceptRole);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  close->setObjectName(QStringLiteral("acceptButton"));
  column->addWidget(buttons);

  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  // Accept gives closeApp true; Cancel, Escape or any other ending gives false. The checkbox is
  // read in every case, so "Don't show this again" is kept even when the user cancels.
  auto read = [dontShow](QDialog&, int result) {
    Answer answer;
    answer.closeApp = result == QDialog::Accepted;
    answer.dontShowAgain = dontShow->isChecked();
    return answer;
  };
  co_return co_await dialogAnswer(dialog, read);
}

// A function-local static, so there is one instance, built on first use.
DialogCloseAppQuestions& DialogCloseAppQuestions::shared() {
  static DialogCloseAppQuestions questions;
  return questions;
}

}  // namespace marrowvane
