/*
 * A settings form shown as a page. Its constructor builds an app bar, a stack whose first page is
 * a loading spinner and whose second is the scrolling form, and a save bar; loading and identity
 * creation then start side by side. Field edits write straight into state_.values, and nothing is
 * stored until Save. Saving validates, stores, shows a message, waits closeDelay and closes with
 * finish(true). Protection changes go through the security dialogs while protectionBusy_ disables
 * the switch. Each of the page's steps holds a QPointer guard and returns if the page was
 * destroyed during an await.
 */
#include "app/core/settings/settings_page.h"

#include <QComboBox>
#include <QCoro/QCoroTimer>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "app/core/widgets/app_theme.h"
#include "app/core/widgets/message_bar.h"
#include "app/core/widgets/outlined_field.h"
#include "app/core/store/plovex_database.h"
#include "app/core/widgets/progress_spinner.h"
#include "app/core/security/security_dialogs.h"
#include "app/core/store/start_action.h"
#include "app/core/widgets/toggle_switch.h"
#include "app/core/widgets/wheel_to_page.h"
#include "app/core/widgets/icon_button.h"
#include "app/core/widgets/wrapping_label.h"

namespace marrowvane {

namespace values = settings_values;

namespace {

// Upper limit on the form column's width; wider windows leave margins on both sides.
constexpr int kSettingsFormMaxWidth = 760;

// A zero or negative delay returns without suspending. Otherwise a local single-shot timer is
// awaited, so the caller resumes through the event loop.
QCoro::Task<> waitBeforeClosing(std::chrono::milliseconds delay) {
  if (delay.count() <= 0) co_return;
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(delay);
  co_await timer;
}

QLabel* settingsLabel(const QString& text, const QString& style, QWidget* parent) {
  QLabel* label = plainTextLabel(text, parent);
  label->setStyleSheet(style);
  return label;
}

// The colour is read from the theme on every call, not cached.
QString settingsNoteStyle() { return QStringLiteral("font-size: 14px; color: %1;").arg(appColors().onSurfaceVariant.name()); }
QString settingsHelperStyle() {
  return QStringLiteral("font-size: 12px; color: %1; padding-left: 12px;").arg(appColors().onSurfaceVariant.name());
}

// A section of the form: a title in the large title style above its own column.
QVBoxLayout* addSettingsCard(QVBoxLayout* form, const QString& title, const char* objectName) {
  const ColorScheme& colors = appColors();
  auto* card = new QFrame;
  card->setObjectName(QLatin1String(objectName));
  // The selector names the card's object name, so the border and background apply to the card
  // frame only and do not cascade to the widgets inside it.
  card->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
                          .arg(QLatin1String(objectName), colors.surfaceContainerLow.name(),
                               colors.outlineVariant.name()));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  auto* heading = settingsLabel(title, QStringLiteral("font-size: 22px; color: %1; border: none;").arg(colors.onSurface.name()), card);
  heading->setObjectName(QStringLiteral("cardTitle"));
  column->addWidget(heading);
  // The caller adds its fields to the returned column, below the title.
  form->addWidget(card);
  return column;
}

QLineEdit* settingsLineField(const char* objectName, QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(QLatin1String(objectName));
  return field;
}

// Each entry pairs display text with the stored value kept as item data; fillFields finds the
// current entry by that value.
QComboBox* settingsChoiceField(const char* objectName, const QList<std::pair<QString, QString>>& entries, QWidget* parent) {
  auto* combo = new QComboBox(parent);
  // Scrolling the form over it must not change a setting.
  leaveWheelToPage(combo);
  combo->setObjectName(QLatin1String(objectName));
  for (const auto& [text, value] : entries) combo->addItem(text, value);
  return combo;
}

}  // namespace

// The next two initializers read services_, so services_ must be declared before store_ and
// questions_ in the class. A null store or question set falls back to the shared instance.
SettingsPage::SettingsPage(QString sortMode, Services services, QWidget* parent)
    : AppPage(parent),
      services_(std::move(services)),
      store_(services_.store ? *services_.store : PlovexDatabase::instance()),
      questions_(services_.questions ? *services_.questions : DialogSecurityQuestions::shared()) {
  setObjectName(QStringLiteral("SettingsPage"));
  // Set before loading starts, because loadSettings passes this value on as the opened sort mode.
  state_.values.sortMode = std::move(sortMode);
  buildPage();
  // Needs the save bar that buildPage has just created.
  refreshSaving();
  // Side by side; neither waits for the other.
  start("load the settings", loadSettings(), QStringLiteral("Could not load settings: "));
  // Each step reports its own failure under its own prefix.
  start("make the QUON identity", ensureQuonIdentity(), QStringLiteral("Could not store the QUON User Number: "));
}

