#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>

#include "app/core/widgets/app_page.h"
#include "app/core/security/security_protection.h"
#include "app/core/security/security_setup.h"
#include "app/core/settings/settings_values.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace marrowvane {

class MessageBar;
class PlovexDatabase;
class ProgressSpinner;
class SecurityQuestions;
class ToggleSwitch;

// What the settings page knows while it is open.
struct SettingsPageState {
  // The fields, the two drop-downs, the protection switch (protectionOn) and whether a
  // prompt and answer are stored (protectionSetUp, with the prompt shown).
  SettingsValues values;
  QString userNumber;   // shown read-only; empty until ensureQuonIdentity ends
  bool loading = true;  // until the stored values are in the fields
  bool saving = false;  // while "Save Settings" runs
};

// "Marrowvane Settings": the user's details, the Download Library address, the main
// list order, the left copy button's action, the typed trigger and Security Protection.
// Opening it starts loadSettings and ensureQuonIdentity side by side. It finishes with
// true after a successful save and with nothing by "Back"; leaving stores nothing but
// what the Security Protection dialogs stored at once and the identity values.
//
// The Security Protection dialogs go through SecurityQuestions (security_setup.h); the
// switch and "Change Security Prompt" confirm the current answer first, counting wrong
// answers toward the gate's one total. Everything runs on the GUI thread; every action
// stops quietly when the page is gone after a wait, and the store steps it started run
// to their end without it.
class SettingsPage : public AppPage {
  Q_OBJECT
 public:
  struct Services {
    PlovexDatabase* store = nullptr;         // null: PlovexDatabase::instance()
    SecurityQuestions* questions = nullptr;  // null: the real dialogs
    SecurityClock clock;                     // empty: the wall clock
    // The maker's downloads page, shown while "download_url" is empty; may be empty.
    QString defaultDownloadUrl;
    // Between the message of a successful save and the page closing.
    std::chrono::milliseconds closeDelay{350};
  };

  // |sortMode|: the home screen's, for a "sort_mode" never written.
  SettingsPage(QString sortMode, Services services, QWidget* parent = nullptr);
  ~SettingsPage() override;

  const SettingsPageState& state() const { return state_; }

  QCoro::Task<> loadSettings();
  QCoro::Task<> ensureQuonIdentity();
  // "Save Settings".
  QCoro::Task<> saveSettings();
  // The switch "Use Security Protection" moved to |on|: a first prompt and answer are
  // set up before it goes on, the current answer is asked before it goes off; either
  // refused, it stays.
  QCoro::Task<> setProtection(bool on);
  // "Change Security Prompt".
  QCoro::Task<> changeSecurityPrompt();

  // The page's message bar: a new message cuts the one on show short.
  void showMessage(const QString& text);
  MessageBar* messageBar() const { return messageBar_; }

 private:
  void buildPage();
  QWidget* buildAppBar();
  QWidget* buildForm();
  QWidget* buildSaveBar();
  // Starts |action| without awaiting it; a failure shows |failurePrefix| and the error.
  void start(const char* name, QCoro::Task<> action, QString failurePrefix);
  SecuritySettingsContext securityContext();
  // The form from the state.
  void fillFields();
  void refreshProtection();
  void refreshSaving();
  void refreshTriggerCounter();

  SettingsPageState state_;
  Services services_;
  PlovexDatabase& store_;
  SecurityQuestions& questions_;
  bool protectionBusy_ = false;  // a switch or prompt change is asking its dialogs

  QStackedWidget* pages_ = nullptr;
  ProgressSpinner* loadingSpinner_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QLineEdit* userNumberField_ = nullptr;
  QLineEdit* userNameField_ = nullptr;
  QLineEdit* emailField_ = nullptr;
  QLineEdit* organizationField_ = nullptr;
  QLineEdit* downloadUrlField_ = nullptr;
  QComboBox* sortModeField_ = nullptr;
  QComboBox* leftCopyActionField_ = nullptr;
  QLineEdit* triggerField_ = nullptr;
  QLabel* triggerCounter_ = nullptr;
  ToggleSwitch* protectionSwitch_ = nullptr;
  QWidget* promptDetails_ = nullptr;
  QLabel* currentPrompt_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  ProgressSpinner* savingSpinner_ = nullptr;
  MessageBar* messageBar_ = nullptr;
};

}  // namespace marrowvane
