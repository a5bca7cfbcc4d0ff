#include "app/core/plovex_home_page.h"

#include <QBoxLayout>
#include <QCoro/QCoroFuture>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <exception>
#include <utility>

#include "app/core/app_settings.h"
#include "app/core/app_theme.h"
#include "app/core/eliding_combo_box.h"
#include "app/core/home_preview_pane.h"
#include "app/core/home_rules.h"
#include "app/core/home_saved_text_list.h"
#include "app/core/message_bar.h"
#include "app/core/method_call.h"
#include "app/core/modal_questions.h"
#include "app/core/outlined_field.h"
#include "app/core/plovex_database.h"
#include "app/core/working_overlay.h"
#include "engine/method_channel.h"

namespace marrowvane {

namespace settings = app_settings;

namespace {

const char* const kKeyboardTriggerChannel = "com.plovex/keyboard_trigger";

// Up to this many Files the index is built at once; a larger one is built on a pool
// thread so that the window never waits for it.
constexpr qsizetype kIndexInPlaceLimit = 2000;

QString errorText(const std::exception& error) { return QString::fromUtf8(error.what()); }

// GCC 12 destroys some temporaries of an awaited call's arguments twice, so every
// argument of an awaited store call here is a named value.
QCoro::Task<std::optional<QString>> readSetting(PlovexDatabase& store, QLatin1String key) {
  const QString name(key);
  co_return co_await store.getSetting(name);
}

QCoro::Task<> writeSetting(PlovexDatabase& store, QLatin1String key, QString value) {
  const QString name(key);
  co_await store.setSetting(name, value);
}

// Stores what the welcome dialog took. A plain function, so that its frame holds
// everything it needs even when the dialog that started it is gone.
QCoro::Task<> storeWelcome(PlovexDatabase& store, QString name, QString email) {
  co_await writeSetting(store, settings::kUserName, name);
  co_await writeSetting(store, settings::kEmail, email);
}

QToolButton* iconButton(const char* icon, const QString& tooltip, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setIcon(QIcon::fromTheme(QLatin1String(icon)));
  button->setIconSize(QSize(22, 22));
  button->setToolTip(tooltip);
  button->setAccessibleName(tooltip);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

QPushButton* outlinedButton(const QString& text, const char* icon, QWidget* parent) {
  auto* button = new QPushButton(QIcon::fromTheme(QLatin1String(icon)), text, parent);
  button->setProperty("outlined", true);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

bool isFolderName(const QString& value) { return !value.isEmpty() && value != kUnfiledFolder; }

}  // namespace

PlovexHomePage::PlovexHomePage(Services services, QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      store_(services_.store ? *services_.store : PlovexDatabase::instance()),
      questions_(services_.questions ? *services_.questions : DialogQuestions::shared()) {
  setObjectName(QStringLiteral("PlovexHomePage"));
  if (!services_.afterNextFrame)
    services_.afterNextFrame = [this](std::function<void()> callback) { QTimer::singleShot(0, this, callback); };
  if (services_.messenger)
    keyboardTrigger_ = std::make_unique<MethodChannel>(services_.messenger, kKeyboardTriggerChannel);
  buildScreen();
  refresh();
}

PlovexHomePage::~PlovexHomePage() {
  hideWorking();
  // Runs on without the screen: it must touch nothing of it after its first wait.
  (void)_stopTriggerMonitor();
}

// --- the start-up sequence ---

QCoro::Task<> PlovexHomePage::loadSettingsAndTexts() {
  QPointer<PlovexHomePage> guard(this);
  PlovexDatabase& store = store_;

  // 1. Open (create or upgrade) the database. Without it nothing below can work; the
  // list stops its spinner and says why.
  std::optional<QString> openFailure;
  try {
    co_await store.database();
  } catch (const std::exception& e) {
    openFailure = errorText(e);
  }
  if (!guard) co_return;
  if (openFailure) {
    state_.isLoading = false;
    setSavedTexts({});
    refresh();
    showMessage(QStringLiteral("Could not open the database: ") + *openFailure);
    co_return;
  }

  // 2. and 3.
  co_await _checkStartupEmail();
  if (!guard) co_return;
  co_await _migrateLegacyProtectionIfNeeded();
  if (!guard) co_return;

  // 4. The settings one after the other, then the Libraries.
  home_rules::StoredStartupSettings stored;
  const std::pair<QLatin1String, std::optional<QString>*> reads[] = {
      {settings::kSortMode, &stored.sortMode},
      {settings::kGlobalTrigger, &stored.globalTrigger},
      {settings::kEditProtection, &stored.editProtection},
      {settings::kCurrentLibraryId, &stored.currentLibraryId},
      {settings::kLeftCopyAction, &stored.leftCopyAction},
  };
  for (const auto& [key, value] : reads) {
    *value = co_await readSetting(store, key);
    if (!guard) co_return;
  }
  const QList<Library> libraries = co_await store.getLibraries();
  if (!guard) co_return;

  // 5. Applied at once.
  const home_rules::StartupValues values = home_rules::startupValues(stored, libraries);
  state_.sortMode = values.sortMode;
  state_.globalTrigger = values.globalTrigger;
  state_.securityEnabled = values.securityEnabled;
  state_.editingUnlocked = values.editingUnlocked;
  state_.libraries = libraries;
  state_.currentLibraryId = values.currentLibraryId;
  state_.leftCopyAction = values.leftCopyAction;
  refresh();

  // 6.
  co_await loadSavedTexts();
  if (!guard) co_return;

  // 7. and 8. The built-in Libraries that are missing, then everything again.
  bool installed = co_await _installBundledDocumentationIfNeeded();
  if (!guard) co_return;
  installed = co_await _installBundledSampleLibraryIfNeeded() || installed;
  if (!guard) co_return;
  installed = co_await _installBundledCookbookIfNeeded() || installed;
  if (!guard) co_return;
  if (installed) {
    const QList<Library> all = co_await store.getLibraries();
    QList<SavedText> files = co_await store.getSavedTexts();
    if (!guard) co_return;
    state_.libraries = all;
    setSavedTexts(std::move(files));
    refresh();
  }

  // 9. to 11.
  co_await _restoreCopyAndCloseLocationIfNeeded();
  if (!guard) co_return;
  co_await _startTriggerMonitor();
  if (!guard) co_return;
  if (state_.securityEnabled) _askUnlockAfterFirstFrame();
}

QCoro::Task<> PlovexHomePage::loadSavedTexts() {
  QPointer<PlovexHomePage> guard(this);
  PlovexDatabase& store = store_;
  std::optional<QList<SavedText>> files;
  QString failure;
  try {
    files = co_await store.getSavedTexts();
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  if (!guard) co_return;
  state_.isLoading = false;
  if (files) {
    setSavedTexts(std::move(*files));
    refresh();
  } else {
    if (!index_) setSavedTexts(state_.savedTexts);  // the list then says it has none
    refresh();
    showMessage(QStringLiteral("Could not load saved texts: ") + failure);
  }
}

QCoro::Task<> PlovexHomePage::_checkStartupEmail() {
  QPointer<PlovexHomePage> guard(this);
  PlovexDatabase& store = store_;
  const std::optional<QString> email = co_await readSetting(store, settings::kEmail);
  if (email && !email->trimmed().isEmpty()) co_return;
  if (!guard) co_return;
  const std::optional<QString> storedName = co_await readSetting(store, settings::kUserName);
  const QString name = storedName.value_or(QString()).trimmed();
  if (!guard) co_return;
  ModalQuestions::WelcomeSave save = [store = &store](QString name, QString email) {
    return storeWelcome(*store, std::move(name), std::move(email));
  };
  co_await questions_.welcome(this, name, std::move(save));
}

QCoro::Task<> PlovexHomePage::_restoreCopyAndCloseLocationIfNeeded() {
  QPointer<PlovexHomePage> guard(this);
  PlovexDatabase& store = store_;
  const std::optional<QString> pending = co_await readSetting(store, settings::kResumeFolderPending);
  if (pending != QStringLiteral("true")) co_return;
  if (!guard) co_return;
  // What the choice is made from, in case the screen goes while the settings are read:
  // the writes below still happen then.
  const QList<Library> libraries = state_.libraries;
  const QList<SavedText> savedTexts = state_.savedTexts;
  const qint64 currentLibraryId = state_.currentLibraryId;

  home_rules::StoredResumeLocation stored;
  stored.libraryId = co_await readSetting(store, settings::kResumeLibraryId);
  stored.folder1 = co_await readSetting(store, settings::kResumeFolder1);
  stored.folder2 = co_await readSetting(store, settings::kResumeFolder2);
  const home_rules::ResumeLocation location =
      guard ? home_rules::resumeLocation(stored, state_.libraries, state_.savedTexts, state_.currentLibraryId)
            : home_rules::resumeLocation(stored, libraries, savedTexts, currentLibraryId);
  if (guard) {
    state_.currentLibraryId = location.libraryId;
    state_.selectedFolder1 = location.folder1;
    state_.selectedFolder2 = location.folder2;
    refresh();
  }
  // Also without the screen, so that the same restore is not applied again.
  const QString libraryId = QString::number(location.libraryId);
  const QString done = QStringLiteral("false");
  co_await writeSetting(store, settings::kCurrentLibraryId, libraryId);
  co_await writeSetting(store, settings::kResumeFolderPending, done);
}

void PlovexHomePage::_askUnlockAfterFirstFrame() {
  QPointer<PlovexHomePage> guard(this);
  services_.afterNextFrame([guard] {
    if (!guard || guard->state_.editingUnlocked) return;
    auto ask = [](QPointer<PlovexHomePage> page) -> QCoro::Task<> {
      co_await page->_requestUnlock();
      if (page) page->refresh();
    };
    (void)ask(guard);
  });
}

// --- actions of this screen ---

QCoro::Task<> PlovexHomePage::_selectLibrary(qint64 libraryId) {
  QPointer<PlovexHomePage> guard(this);
  const QString id = QString::number(libraryId);
  co_await writeSetting(store_, settings::kCurrentLibraryId, id);
  if (!guard) co_return;
  state_.currentLibraryId = libraryId;
  state_.selectedFolder1.clear();
  state_.selectedFolder2.clear();
  state_.searchText.clear();
  refresh();
}

void PlovexHomePage::_openFileFromList(const SavedText& file) {
  if (home_rules::singleLinkInFile(file)) {
    (void)openTextView(file);
    return;
  }
  state_.previewItem = file;
  refreshPreview();
}

QCoro::Task<> PlovexHomePage::_returnToPreviousApp() {
  if (!keyboardTrigger_) co_return;
  // The program minimises its window; a program that does not serve the channel
  // answers not-implemented, which changes nothing here.
  auto minimize = invokeMethod(*keyboardTrigger_, "minimizeWindow");
  co_await minimize;
}

void PlovexHomePage::showMessage(const QString& text) { messageBar_->showMessage(text); }

void PlovexHomePage::showWorking(const QString& message) {
  hideWorking();
  workingOverlay_ = new WorkingOverlay(window(), message);
}

WorkingOverlay* PlovexHomePage::workingOverlay() const { return workingOverlay_; }

void PlovexHomePage::hideWorking() {
  if (!workingOverlay_) return;
  WorkingOverlay* overlay = workingOverlay_;
  workingOverlay_.clear();
  delete overlay;
}

// --- entry points of later features ---

QCoro::Task<bool> PlovexHomePage::_requestUnlock(bool alwaysAsk) {
  (void)alwaysAsk;
  // The Security Protection gate fills this in: with protection on it asks for the
  // answer. Until then a protected action stays refused while protection is on.
  co_return !state_.securityEnabled;
}

void PlovexHomePage::_lockEditing() {
  // Filled in by the Security Protection gate: relocks editing.
}

QCoro::Task<> PlovexHomePage::_migrateLegacyProtectionIfNeeded() {
  // Filled in by the Security Protection gate: moves the older password settings.
  co_return;
}

QCoro::Task<bool> PlovexHomePage::_installBundledDocumentationIfNeeded() {
  // Filled in by the built-in Libraries; true when it installed something.
  co_return false;
}

QCoro::Task<bool> PlovexHomePage::_installBundledSampleLibraryIfNeeded() {
  // Filled in by the built-in Libraries.
  co_return false;
}

QCoro::Task<bool> PlovexHomePage::_installBundledCookbookIfNeeded() {
  // Filled in by the built-in Libraries.
  co_return false;
}

QCoro::Task<> PlovexHomePage::_startTriggerMonitor() {
  // Filled in by the keyboard trigger client: installs the call handler on the
  // keyboard trigger channel and starts monitoring with globalTrigger.
  co_return;
}

QCoro::Task<> PlovexHomePage::_stopTriggerMonitor() {
  // Filled in by the keyboard trigger client. Also called from the destructor.
  co_return;
}

QCoro::Task<> PlovexHomePage::_closeAppCompletely() {
  // Filled in by the keyboard trigger client's window commands: the close dialog,
  // then "closeWindow".
  co_return;
}

QCoro::Task<> PlovexHomePage::openTextEditor(std::optional<SavedText> existingItem) {
  (void)existingItem;
  // Filled in by the File actions with the File editor; then loadSavedTexts.
  co_return;
}

QCoro::Task<> PlovexHomePage::openTextView(SavedText item) {
  (void)item;
  // Filled in by the File actions: opens a single link in the browser, else the full
  // File viewer.
  co_return;
}

QCoro::Task<> PlovexHomePage::openSettings() {
  // Filled in by the settings page.
  co_return;
}

QCoro::Task<> PlovexHomePage::_manageLibraries() {
  // Filled in by the Library manager.
  co_return;
}

QCoro::Task<> PlovexHomePage::_showTransferMenu() {
  // Filled in by the transfer page.
  co_return;
}

QCoro::Task<> PlovexHomePage::_setSelectedFolderLock(bool locked) {
  (void)locked;
  // Filled in by the File actions (folder lock).
  co_return;
}

QCoro::Task<> PlovexHomePage::copySavedText(SavedText item) {
  (void)item;
  // Filled in by the File actions: the text on the clipboard and a message.
  co_return;
}

QCoro::Task<> PlovexHomePage::copyFromLeft(SavedText item) {
  (void)item;
  // Filled in by the File actions: copy, or copy and return, by leftCopyAction.
  co_return;
}

QCoro::Task<> PlovexHomePage::editSavedTextFromList(SavedText item) {
  (void)item;
  // Filled in by the File actions.
  co_return;
}

QCoro::Task<> PlovexHomePage::renameSavedTextFromList(SavedText item) {
  (void)item;
  // Filled in by the File actions.
  co_return;
}

QCoro::Task<> PlovexHomePage::mergeSavedTextFromList(SavedText item) {
  (void)item;
  // Filled in by the File actions.
  co_return;
}

QCoro::Task<> PlovexHomePage::deleteSavedTextFromList(SavedText item) {
  (void)item;
  // Filled in by the File actions.
  co_return;
}

QCoro::Task<> PlovexHomePage::_toggleFileLock(SavedText item) {
  (void)item;
  // Filled in by the File actions.
  co_return;
}

QCoro::Task<> PlovexHomePage::_exportSingleItemToFile(SavedText item) {
  (void)item;
  // Filled in by the export of portable files.
  co_return;
}

QCoro::Task<> PlovexHomePage::_printSavedTextDocument(SavedText item) {
  (void)item;
  // Filled in by printing.
  co_return;
}

QCoro::Task<> PlovexHomePage::_openFileReviews(SavedText item) {
  (void)item;
  // Filled in by the reviews window.
  co_return;
}

QWidget* PlovexHomePage::_createEmbeddedViewer(const SavedText& item, QWidget* parent) {
  // A stand-in until the File viewer exists (embedded, with copySavedText as its copy
  // action): the File's text, read-only.
  auto* text = new QPlainTextEdit(item.content(), parent);
  text->setReadOnly(true);
  text->setFrameShape(QFrame::NoFrame);
  text->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; font-size: 15px; }"));
  return text;
}

// --- the screen ---

void PlovexHomePage::buildScreen() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 4, 16, 12);
  column->setSpacing(10);
  column->addWidget(buildTitleBar());

  // The Library row.
  libraryCombo_ = new ElidingComboBox;
  libraryCombo_->setObjectName(QStringLiteral("libraryDropDown"));
  auto* libraryField = new OutlinedField(QStringLiteral("Library"), libraryCombo_);
  auto* manage = outlinedButton(QStringLiteral("Manage Libraries"), "address-book-new", this);
  manage->setObjectName(QStringLiteral("manageLibraries"));
  auto* libraryRow = new QHBoxLayout;
  libraryRow->setSpacing(12);
  libraryRow->addWidget(libraryField, 1);
  libraryRow->addWidget(manage, 0, Qt::AlignBottom);
  column->addLayout(libraryRow);
  connect(libraryCombo_, &QComboBox::activated, this, [this](int index) {
    const QVariant id = libraryCombo_->itemData(index);
    if (id.isValid()) (void)_selectLibrary(id.toLongLong());
  });
  connect(manage, &QPushButton::clicked, this, [this] { (void)_manageLibraries(); });

  column->addWidget(buildFolderLockRow());

  // The search field with its result count.
  searchField_ = new QLineEdit;
  searchField_->setObjectName(QStringLiteral("searchField"));
  searchField_->setPlaceholderText(QStringLiteral("Optional text search"));
  auto* searchBox = new OutlinedField(QStringLiteral("Search name or contents"), searchField_);
  searchBox->setLeadingIcon(QIcon::fromTheme(QStringLiteral("edit-find")));
  resultCount_ = new QLabel;
  resultCount_->setObjectName(QStringLiteral("resultCount"));
  resultCount_->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(appColors().onSurfaceVariant.name()));
  searchBox->addTrailingWidget(resultCount_);
  column->addWidget(searchBox);
  connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& text) {
    state_.searchText = text;
    refreshVisibleFiles();
  });

  // The folder filters.
  folder1Combo_ = new ElidingComboBox;
  folder1Combo_->setObjectName(QStringLiteral("folder1DropDown"));
  folder2Combo_ = new ElidingComboBox;
  folder2Combo_->setObjectName(QStringLiteral("folder2DropDown"));
  auto* folder1Field = new OutlinedField(QStringLiteral("Folder 1"), folder1Combo_);
  folder1Field->setLeadingIcon(QIcon::fromTheme(QStringLiteral("folder")));
  auto* folder2Field = new OutlinedField(QStringLiteral("Folder 2"), folder2Combo_);
  folder2Field->setLeadingIcon(QIcon::fromTheme(QStringLiteral("folder-documents")));
  folderFilters_ = new QBoxLayout(QBoxLayout::LeftToRight);
  folderFilters_->setSpacing(12);
  folderFilters_->addWidget(folder1Field, 1);
  folderFilters_->addWidget(folder2Field, 1);
  column->addLayout(folderFilters_);
  connect(folder1Combo_, &QComboBox::activated, this, [this](int index) {
    state_.selectedFolder1 = folder1Combo_->itemData(index).toString();
    refresh();
  });
  connect(folder2Combo_, &QComboBox::activated, this, [this](int index) {
    state_.selectedFolder2 = folder2Combo_->itemData(index).toString();
    refresh();
  });

  secondLockRow_ = buildFolderLockRow();
  column->addWidget(secondLockRow_);

  // The File list and the preview, 2 to 3 across.
  list_ = new HomeSavedTextList;
  preview_ = new HomePreviewPane(
      [this](const SavedText& file, QWidget* parent) { return _createEmbeddedViewer(file, parent); });
  auto* lower = new QHBoxLayout;
  lower->setSpacing(16);
  lower->addWidget(list_, 2);
  lower->addWidget(preview_, 3);
  column->addLayout(lower, 1);
  connect(list_, &HomeSavedTextList::openRequested, this, &PlovexHomePage::_openFileFromList);
  connect(list_, &HomeSavedTextList::copyFromLeftRequested, this, [this](const SavedText& file) {
    (void)copyFromLeft(file);
  });
  connect(list_, &HomeSavedTextList::fileActionRequested, this, &PlovexHomePage::onListAction);
  connect(preview_, &HomePreviewPane::openFullViewerRequested, this, [this](const SavedText& file) {
    (void)openTextView(file);
  });

  messageBar_ = new MessageBar(this);
}

