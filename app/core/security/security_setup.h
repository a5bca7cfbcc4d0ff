#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "app/core/security/security_protection.h"

class QWidget;

// The settings page's Security Protection steps: setting up a first prompt and answer,
// confirming the current answer before a security change, and replacing prompt and
// answer. They write the security settings at once; "edit_protection" itself is the
// page's to save. The page keeps protectionSetUp and the shown prompt; these steps
// return what it needs to update them.
namespace marrowvane {

class PlovexDatabase;
class SecurityQuestions;

// What the steps use of the settings page.
struct SecuritySettingsContext {
  PlovexDatabase* store = nullptr;
  SecurityQuestions* questions = nullptr;  // DialogSecurityQuestions::shared() for the real dialogs
  QWidget* dialogParent = nullptr;
  // The page: once it is gone the steps stop quietly and show nothing.
  QPointer<QObject> page;
  // The page's message bar (each message first hides the one on show).
  std::function<void(const QString&)> showMessage;
  SecurityClock clock;  // empty: the wall clock
};

// _showInitialProtectionSetup: the set-up dialog. The trimmed prompt once a prompt and
// answer were stored (the page then shows it and counts as set up); none when cancelled.
QCoro::Task<std::optional<QString>> showInitialProtectionSetup(SecuritySettingsContext context);

// _verifyCurrentSecurityForChange: true at once when protection is not set up; false
// with a message during a lockout; otherwise the answer dialog, whose third wrong
// answer starts the 24-hour lockout.
QCoro::Task<bool> verifyCurrentSecurityForChange(SecuritySettingsContext context, bool protectionSetUp);

// _changeSecurityPrompt: the current answer first, then the change dialog holding
// |currentPrompt|. The new trimmed prompt once stored ("Security Prompt changed." is
// shown); none otherwise.
QCoro::Task<std::optional<QString>> changeSecurityPrompt(SecuritySettingsContext context, bool protectionSetUp,
                                                         QString currentPrompt);

// The writes behind the set-up and change dialogs, as their PromptSave: an error text
// when prompt or answer is blank, else none once stored. A first set-up also empties
// the older "password_salt" and "password_hash".
QCoro::Task<std::optional<QString>> storeInitialProtection(PlovexDatabase& store, QString prompt, QString answer);
QCoro::Task<std::optional<QString>> storeNewSecurityPrompt(PlovexDatabase& store, QString prompt, QString answer);

}  // namespace marrowvane
