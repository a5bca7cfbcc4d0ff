/*
 * Asks the File actions' questions through the standard dialogs. Each method only fills a
 * TextPrompt or Confirmation, or a list title, with its texts and awaits the matching dialog, so
 * dismissal and destruction end exactly as those dialogs end them. The confirmation texts come
 * from file_action_rules.
 */
#include "app/core/file_actions/file_action_questions.h"

#include "app/core/file_actions/file_action_rules.h"
#include "app/core/dialogs/standard_dialogs.h"

namespace marrowvane {

QCoro::Task<std::optional<QString>> DialogFileActionQuestions::askNewName(QWidget* parent, QString currentName) {
  TextPrompt prompt;
  prompt.title = QStringLiteral("Rename File");
  prompt.label = QStringLiteral("File name");
  prompt.text = currentName;
  prompt.acceptText = QStringLiteral("Rename");
  prompt.cancelText = QStringLiteral("Cancel");
  // askText's default rule applies: the answer is the name trimmed, and Rename does nothing while
  // the field is blank.
  co_return co_await askText(parent, std::move(prompt));
}

QCoro::Task<std::optional<int>> DialogFileActionQuestions::chooseMergeSource(QWidget* parent, QString targetName,
                                                                            QStringList candidateNames) {
  // The target's name is quoted in the title; the position answered indexes candidateNames.
  const QString title = QStringLiteral("Merge into \"") + targetName + QLatin1Char('"');
  co_return co_await chooseFromList(parent, title, candidateNames);
}

QCoro::Task<bool> DialogFileActionQuestions::confirmMerge(QWidget* parent, QString sourceName, QString targetName) {
  Confirmation confirmation;
  confirmation.title = QStringLiteral("Merge Files?");
  confirmation.text = file_action_rules::mergeConfirmationText(sourceName, targetName);
  confirmation.acceptText = QStringLiteral("Merge");
  // Not emphasised, so Enter cancels here, while in confirmDelete Enter deletes.
  co_return co_await confirm(parent, std::move(confirmation));
}

QCoro::Task<bool> DialogFileActionQuestions::confirmDelete(QWidget* parent, QString name) {
  Confirmation confirmation;
  confirmation.title = QStringLiteral("Delete Saved Text?");
  confirmation.text = file_action_rules::deleteConfirmationText(name);
  confirmation.acceptText = QStringLiteral("Delete");
  confirmation.acceptEmphasised = true;
  co_return co_await confirm(parent, std::move(confirmation));
}

// One instance, made on first use and kept until the program ends.
DialogFileActionQuestions& DialogFileActionQuestions::shared() {
  static DialogFileActionQuestions questions;
  return questions;
}

}  // namespace marrowvane
