#pragma once

#include <QDateTime>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "app/core/file_actions/file_action_questions.h"
#include "app/core/security/security_questions.h"

namespace marrowvane::test {

// Answers the File actions' questions like a user would and records what was asked.
class FakeFileActionQuestions : public FileActionQuestions {
 public:
  std::vector<QString> asked;  // "rename:<name>", "merge:<target>", "confirmMerge:<source>><target>", "delete:<name>"
  QStringList mergeCandidates;  // the names the last merge list showed
  std::optional<QString> newName;
  std::optional<int> mergePick = 0;
  bool mergeAnswer = true;
  bool deleteAnswer = true;

  QCoro::Task<std::optional<QString>> askNewName(QWidget*, QString currentName) override {
    asked.push_back("rename:" + currentName);
    co_return newName;
  }
  QCoro::Task<std::optional<int>> chooseMergeSource(QWidget*, QString targetName, QStringList names) override {
    asked.push_back("merge:" + targetName);
    mergeCandidates = names;
    co_return mergePick;
  }
  QCoro::Task<bool> confirmMerge(QWidget*, QString sourceName, QString targetName) override {
    asked.push_back("confirmMerge:" + sourceName + ">" + targetName);
    co_return mergeAnswer;
  }
  QCoro::Task<bool> confirmDelete(QWidget*, QString name) override {
    asked.push_back("delete:" + name);
    co_return deleteAnswer;
  }
};

// Types the queued answers into the Security Protection dialogs, one per "Continue",
// and acts on each check's result as the real dialog does; cancels when none is left.
class FakeSecurityQuestions : public SecurityQuestions {
 public:
  std::deque<QString> answers;
  // Prompt and answer pairs for the set-up and change dialogs, one per press.
  std::deque<std::pair<QString, QString>> prompts;
  std::vector<QString> asked;  // "answer:<prompt>:<attempts>", "confirm:...", "locked", "locked24", "setUp", "change:<prompt>"
  std::vector<SecurityAnswerResult> results;
  std::vector<QString> errors;  // the error texts the dialogs showed
  std::vector<QDateTime> lockedUntil;
  // Runs as an answer dialog opens (a test may take the screen away there).
  std::function<void()> onAnswerDialog;
  // Cancel is pressed while the last queued answer is still being checked: the dialog
  // closes with no at once, and the check runs on, as with the real dialog.
  bool cancelWhileChecking = false;

  QCoro::Task<bool> askSecurityAnswer(QWidget*, QString prompt, int attemptsUsed, AnswerCheck check) override {
    asked.push_back(QStringLiteral("answer:%1:%2").arg(prompt).arg(attemptsUsed));
    if (onAnswerDialog) onAnswerDialog();
    co_return co_await answer(std::move(check));
  }
  QCoro::Task<bool> confirmSecurityAnswer(QWidget*, QString prompt, int attemptsUsed, AnswerCheck check) override {
    asked.push_back(QStringLiteral("confirm:%1:%2").arg(prompt).arg(attemptsUsed));
    co_return co_await answer(std::move(check));
  }
  QCoro::Task<> showSecurityLocked(QWidget*, QDateTime end) override {
    asked.push_back("locked");
    lockedUntil.push_back(end);
    co_return;
  }
  QCoro::Task<> showSecurityLockedFor24Hours(QWidget*) override {
    asked.push_back("locked24");
    co_return;
  }
  QCoro::Task<bool> setUpSecurityProtection(QWidget*, PromptSave save) override {
    asked.push_back("setUp");
    co_return co_await store(std::move(save));
  }
  QCoro::Task<bool> changeSecurityPrompt(QWidget*, QString currentPrompt, PromptSave save) override {
    asked.push_back("change:" + currentPrompt);
    co_return co_await store(std::move(save));
  }

 private:
  std::vector<QCoro::Task<SecurityAnswerResult>> running;  // checks left running by a Cancel

  QCoro::Task<bool> answer(AnswerCheck check) {
    while (!answers.empty()) {
      const QString typed = answers.front();
      answers.pop_front();
      if (cancelWhileChecking && answers.empty()) {
        running.push_back(check(typed));
        co_return false;
      }
      const SecurityAnswerResult result = co_await check(typed);
      results.push_back(result);
      if (result.kind == SecurityAnswerResult::Kind::Correct) co_return true;
      if (result.kind == SecurityAnswerResult::Kind::LockedOut) co_return false;
      errors.push_back(result.errorText);
    }
    co_return false;
  }
  QCoro::Task<bool> store(PromptSave save) {
    while (!prompts.empty()) {
      const auto [prompt, typed] = prompts.front();
      prompts.pop_front();
      const std::optional<QString> error = co_await save(prompt, typed);
      if (!error) co_return true;
      errors.push_back(*error);
    }
    co_return false;
  }
};

}  // namespace marrowvane::test