QWidget* PlovexHomePage::buildTitleBar() {
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("titleBar"));
  auto* grid = new QGridLayout(bar);
  grid->setContentsMargins(0, 4, 0, 4);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(2, 1);

  auto* back = iconButton("go-previous", QStringLiteral("Return to previous app"), bar);
  back->setObjectName(QStringLiteral("returnToPreviousApp"));
  grid->addWidget(back, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
  connect(back, &QToolButton::clicked, this, [this] { (void)_returnToPreviousApp(); });

  auto* title = new QLabel(QStringLiteral("Marrowvane"), bar);
  title->setObjectName(QStringLiteral("title"));
  title->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: bold; color: %1;").arg(appColors().onSurface.name()));
  grid->addWidget(title, 0, 1, Qt::AlignCenter);

  auto* actions = new QHBoxLayout;
  actions->setSpacing(2);
  auto* newText = new QToolButton(bar);
  newText->setObjectName(QStringLiteral("newText"));
  newText->setText(QStringLiteral("New Text"));
  newText->setIcon(QIcon::fromTheme(QStringLiteral("document-new")));
  newText->setIconSize(QSize(22, 22));
  newText->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  newText->setProperty("textButton", true);
  newText->setCursor(Qt::PointingHandCursor);
  newText->setStyleSheet(QStringLiteral("QToolButton { font-size: 18px; }"));
  actions->addWidget(newText);
  connect(newText, &QToolButton::clicked, this, [this] {
    auto newFile = [](QPointer<PlovexHomePage> page) -> QCoro::Task<> {
      const bool unlocked = co_await page->_requestUnlock();
      if (!page || !unlocked) co_return;
      const std::optional<SavedText> none;
      co_await page->openTextEditor(none);
    };
    (void)newFile(this);
  });

  securityButton_ = iconButton("security-low", QString(), bar);
  securityButton_->setObjectName(QStringLiteral("securityButton"));
  actions->addWidget(securityButton_);
  connect(securityButton_, &QToolButton::clicked, this, [this] {
    if (!state_.securityEnabled) {
      (void)openSettings();
    } else if (state_.editingUnlocked) {
      _lockEditing();
      refresh();
    } else {
      auto unlock = [](QPointer<PlovexHomePage> page) -> QCoro::Task<> {
        co_await page->_requestUnlock();
        if (page) page->refresh();
      };
      (void)unlock(this);
    }
  });

  auto* settingsButton = iconButton("configure", QStringLiteral("Settings"), bar);
  settingsButton->setObjectName(QStringLiteral("settings"));
  actions->addWidget(settingsButton);
  connect(settingsButton, &QToolButton::clicked, this, [this] { (void)openSettings(); });

  auto* transfer = iconButton("document-swap", QStringLiteral("Transfer files"), bar);
  transfer->setObjectName(QStringLiteral("transferFiles"));
  actions->addWidget(transfer);
  connect(transfer, &QToolButton::clicked, this, [this] { (void)_showTransferMenu(); });

  // _closeAppButton
  auto* close = iconButton("window-close", QStringLiteral("Close app"), bar);
  close->setObjectName(QStringLiteral("closeApp"));
  actions->addWidget(close);
  connect(close, &QToolButton::clicked, this, [this] { (void)_closeAppCompletely(); });

  grid->addLayout(actions, 0, 2, Qt::AlignRight | Qt::AlignVCenter);
  return bar;
}