SettingsPage::~SettingsPage() = default;

// --- building ---

void SettingsPage::buildPage() {
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildAppBar());

  pages_ = new QStackedWidget(this);
  // The loading page is index 0 and the form index 1; loadSettings switches to 1 once the values
  // are in.
  loadingSpinner_ = addLoadingPage(pages_);
  pages_->addWidget(buildForm());
  column->addWidget(pages_, 1);
  QWidget* saveBar = buildSaveBar();
  column->addWidget(saveBar);
  // Created last and kept clear of the save bar, so messages do not cover the Save button.
  messageBar_ = new MessageBar(this);
  messageBar_->keepClearOf(saveBar);
}

QWidget* SettingsPage::buildAppBar() {
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("appBar"));
  auto* grid = new QGridLayout(bar);
  grid->setContentsMargins(8, 6, 12, 6);
  // Columns 0 and 2 stretch equally, so the title in column 1 stays centred whatever the back
  // button's width.
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(2, 1);
  auto* back = iconButton("back", "go-previous", QStringLiteral("Back"), bar);
  grid->addWidget(back, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
  // Closes without finish(true), so nothing is stored and HomeSettings shows no saved message.
  connect(back, &QToolButton::clicked, this, [this] { finish(); });

  auto* title = new QLabel(QStringLiteral("Marrowvane"), bar);
  title->setObjectName(QStringLiteral("title"));
  title->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: bold; color: %1;").arg(appColors().onSurface.name()));
  grid->addWidget(title, 0, 1, Qt::AlignCenter);
  return bar;
}

