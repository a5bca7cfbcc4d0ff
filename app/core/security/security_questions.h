#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

#include "app/core/security/security_protection.h"

class QWidget;

namespace marrowvane {

// The modal questions of Security Protection, for the home screen's gate and for the
// settings page. DialogSecurityQuestions (security_dialogs.h) asks with the real
// dialogs; tests answer with a fake. Each opens over |parent|, ends when its dialog
// closes, and ends as if cancelled when the dialog is destroyed with its window.
class SecurityQuestions {
 public:
  virtual ~SecurityQuestions() = default;

  // Judges one "Continue" of an answer dialog: right (the dialog closes with yes), wrong
  // (the field empties and shows the error text; the dialog stays) or the third wrong
  // answer (the dialog closes with no). May throw; the dialog then shows the failure.
  using AnswerCheck = std::function<QCoro::Task<SecurityAnswerResult>(QString answer)>;
  // Stores a prompt and an answer as typed: an error text to show (the dialog stays),
  // or none when they were stored (the dialog closes with yes).
  using PromptSave = std::function<QCoro::Task<std::optional<QString>>(QString prompt, QString answer)>;

  // "Security Protection": |prompt|, the field "Security answer" and the line of
  // attempts available. True when a right answer closed it.
  virtual QCoro::Task<bool> askSecurityAnswer(QWidget* parent, QString prompt, int attemptsUsed,
                                              AnswerCheck check) = 0;
  // "Confirm Security Answer", the settings page's check before a security change.
  virtual QCoro::Task<bool> confirmSecurityAnswer(QWidget* parent, QString prompt, int attemptsUsed,
                                                  AnswerCheck check) = 0;
  // "Security Locked": a lockout runs until |lockoutEnd|.
  virtual QCoro::Task<> showSecurityLocked(QWidget* parent, QDateTime lockoutEnd) = 0;
  // "Security Locked for 24 Hours", right after the third wrong answer.
  virtual QCoro::Task<> showSecurityLockedFor24Hours(QWidget* parent) = 0;
  // "Set Up Security Protection": two empty fields. True once |save| stored them.
  virtual QCoro::Task<bool> setUpSecurityProtection(QWidget* parent, PromptSave save) = 0;
  // "Change Security Prompt": the new prompt field holds |currentPrompt|.
  virtual QCoro::Task<bool> changeSecurityPrompt(QWidget* parent, QString currentPrompt, PromptSave save) = 0;
};

}  // namespace marrowvane