QWidget* PlovexHomePage::buildFolderLockRow() {
  auto* row = new QWidget(this);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  auto* lock = outlinedButton(QStringLiteral("Lock Folder"), "object-locked", row);
  auto* unlock = outlinedButton(QStringLiteral("Unlock Folder"), "object-unlocked", row);
  layout->addWidget(lock, 1);
  layout->addWidget(unlock, 1);
  connect(lock, &QPushButton::clicked, this, [this] { (void)_setSelectedFolderLock(true); });
  connect(unlock, &QPushButton::clicked, this, [this] { (void)_setSelectedFolderLock(false); });
  return row;
}

void PlovexHomePage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (started_ || !services_.startOnFirstShow) return;
  started_ = true;
  // Started, not awaited: the screen shows its spinner meanwhile.
  (void)loadSettingsAndTexts();
}

void PlovexHomePage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Side by side when the screen is wider than it is tall, else one above the other.
  folderFilters_->setDirection(width() > height() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

void PlovexHomePage::onListAction(const QString& action, const SavedText& file) {
  if (action == QLatin1String("reviews")) (void)_openFileReviews(file);
  else if (action == QLatin1String("copy")) (void)copySavedText(file);
  else if (action == QLatin1String("edit")) (void)editSavedTextFromList(file);
  else if (action == QLatin1String("rename")) (void)renameSavedTextFromList(file);
  else if (action == QLatin1String("merge")) (void)mergeSavedTextFromList(file);
  else if (action == QLatin1String("export")) (void)_exportSingleItemToFile(file);
  else if (action == QLatin1String("print")) (void)_printSavedTextDocument(file);
  else if (action == QLatin1String("lock")) (void)_toggleFileLock(file);
  else if (action == QLatin1String("delete")) (void)deleteSavedTextFromList(file);
}

// --- deriving what is shown ---

void PlovexHomePage::setSavedTexts(QList<SavedText> files) {
  state_.savedTexts = files;
  const quint64 generation = ++indexGeneration_;
  if (files.size() <= kIndexInPlaceLimit) {
    onIndexBuilt(std::make_shared<const HomeFileIndex>(std::move(files)));
    return;
  }
  auto build = [](QPointer<PlovexHomePage> page, quint64 generation, QList<SavedText> files) -> QCoro::Task<> {
    auto work = [files = std::move(files)] { return std::make_shared<const HomeFileIndex>(files); };
    QFuture<std::shared_ptr<const HomeFileIndex>> future = QtConcurrent::run(std::move(work));
    std::shared_ptr<const HomeFileIndex> index = co_await future;
    // A newer list may have arrived meanwhile; only the newest index is shown.
    if (!page || generation != page->indexGeneration_) co_return;
    page->onIndexBuilt(std::move(index));
  };
  (void)build(this, generation, std::move(files));
}

void PlovexHomePage::onIndexBuilt(std::shared_ptr<const HomeFileIndex> index) {
  std::shared_ptr<const HomeFileIndex> retired = std::exchange(index_, std::move(index));
  refresh();
  // Freeing 100,000 Files takes longer than a frame; the last holder of the old index
  // lets it go on a pool thread.
  if (retired && retired.use_count() == 1 && retired->size() > kIndexInPlaceLimit)
    QThreadPool::globalInstance()->start([retired = std::move(retired)]() mutable { retired.reset(); });
}

void PlovexHomePage::refresh() {
  refreshLibraries();
  refreshSecurityButton();
  if (searchField_->text() != state_.searchText) {
    const QSignalBlocker blocker(searchField_);
    searchField_->setText(state_.searchText);
  }
  refreshFolderFilters();
  refreshVisibleFiles();
  refreshPreview();
}

void PlovexHomePage::refreshLibraries() {
  bool same = libraryCombo_->count() == state_.libraries.size();
  for (int i = 0; same && i < libraryCombo_->count(); ++i)
    same = libraryCombo_->itemData(i).toLongLong() == state_.libraries[i].id() &&
           libraryCombo_->itemText(i) == state_.libraries[i].name();
  const QSignalBlocker blocker(libraryCombo_);
  if (!same) {
    libraryCombo_->clear();
    for (const Library& library : state_.libraries) libraryCombo_->addItem(library.name(), library.id());
  }
  libraryCombo_->setCurrentIndex(libraryCombo_->indexOfValue(state_.currentLibraryId));
}

void PlovexHomePage::refreshSecurityButton() {
  if (!state_.securityEnabled) {
    securityButton_->setIcon(QIcon::fromTheme(QStringLiteral("security-low")));
    securityButton_->setToolTip(QStringLiteral("Turn on security protection"));
  } else if (state_.editingUnlocked) {
    securityButton_->setIcon(QIcon::fromTheme(QStringLiteral("object-unlocked")));
    securityButton_->setToolTip(QStringLiteral("Lock editing"));
  } else {
    securityButton_->setIcon(QIcon::fromTheme(QStringLiteral("object-locked")));
    securityButton_->setToolTip(QStringLiteral("Unlock editing"));
  }
  securityButton_->setAccessibleName(securityButton_->toolTip());
}

QList<std::pair<QString, QString>> PlovexHomePage::folder1Entries() const {
  QList<std::pair<QString, QString>> entries;
  for (int i = 0; i < folder1Combo_->count(); ++i)
    entries.append({folder1Combo_->itemText(i), folder1Combo_->itemData(i).toString()});
  return entries;
}

QList<std::pair<QString, QString>> PlovexHomePage::folder2Entries() const {
  QList<std::pair<QString, QString>> entries;
  for (int i = 0; i < folder2Combo_->count(); ++i)
    entries.append({folder2Combo_->itemText(i), folder2Combo_->itemData(i).toString()});
  return entries;
}

void PlovexHomePage::refreshFolderFilters() {
  if (index_ != choicesIndex_ || state_.currentLibraryId != choicesLibraryId_) {
    choicesIndex_ = index_;
    choicesLibraryId_ = state_.currentLibraryId;
    folder1Choices_ = index_ ? index_->folder1Choices(choicesLibraryId_) : QStringList();
    folder2Choices_ = index_ ? index_->folder2Choices(choicesLibraryId_) : QStringList();
  }
  auto fill = [](ElidingComboBox* combo, const QString& allText, const QStringList& choices, const QString& selected) {
    QList<std::pair<QString, QString>> entries = {{allText, QString()},
                                                  {QStringLiteral("Unfiled"), QString(kUnfiledFolder)}};
    for (const QString& choice : choices) entries.append({choice, choice});
    // A folder chosen elsewhere (a restored backup) that is no choice: still shown.
    if (std::none_of(entries.begin(), entries.end(), [&](const auto& entry) { return entry.second == selected; }))
      entries.append({selected, selected});
    bool same = combo->count() == entries.size();
    for (int i = 0; same && i < combo->count(); ++i)
      same = combo->itemText(i) == entries[i].first && combo->itemData(i).toString() == entries[i].second;
    const QSignalBlocker blocker(combo);
    if (!same) {
      combo->clear();
      for (const auto& [text, value] : entries) combo->addItem(text, value);
    }
    combo->setCurrentIndex(combo->indexOfValue(selected));
  };
  fill(folder1Combo_, QStringLiteral("All Folder 1"), folder1Choices_, state_.selectedFolder1);
  fill(folder2Combo_, QStringLiteral("All Folder 2"), folder2Choices_, state_.selectedFolder2);
  secondLockRow_->setVisible(isFolderName(state_.selectedFolder1));
}

void PlovexHomePage::refreshVisibleFiles() {
  const HomeFileFilter filter{state_.currentLibraryId, state_.searchText, state_.selectedFolder1,
                              state_.selectedFolder2, state_.sortMode};
  if (index_ == shownIndex_ && filter == shownFilter_ && state_.isLoading == shownLoading_ && shownIndex_) return;
  shownIndex_ = index_;
  shownFilter_ = filter;
  shownLoading_ = state_.isLoading;
  visible_ = index_ && !state_.isLoading ? index_->visibleFiles(filter) : std::vector<qsizetype>();
  list_->setItems(state_.isLoading, index_, visible_);
  resultCount_->setText(homeResultCountText(qsizetype(visible_.size())));
  emit visibleFilesChanged();
}

QList<SavedText> PlovexHomePage::visibleFiles() const {
  QList<SavedText> files;
  if (!shownIndex_) return files;
  files.reserve(qsizetype(visible_.size()));
  for (const qsizetype position : visible_) files.append(shownIndex_->file(position));
  return files;
}

void PlovexHomePage::refreshPreview() {
  std::optional<SavedText> shown;
  if (state_.previewItem && state_.previewItem->id()) {
    // The latest stored version of the chosen File; gone when it was deleted.
    const qint64 id = *state_.previewItem->id();
    for (const SavedText& file : state_.savedTexts) {
      if (file.id() == id) {
        shown = file;
        break;
      }
    }
  }
  preview_->setFile(shown);
}

}  // namespace marrowvane