QWidget* SettingsPage::buildForm() {
  const ColorScheme& colors = appColors();
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("settingsScroll"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  // Always shown, so the viewport width stays fixed whether or not the form overflows.
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  // A column at most 760 pixels wide, centred.
  auto* content = new QWidget(scroll_);
  content->setObjectName(QStringLiteral("settingsContent"));
  auto* centre = new QHBoxLayout(content);
  centre->setContentsMargins(16, 16, 16, 24);
  auto* formWidget = new QWidget(content);
  formWidget->setMaximumWidth(kSettingsFormMaxWidth);
  centre->addStretch(0);
  centre->addWidget(formWidget, 1, Qt::AlignTop);
  centre->addStretch(0);
  auto* form = new QVBoxLayout(formWidget);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(16);

  auto* heading = settingsLabel(QStringLiteral("Marrowvane Settings"),
                             QStringLiteral("font-size: 26px; color: %1;").arg(colors.onSurface.name()), formWidget);
  heading->setObjectName(QStringLiteral("heading"));
  form->addWidget(heading);

  // Account.
  QVBoxLayout* account = addSettingsCard(form, QStringLiteral("Account"), "accountCard");
  userNumberField_ = settingsLineField("userNumber", formWidget);
  // Filled by ensureQuonIdentity into state_.userNumber, not from state_.values, and never edited
  // here.
  userNumberField_->setReadOnly(true);
  account->addWidget(new OutlinedField(QStringLiteral("QUON User Number"), userNumberField_));
  userNameField_ = settingsLineField("userName", formWidget);
  account->addWidget(new OutlinedField(QStringLiteral("User name"), userNameField_));
  emailField_ = settingsLineField("email", formWidget);
  emailField_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
  account->addWidget(new OutlinedField(QStringLiteral("Email"), emailField_));
  organizationField_ = settingsLineField("organization", formWidget);
  account->addWidget(new OutlinedField(QStringLiteral("Organization"), organizationField_));
  account->addWidget(settingsLabel(QStringLiteral("A permanent QUON ID may be added later."), settingsNoteStyle(), formWidget));
  // Each edit goes straight into state_.values. fillFields' setText calls fire these too, but they
  // only write back the same value.
  connect(userNameField_, &QLineEdit::textChanged, this, [this](const QString& text) { state_.values.userName = text; });
  connect(emailField_, &QLineEdit::textChanged, this, [this](const QString& text) { state_.values.email = text; });
  connect(organizationField_, &QLineEdit::textChanged, this,
          [this](const QString& text) { state_.values.organization = text; });

  // Downloads.
  QVBoxLayout* downloads = addSettingsCard(form, QStringLiteral("Downloads"), "downloadsCard");
  downloads->addWidget(settingsLabel(QStringLiteral("Location used by Download Library."), settingsNoteStyle(), formWidget));
  downloadUrlField_ = settingsLineField("downloadUrl", formWidget);
  downloadUrlField_->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
  downloads->addWidget(new OutlinedField(QStringLiteral("Download URL"), downloadUrlField_));
  connect(downloadUrlField_, &QLineEdit::textChanged, this,
          [this](const QString& text) { state_.values.downloadUrl = text; });

  // Sorting.
  QVBoxLayout* sorting = addSettingsCard(form, QStringLiteral("Sorting"), "sortingCard");
  sortModeField_ = settingsChoiceField("sortMode",
                               {{QStringLiteral("Alphabetical"), QStringLiteral("alphabetical")},
                                {QStringLiteral("Folder"), QStringLiteral("folder")}},
                               formWidget);
  sorting->addWidget(new OutlinedField(QStringLiteral("Main list order"), sortModeField_));
  // activated fires only for the user's picks, not for fillFields' setCurrentIndex, so a stored
  // value matching no entry stays in the state untouched.
  connect(sortModeField_, &QComboBox::activated, this,
          [this](int index) { state_.values.sortMode = sortModeField_->itemData(index).toString(); });

  // Copy and Quick Access.
  QVBoxLayout* copy = addSettingsCard(form, QStringLiteral("Copy and Quick Access"), "copyCard");
  leftCopyActionField_ = settingsChoiceField("leftCopyAction",
                                     {{QStringLiteral("Copy"), QStringLiteral("copy")},
                                      {QStringLiteral("Copy and Close"), QStringLiteral("close")}},
                                     formWidget);
  copy->addWidget(new OutlinedField(QStringLiteral("Left clipboard button"), leftCopyActionField_));
  connect(leftCopyActionField_, &QComboBox::activated, this,
          [this](int index) { state_.values.leftCopyAction = leftCopyActionField_->itemData(index).toString(); });

  // Text Trigger.
  QVBoxLayout* trigger = addSettingsCard(form, QStringLiteral("Text Trigger"), "triggerCard");
  trigger->addWidget(settingsLabel(QStringLiteral("Use this global trigger before a saved text name."), settingsNoteStyle(), formWidget));
  triggerField_ = settingsLineField("globalTrigger", formWidget);
  triggerField_->setPlaceholderText(QStringLiteral("Example: ;;"));
  // Initial limit; fillFields and the textChanged handler raise it for a longer stored trigger.
  triggerField_->setMaxLength(int(kGlobalTriggerMaxLength));
  trigger->addWidget(new OutlinedField(QStringLiteral("Global trigger"), triggerField_));
  auto* triggerHelp = new QHBoxLayout;
  triggerHelp->setSpacing(8);
  triggerHelp->addWidget(
      settingsLabel(QStringLiteral("Default is ;;. You can change it to ,, or another short trigger."), settingsHelperStyle(), formWidget), 1);
  triggerCounter_ = new QLabel(formWidget);
  triggerCounter_->setObjectName(QStringLiteral("triggerCounter"));
  triggerHelp->addWidget(triggerCounter_, 0, Qt::AlignTop | Qt::AlignRight);
  trigger->addLayout(triggerHelp);
  connect(triggerField_, &QLineEdit::textChanged, this, [this](const QString& text) {
    state_.values.globalTrigger = text;
    // No typing past 5 characters; a longer stored trigger stays as it is until the
    // user shortens it (the limit follows it down).
    triggerField_->setMaxLength(int(std::max(kGlobalTriggerMaxLength, text.size())));
    // The counter turns to the error colour while the text is over the limit.
    refreshTriggerCounter();
  });

  // Security Protection.
  QVBoxLayout* security = addSettingsCard(form, QStringLiteral("Security Protection"), "securityCard");
  auto* switchRow = new QHBoxLayout;
  switchRow->setSpacing(16);
  auto* switchTexts = new QVBoxLayout;
  switchTexts->setSpacing(2);
  switchTexts->addWidget(settingsLabel(QStringLiteral("Use Security Protection"),
                                    QStringLiteral("font-size: 16px; color: %1;").arg(colors.onSurface.name()), formWidget));
  switchTexts->addWidget(settingsLabel(QStringLiteral("When enabled, QUON asks your Security Prompt before protected access. "
                                                   "Three wrong answers cause a 24-hour read-only lockout."),
                                    settingsNoteStyle(), formWidget));
  switchRow->addLayout(switchTexts, 1);
  protectionSwitch_ = new ToggleSwitch(formWidget);
  protectionSwitch_->setObjectName(QStringLiteral("protectionSwitch"));
  protectionSwitch_->setAccessibleName(QStringLiteral("Use Security Protection"));
  switchRow->addWidget(protectionSwitch_, 0, Qt::AlignVCenter);
  security->addLayout(switchRow);
  // The new value comes from the state, not from the switch. refreshProtection later sets the
  // switch back from state_.values, so a cancelled dialog flips it back.
  connect(protectionSwitch_, &ToggleSwitch::clicked, this, [this] {
    start("change Security Protection", setProtection(!state_.values.protectionOn),
          QStringLiteral("Could not change Security Protection: "));
  });

  // Shown only while protection is both on and set up (see refreshProtection).
  promptDetails_ = new QWidget(formWidget);
  auto* details = new QVBoxLayout(promptDetails_);
  details->setContentsMargins(0, 4, 0, 0);
  details->setSpacing(10);
  details->addWidget(settingsLabel(QStringLiteral("Current Security Prompt"),
                                QStringLiteral("font-size: 14px; font-weight: 600; color: %1;").arg(colors.onSurface.name()),
                                promptDetails_));
  currentPrompt_ = settingsLabel(QString(),
                              QStringLiteral("font-size: 14px; color: %1; border: 1px solid %2; border-radius: 8px; "
                                             "padding: 12px; background: %3;")
                                  .arg(colors.onSurface.name(), colors.outline.name(), colors.surface.name()),
                              promptDetails_);
  currentPrompt_->setObjectName(QStringLiteral("currentPrompt"));
  details->addWidget(currentPrompt_);
  auto* change = new QPushButton(QIcon::fromTheme(QStringLiteral("document-edit")), QStringLiteral("Change Security Prompt"),
                                 promptDetails_);
  change->setObjectName(QStringLiteral("changeSecurityPrompt"));
  change->setProperty("outlined", true);
  change->setCursor(Qt::PointingHandCursor);
  details->addWidget(change, 0, Qt::AlignLeft);
  details->addWidget(settingsLabel(QStringLiteral("Your prompt can be anything. For password-style protection, use a prompt "
                                               "such as Enter your password."),
                                settingsNoteStyle(), promptDetails_));
  security->addWidget(promptDetails_);
  connect(change, &QPushButton::clicked, this, [this] {
    start("change the Security Prompt", changeSecurityPrompt(), QStringLiteral("Could not change the Security Prompt: "));
  });

  form->addStretch(1);
  scroll_->setWidget(content);
  // Run here because the widgets now exist; the values are still the defaults until loadSettings
  // fills them.
  refreshProtection();
  refreshTriggerCounter();
  return scroll_;
}

QWidget* SettingsPage::buildSaveBar() {
  const ColorScheme& colors = appColors();
  auto* bar = new QFrame(this);
  bar->setObjectName(QStringLiteral("saveBar"));
  bar->setStyleSheet(QStringLiteral("#saveBar { background: %1; border-top: 1px solid %2; }")
                         .arg(colors.surfaceContainer.name(), colors.outlineVariant.name()));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(16, 10, 16, 10);
  row->setSpacing(12);
  row->addStretch(1);
  // Visible only while a save is running.
  savingSpinner_ = new ProgressSpinner(bar, 18);
  savingSpinner_->setObjectName(QStringLiteral("savingSpinner"));
  row->addWidget(savingSpinner_);
  saveButton_ = new QPushButton(QIcon::fromTheme(QStringLiteral("document-save")), QStringLiteral("Save Settings"), bar);
  saveButton_->setObjectName(QStringLiteral("saveSettings"));
  saveButton_->setCursor(Qt::PointingHandCursor);
  row->addWidget(saveButton_);
  // saveSettings itself ignores clicks while loading or already saving.
  connect(saveButton_, &QPushButton::clicked, this, [this] {
    start("save the settings", saveSettings(), QStringLiteral("Could not save settings: "));
  });
  return bar;
}

// Whichever action failed, cleanUp clears both saving and protectionBusy_ and redraws, so the save
// button and the switch come back. The QPointer lets cleanUp do nothing once the page is gone.
void SettingsPage::start(const char* name, QCoro::Task<> action, QString failurePrefix) {
  QPointer<SettingsPage> self(this);
  ActionFailure failure = failureShownBy(this, name, std::move(failurePrefix));
  failure.cleanUp = [self] {
    if (!self) return;
    self->state_.saving = false;
    self->protectionBusy_ = false;
    self->refreshSaving();
    self->refreshProtection();
  };
  startAction(std::move(action), std::move(failure));
}

void SettingsPage::showMessage(const QString& text) { messageBar_->showMessage(text); }

// Handed to the security dialogs. showMessage goes through a QPointer, so a dialog that outlives
// the page does not call into it.
SecuritySettingsContext SettingsPage::securityContext() {
  SecuritySettingsContext context;
  context.store = &store_;
  context.questions = &questions_;
  context.dialogParent = this;
  context.page = this;
  QPointer<SettingsPage> self(this);
  context.showMessage = [self](const QString& text) {
    if (self) self->showMessage(text);
  };
  context.clock = services_.clock;
  return context;
}

// --- showing the state ---

void SettingsPage::fillFields() {
  const SettingsValues& v = state_.values;
  // Skips fields that already hold the text, so their cursor and undo history are left alone.
  const auto setText = [](QLineEdit* field, const QString& text) {
    if (field->text() != text) field->setText(text);
  };
  setText(userNameField_, v.userName);
  setText(emailField_, v.email);
  setText(organizationField_, v.organization);
  setText(downloadUrlField_, v.downloadUrl);
  // A stored trigger longer than the limit loads unchanged.
  triggerField_->setMaxLength(int(std::max(kGlobalTriggerMaxLength, v.globalTrigger.size())));
  setText(triggerField_, v.globalTrigger);
  // A stored value that is none of the entries shows no entry and is kept as it is.
  sortModeField_->setCurrentIndex(sortModeField_->findData(v.sortMode));
  // Same as the sort mode: an unknown stored value shows no entry.
  leftCopyActionField_->setCurrentIndex(leftCopyActionField_->findData(v.leftCopyAction));
  refreshProtection();
  refreshTriggerCounter();
}

void SettingsPage::refreshProtection() {
  const SettingsValues& v = state_.values;
  protectionSwitch_->setChecked(v.protectionOn);
  protectionSwitch_->setEnabled(!protectionBusy_);
  // Both must hold; protection that is on but not yet set up has no prompt to show.
  promptDetails_->setVisible(v.protectionOn && v.protectionSetUp);
  currentPrompt_->setText(v.securityPrompt);
}

void SettingsPage::refreshSaving() {
  // Save stays off until loading ends and while a save runs.
  saveButton_->setEnabled(!state_.saving && !state_.loading);
  savingSpinner_->setVisible(state_.saving);
}

void SettingsPage::refreshTriggerCounter() {
  const qsizetype length = triggerField_->text().size();
  const ColorScheme& colors = appColors();
  triggerCounter_->setText(QStringLiteral("%1/%2").arg(length).arg(kGlobalTriggerMaxLength));
  triggerCounter_->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;")
                                     .arg((length > kGlobalTriggerMaxLength ? colors.error : colors.onSurfaceVariant).name()));
}

