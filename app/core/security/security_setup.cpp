/*
 * Runs the settings page's Security Protection steps as coroutines over a SecuritySettingsContext.
 * Set-up and change give their dialog a PromptSave that checks, hashes and writes the new
 * protection in one setSettings call, and that records the trimmed prompt in a slot shared with
 * the step. Confirming before a change first checks for a running lockout, then reads the stored
 * protection and runs a SecurityAnswerCheck through the answer dialog. After each co_await a step
 * checks context.page again, and it stops quietly once the page is gone.
 */
#include "app/core/security/security_setup.h"

#include <memory>

#include "app/core/store/app_settings.h"
#include "app/core/store/plovex_database.h"
#include "app/core/security/security_questions.h"

namespace marrowvane {

namespace settings = app_settings;

namespace {

// Stays silent once the page is destroyed or when no message bar was given.
void showOnPage(const SecuritySettingsContext& context, const QString& text) {
  if (context.page && context.showMessage) context.showMessage(text);
}

// Keep is for a changed prompt. Clear is for a first set-up, which also empties the older password
// settings.
enum class OlderPassword { Keep, Clear };

// Prompt, salt and hash of a new answer, with the attempts and the lockout cleared, in
// one transaction: a salt stored without its hash would match no answer ever again.
QCoro::Task<> storePromptAndAnswer(PlovexDatabase& store, QString prompt, QString answer, OlderPassword older) {
  const QString salt = createSalt();
  // Hashing the normalised text means " Blue " and "blue" give the same hash under the same salt.
  const QString normalized = normalizedSecurityAnswer(answer);
  const QString hash = co_await hashPasswordOffThread(normalized, salt);
  // Attempts go back to "0" and the lockout is emptied, so a new answer starts with all three
  // attempts and no lockout.
  QList<std::pair<QString, QString>> values{
      {QString(settings::kSecurityQuestion), prompt},    {QString(settings::kSecurityAnswerSalt), salt},
      {QString(settings::kSecurityAnswerHash), hash},    {QString(settings::kSecurityAttemptsUsed), QStringLiteral("0")},
      {QString(settings::kSecurityLockoutUntil), QString()},
  };
  if (older == OlderPassword::Clear) {
    values.append({QString(settings::kPasswordSalt), QString()});
    values.append({QString(settings::kPasswordHash), QString()});
  }
  // A store failure throws out through saveAndRemember to the dialog's submit, which shows it
  // under the fields.
  co_await store.setSettings(std::move(values));
}

using PromptStore = QCoro::Task<std::optional<QString>> (*)(PlovexDatabase&, QString, QString);

// A dialog's PromptSave: stores through |write| and keeps the trimmed prompt once
// stored. A plain coroutine, so that its frame holds what it needs even when the
// dialog that called it is gone.
QCoro::Task<std::optional<QString>> saveAndRemember(PromptStore write, PlovexDatabase* store,
                                                    std::shared_ptr<std::optional<QString>> stored, QString prompt,
                                                    QString answer) {
  const std::optional<QString> error = co_await write(*store, prompt, answer);
  // Trimmed like the prompt storePromptAndAnswer wrote, so the page shows what was stored.
  if (!error) *stored = prompt.trimmed();
  co_return error;
}

// The lambda copies the function pointer, the store pointer and the shared slot. |store| must stay
// valid for as long as the dialog can call the lambda.
SecurityQuestions::PromptSave rememberingSave(PromptStore write, PlovexDatabase* store,
                                              std::shared_ptr<std::optional<QString>> stored) {
  return [write, store, stored](QString prompt, QString answer) {
    return saveAndRemember(write, store, stored, std::move(prompt), std::move(answer));
  };
}

}  // namespace

// Blank means empty after trimming: a prompt of "  " or an answer of "   " returns the error and
// writes nothing. The answer goes on untrimmed, and storePromptAndAnswer normalises it.
QCoro::Task<std::optional<QString>> storeInitialProtection(PlovexDatabase& store, QString prompt, QString answer) {
  const QString trimmedPrompt = prompt.trimmed();
  if (trimmedPrompt.isEmpty() || answer.trimmed().isEmpty())
    co_return QStringLiteral("Enter both a Security Prompt and Security Answer.");
  co_await storePromptAndAnswer(store, trimmedPrompt, answer, OlderPassword::Clear);
  co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> storeNewSecurityPrompt(PlovexDatabase& store, QString prompt, QString answer) {
  const QString trimmedPrompt = prompt.trimmed();
  if (trimmedPrompt.isEmpty() || answer.trimmed().isEmpty())
    co_return QStringLiteral("Enter both the new prompt and answer.");
  co_await storePromptAndAnswer(store, trimmedPrompt, answer, OlderPassword::Keep);
  co_return std::nullopt;
}

// The slot starts empty and is filled by the save before the dialog accepts, so on yes it holds
// the trimmed prompt.
QCoro::Task<std::optional<QString>> showInitialProtectionSetup(SecuritySettingsContext context) {
  auto stored = std::make_shared<std::optional<QString>>();
  SecurityQuestions::PromptSave save = rememberingSave(&storeInitialProtection, context.store, stored);
  const bool yes = co_await context.questions->setUpSecurityProtection(context.dialogParent, std::move(save));
  // A page destroyed in the meantime gets none, even though the prompt was stored.
  if (!yes || !context.page) co_return std::nullopt;
  co_return *stored;
}

QCoro::Task<bool> verifyCurrentSecurityForChange(SecuritySettingsContext context, bool protectionSetUp) {
  if (!protectionSetUp) co_return true;
  PlovexDatabase& store = *context.store;
  const SecurityClock clock = context.clock;
  const std::optional<QDateTime> lockout = co_await activeSecurityLockout(store, clock);
  if (!context.page) co_return false;
  if (lockout) {
    showOnPage(context, QStringLiteral("Security changes are locked until ") + formatLockoutTime(*lockout) +
                             QLatin1Char('.'));
    co_return false;
  }
  const StoredProtection stored = co_await readStoredProtection(store);
  if (!context.page) co_return false;
  // Held by a shared_ptr so that checkSecurityAnswer can keep it alive while a check is still
  // running after the dialog has closed.
  auto check = std::make_shared<SecurityAnswerCheck>(store, clock, stored,
                                                     SecurityAnswerCheck::OnSuccess::ClearAttempts);
  SecurityQuestions::AnswerCheck judge = [check](QString answer) { return checkSecurityAnswer(check, std::move(answer)); };
  const bool yes = co_await context.questions->confirmSecurityAnswer(context.dialogParent, stored.prompt,
                                                                     stored.attemptsUsed, std::move(judge));
  // Closed while an answer was still being checked: its outcome first.
  co_await check->settled();
  // Shown whether or not the dialog was accepted, since the third wrong answer closes it with no.
  if (check->lockedOut()) showOnPage(context, QStringLiteral("Security locked for 24 hours. QUON remains available for viewing."));
  co_return yes && context.page;
}

QCoro::Task<std::optional<QString>> changeSecurityPrompt(SecuritySettingsContext context, bool protectionSetUp,
                                                         QString currentPrompt) {
  const SecuritySettingsContext verifyContext = context;
  const bool verified = co_await verifyCurrentSecurityForChange(verifyContext, protectionSetUp);
  if (!verified || !context.page) co_return std::nullopt;
  auto stored = std::make_shared<std::optional<QString>>();
  SecurityQuestions::PromptSave save = rememberingSave(&storeNewSecurityPrompt, context.store, stored);
  const bool yes = co_await context.questions->changeSecurityPrompt(context.dialogParent, currentPrompt, std::move(save));
  // A yes without a stored prompt also gives none, so the page never shows a prompt that was not
  // written.
  if (!yes || !context.page || !*stored) co_return std::nullopt;
  showOnPage(context, QStringLiteral("Security Prompt changed."));
  co_return *stored;
}

}  // namespace marrowvane