// --- the page's steps ---

QCoro::Task<> SettingsPage::loadSettings() {
  QPointer<SettingsPage> guard(this);
  PlovexDatabase& store = store_;
  // The inputs are copied into the coroutine before it suspends; after the await only the guard is
  // checked before the page is touched.
  const QString openedSortMode = state_.values.sortMode;
  const QString defaultDownloadUrl = services_.defaultDownloadUrl;
  const SettingsValues loaded = co_await values::loadSettingsValues(store, openedSortMode, defaultDownloadUrl);
  if (!guard) co_return;
  // Replaces every value at once; the user number is kept apart in state_.userNumber, so this does
  // not overwrite it.
  state_.values = loaded;
  state_.loading = false;
  fillFields();
  refreshSaving();
  // Shows the form in place of the loading spinner.
  pages_->setCurrentIndex(1);
}

QCoro::Task<> SettingsPage::ensureQuonIdentity() {
  QPointer<SettingsPage> guard(this);
  PlovexDatabase& store = store_;
  // Runs alongside loadSettings; either may finish first, since they write different parts of the
  // state.
  const QString userNumber = co_await values::ensureQuonIdentity(store);
  if (!guard) co_return;
  state_.userNumber = userNumber;
  userNumberField_->setText(userNumber);
}

QCoro::Task<> SettingsPage::saveSettings() {
  // Blocks a second click while saving and any save before the values have loaded.
  if (state_.loading || state_.saving) co_return;
  // Checked as typed: a trigger of blanks is a trigger.
  if (const std::optional<QString> refused = values::triggerError(state_.values.globalTrigger)) {
    showMessage(*refused);
    co_return;
  }
  // Protection switched on without a prompt cannot be stored.
  if (state_.values.protectionOn && !state_.values.protectionSetUp) {
    showMessage(QStringLiteral("Set up a Security Prompt and Security Answer first."));
    co_return;
  }
  state_.saving = true;
  refreshSaving();

  QPointer<SettingsPage> guard(this);
  PlovexDatabase& store = store_;
  // A snapshot: edits made while storing change neither what is stored nor the message shown.
  const SettingsValues saved = state_.values;
  const std::chrono::milliseconds closeDelay = services_.closeDelay;
  std::optional<QString> failure;
  try {
    co_await values::storeSettingsValues(store, saved);
  } catch (...) {
    // The error is kept and shown here with its prefix instead of escaping to start's failure
    // handler; saving is reset just below.
    failure = currentErrorText();
  }
  if (!guard) co_return;
  if (failure) {
    state_.saving = false;
    refreshSaving();
    showMessage(QStringLiteral("Could not save settings: ") + *failure);
    co_return;
  }
  // Mirrors the stored result locally: protection off leaves no prompt set up.
  if (!saved.protectionOn) {
    state_.values.protectionSetUp = false;
    state_.values.securityPrompt.clear();
    refreshProtection();
  }
  // The page closes at once; the home screen goes on showing this (HomeSettings).
  showMessage(values::savedMessage(saved.protectionOn));
  // saving stays true through the delay, so Save stays disabled until the page closes.
  co_await waitBeforeClosing(closeDelay);
  if (!guard) co_return;
  state_.saving = false;
  refreshSaving();
  // true tells HomeSettings that a save happened, so it shows the saved message again after the
  // page closes.
  finish(true);
}

QCoro::Task<> SettingsPage::setProtection(bool on) {
  if (state_.loading || protectionBusy_) co_return;
  QPointer<SettingsPage> guard(this);
  SettingsValues& v = state_.values;
  // Switching on with no prompt yet runs the setup dialog first; a cancelled setup returns none
  // and leaves protection off. Switching on when a prompt is already set up needs no dialog and
  // falls through to the assignment.
  if (on && !v.protectionOn && !v.protectionSetUp) {
    protectionBusy_ = true;
    refreshProtection();
    // Named arguments (GCC 12: see plovex_database.h).
    const SecuritySettingsContext context = securityContext();
    const std::optional<QString> prompt = co_await showInitialProtectionSetup(context);
    if (!guard) co_return;
    protectionBusy_ = false;
    if (!prompt) {
      refreshProtection();
      co_return;
    }
    v.securityPrompt = *prompt;
    v.protectionSetUp = true;
  } else if (!on && v.protectionOn) {
    protectionBusy_ = true;
    refreshProtection();
    const SecuritySettingsContext context = securityContext();
    // Read before the await, so the dialog gets the value as it was when it opened.
    const bool setUp = v.protectionSetUp;
    const bool verified = co_await verifyCurrentSecurityForChange(context, setUp);
    if (!guard) co_return;
    protectionBusy_ = false;
    if (!verified) {
      refreshProtection();
      co_return;
    }
  }
  // Reached only when a dialog agreed or none was needed; this changes the page's state only, and
  // the store is written on Save.
  v.protectionOn = on;
  refreshProtection();
}

QCoro::Task<> SettingsPage::changeSecurityPrompt() {
  if (state_.loading || protectionBusy_) co_return;
  QPointer<SettingsPage> guard(this);
  protectionBusy_ = true;
  refreshProtection();
  const bool setUp = state_.values.protectionSetUp;
  const QString currentPrompt = state_.values.securityPrompt;
  const SecuritySettingsContext context = securityContext();
  // Qualified to call the free function rather than this member, whose name hides it. An empty
  // result (no change) keeps the current prompt.
  const std::optional<QString> changed = co_await marrowvane::changeSecurityPrompt(context, setUp, currentPrompt);
  if (!guard) co_return;
  protectionBusy_ = false;
  if (changed) state_.values.securityPrompt = *changed;
  refreshProtection();
}

}  // namespace marrowvane
