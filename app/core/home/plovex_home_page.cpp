/*
 * Runs the home screen: it builds the title bar, the Library row, the folder-lock rows, the search
 * field, the folder filters, the File list and the preview, and derives what each of them shows
 * from one shared state through refresh(). Start-up begins on the first show. It opens the
 * database, reads the settings and Libraries, shows a first page of Files, reads all Files,
 * installs the built-in Libraries and restores a saved location, checking after every await that
 * the screen still exists. The Files go into a HomeFileIndex, built in place when small and on a
 * pool thread when large; a generation counter lets only the newest index be shown. Features reach
 * the screen through a Context object, and each user action is started as a named task through it.
 */
#include "app/core/home/plovex_home_page.h"

#include <QBoxLayout>
#include <QDebug>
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

#include "app/core/widgets/app_page.h"
#include "app/core/store/app_settings.h"
#include "app/core/widgets/app_theme.h"
#include "app/core/widgets/eliding_combo_box.h"
#include "app/core/home/home_preview_pane.h"
#include "app/core/home/home_rules.h"
#include "app/core/home/home_saved_text_list.h"
#include "app/core/widgets/icon_button.h"
#include "app/core/widgets/message_bar.h"
#include "app/core/widgets/outlined_field.h"
#include "app/core/store/plovex_database.h"
#include "app/core/store/start_action.h"
#include "app/core/home/welcome_questions.h"
#include "app/core/widgets/working_overlay.h"

namespace marrowvane {

namespace settings = app_settings;

namespace {

// Up to this many Files the index is built at once; a larger one is built on a pool
// thread so that the window never waits for it.
constexpr qsizetype kIndexInPlaceLimit = 2000;

// The exception's message read as UTF-8, for the failure texts built below.
QString errorText(const std::exception& error) { return QString::fromUtf8(error.what()); }

// Stores what the welcome dialog took. A plain function, so that its frame holds
// everything it needs even when the dialog that started it is gone.
QCoro::Task<> storeWelcome(PlovexDatabase& store, QString name, QString email) {
  // If the email write does not happen, the next start asks again, since _checkStartupEmail skips
  // the welcome only when a non-blank email is stored.
  co_await store.setSetting(settings::kUserName, name);
  co_await store.setSetting(settings::kEmail, email);
}

QPushButton* outlinedButton(const QString& text, const char* icon, QWidget* parent) {
  auto* button = new QPushButton(QIcon::fromTheme(QLatin1String(icon)), text, parent);
  // A dynamic property that the application's style sheets can match on.
  button->setProperty("outlined", true);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// A real folder name: neither empty (the value of the "All Folder" entries) nor the Unfiled
// marker. It decides whether the second lock row shows.
bool isFolderName(const QString& value) { return !value.isEmpty() && value != kUnfiledFolder; }

}  // namespace

// What the features see of the screen: it forwards to the screen and to the features
// that serve the screen's entry points.
class PlovexHomePage::Context : public HomeContext {
 public:
  // Holds a reference, not ownership: the page owns this Context through context_ and resets it in
  // its destructor, so page_ stays valid for the Context's whole life.
  explicit Context(PlovexHomePage& page) : page_(page) {}

  PlovexHomePageState& state() override { return page_.state_; }
  void refresh() override { page_.refresh(); }
  PlovexDatabase& store() override { return page_.store_; }
  BinaryMessenger* messenger() override { return page_.services_.messenger; }
  QWidget* window() override { return page_.window(); }
  QCoro::Task<> loadSavedTexts() override { return page_.loadSavedTexts(); }
  QCoro::Task<> loadSettingsAndTexts() override { return page_.loadSettingsAndTexts(); }
  void showMessage(const QString& text) override { page_.showMessage(text); }
  void showWorking(const QString& message) override { page_.showWorking(message); }
  void setWorkingProgress(qint64 done, qint64 total) override { page_.setWorkingProgress(done, total); }
  void setWorkingDetail(const QString& text) override {
    // The overlay pointer is cleared by hideWorking, so detail and cancel are dropped when no
    // overlay is on show.
    if (page_.workingOverlay_) page_.workingOverlay_->setDetail(text);
  }
  void setWorkingCancel(std::function<void()> cancel) override {
    if (page_.workingOverlay_) page_.workingOverlay_->setCancel(std::move(cancel));
  }
  void hideWorking() override { page_.hideWorking(); }
  // Like the calls around it, this forwards to a feature the page holds in features_; those
  // features were attached to this Context in the page's constructor.
  QCoro::Task<bool> requestUnlock(bool alwaysAsk) override {
    return page_.features_.securityGate->requestUnlock(alwaysAsk);
  }
  QCoro::Task<QVariant> showPage(AppPage* page) override { return page_.showPage(page); }
  QCoro::Task<> openTextEditor(std::optional<SavedText> existingItem) override {
    return page_.features_.fileActions->openTextEditor(std::move(existingItem));
  }
  QCoro::Task<> openTextView(SavedText item) override {
    return page_.features_.fileActions->openTextView(std::move(item));
  }
  QCoro::Task<> copySavedText(SavedText item) override {
    return page_.features_.fileActions->copySavedText(std::move(item));
  }
  QCoro::Task<> returnToPreviousApp() override { return page_.features_.triggerClient->returnToPreviousApp(); }
  QCoro::Task<> startTriggerMonitor() override { return page_.features_.triggerClient->startTriggerMonitor(); }
  FilePagesFeature& filePages() override { return *page_.features_.filePages; }

 protected:
  // Protected, so the features cannot call it through the public HomeContext interface; only
  // HomeContext's own code and subclasses reach it.
  void clearAfterFailure() override { page_.clearAfterFailure(); }

 private:
  PlovexHomePage& page_;
};

// store_ and welcome_ are references bound here, to the objects in the services when given, else
// to the shared instances.
PlovexHomePage::PlovexHomePage(Services services, QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      features_(services_.features),
      store_(services_.store ? *services_.store : PlovexDatabase::instance()),
      welcome_(services_.welcome ? *services_.welcome : DialogWelcomeQuestions::shared()),
      context_(std::make_unique<Context>(*this)) {
  setObjectName(QStringLiteral("PlovexHomePage"));
  // The default afterNextFrame is a zero-delay single shot with this page as context: it runs once
  // the event loop handles it, and it is dropped if the page is destroyed first.
  if (!services_.afterNextFrame)
    services_.afterNextFrame = [this](std::function<void()> callback) { QTimer::singleShot(0, this, callback); };
  // Defaults are filled before attach, so the features that fillDefaults puts in also receive the
  // Context.
  features_.fillDefaults();
  features_.attach(context_.get());
  // buildScreen creates every widget refresh() touches, so it must come first; the first refresh
  // shows the initial state before anything is read from the database.
  buildScreen();
  refresh();
}

PlovexHomePage::~PlovexHomePage() {
  // The overlay lies over the whole window, outside this screen, so it goes here; it
  // gives no focus back to widgets that may be going with this screen.
  delete workingOverlay_.data();
  // Runs on without the screen; the trigger client touches nothing of it after its
  // first wait.
  ActionFailure silent;
  // The name labels this task for startAction's handling of a failure.
  silent.name = "stop the trigger monitor";
  startAction(features_.triggerClient->stopTriggerMonitor(), std::move(silent));
  // The features see the screen go before they are destroyed themselves.
  context_.reset();
}

HomeContext& PlovexHomePage::context() const { return *context_; }

// --- the start-up sequence ---

QCoro::Task<> PlovexHomePage::loadSettingsAndTexts() {
  // guard becomes null once the page is destroyed, and each step after an await checks it before
  // touching members; store is a local reference, so the awaits themselves never read through
  // this.
  QPointer<PlovexHomePage> guard(this);
  PlovexDatabase& store = store_;

  // 1. Open (create or upgrade) the database. Without it nothing below can work; the
  // list stops its spinner and says why.
  std::optional<QString> openFailure;
  try {
    // Awaited only so that the database is open; its result is not used.
    co_await store.database();
  } catch (const std::exception& e) {
    openFailure = errorText(e);
  }
  if (!guard) co_return;
  if (openFailure) {
    // The failure shows twice, in the list in place of the spinner and as a message.
    // setSavedTexts({}) builds an empty index in place, so the list has rows to show, namely none.
    state_.isLoading = false;
    setListFailure(QStringLiteral("Could not open the database: ") + *openFailure);
    setSavedTexts({});
    refresh();
    showMessage(QStringLiteral("Could not open the database: ") + *openFailure);
    co_return;
  }

  // 2. and 3.
  co_await _checkStartupEmail();
  if (!guard) co_return;
  co_await features_.securityGate->migrateLegacyProtectionIfNeeded();
  if (!guard) co_return;

  // 4. The settings one after the other, then the Libraries.
  home_rules::StoredStartupSettings stored;
  // A table of keys and the fields of stored that they fill, so that one loop reads all five. The
  // guard is checked after every read, because the page may go while the coroutine frame still
  // holds the table and stored.
  const std::pair<QLatin1String, std::optional<QString>*> reads[] = {
      {settings::kSortMode, &stored.sortMode},
      {settings::kGlobalTrigger, &stored.globalTrigger},
      {settings::kEditProtection, &stored.editProtection},
      {settings::kCurrentLibraryId, &stored.currentLibraryId},
      {settings::kLeftCopyAction, &stored.leftCopyAction},
  };
  for (const auto& [key, value] : reads) {
    *value = co_await store.getSetting(key);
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
  // Shown before the Files are read, so the sort mode, the Library and the security button are
  // right while the spinner turns.
  refresh();

  // 6.
  co_await loadSavedTexts();
  if (!guard) co_return;

  // 7. and 8. The built-in Libraries that are missing, then everything again.
  BuiltInLibrariesFeature& builtIn = *features_.builtInLibraries;
  // Each install runs even when an earlier one installed something: the await is the left operand
  // of each ||, so short-circuiting never skips it.
  bool installed = co_await builtIn.installDocumentationIfNeeded();
  if (!guard) co_return;
  installed = co_await builtIn.installSampleLibraryIfNeeded() || installed;
  if (!guard) co_return;
  installed = co_await builtIn.installCookbookIfNeeded() || installed;
  if (!guard) co_return;
  // Installs add Libraries and Files, so both are read again, but only when at least one install
  // reported true.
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
  co_await features_.triggerClient->startTriggerMonitor();
  if (!guard) co_return;
  // Asked only when protection is on, and put off through afterNextFrame instead of being awaited
  // inside this sequence.
  if (state_.securityEnabled) _askUnlockAfterFirstFrame();
}

QCoro::Task<> PlovexHomePage::startUp() {
  QPointer<PlovexHomePage> guard(this);
  std::optional<QString> failure;
  try {
    co_await loadSettingsAndTexts();
  } catch (...) {
    failure = currentErrorText();
  }
  if (!failure || !guard) co_return;
  // The sequence ends here without a message; the list says why it stays empty
  // instead of turning its spinner for ever.
  qDebug() << "Marrowvane: the start-up sequence failed";
  // Only while still loading: a failure after the Files arrived leaves the list as it is.
  if (state_.isLoading) {
    state_.isLoading = false;
    setListFailure(QStringLiteral("Could not load saved texts: ") + *failure);
    // When no index exists yet, one is built from the Files the state already holds, possibly
    // none, so the list leaves its loading state with something to show.
    if (!index_) setSavedTexts(state_.savedTexts);
    refresh();
  }
}

// Rows a first page shows before all Files are read: more than a window shows.
constexpr qsizetype kFirstPageFiles = 60;

QCoro::Task<> PlovexHomePage::showFirstPage() {
  QPointer<PlovexHomePage> guard(this);
  PlovexDatabase& store = store_;
  // Copied once at the start. Should the search or folders change meanwhile, refreshVisibleFiles
  // still applies the current filter to the page that is built.
  const HomeFileFilter filter{state_.currentLibraryId, state_.searchText, state_.selectedFolder1,
                              state_.selectedFolder2, state_.sortMode};
  try {
    // Which Files come first takes only their names (and folders when the list is in
    // folder order): read without the rest of the rows, ordered as the index orders.
    std::vector<SavedTextHead> heads =
        co_await store.getSavedTextHeads(filter.libraryId, filter.sortMode == QLatin1String("folder"));
    // After each await three checks follow: the page still exists, it is still loading, and no
    // full index has arrived. Once the full index is there, the first page has no use.
    if (!guard || !state_.isLoading || index_) co_return;
    // The pick runs on a pool thread; heads and filter are moved or copied into the lambda, so
    // nothing it reads belongs to the page.
    auto pick = [heads = std::move(heads), filter] { return HomeFileIndex::firstPage(heads, filter, kFirstPageFiles); };
    QFuture<QList<qint64>> picked = QtConcurrent::run(std::move(pick));
    QList<qint64> ids = co_await picked;
    // An empty pick, when no File matches, ends here, and the spinner stays until all Files are
    // read.
    if (!guard || !state_.isLoading || index_ || ids.isEmpty()) co_return;
    // Only the picked Files are read whole, not the rest of the store.
    QList<SavedText> files = co_await store.getSavedTextsById(std::move(ids));
    if (!guard || !state_.isLoading || index_) co_return;
    // Held apart from index_; onIndexBuilt drops it as soon as a full index arrives.
    firstPage_ = std::make_shared<const HomeFileIndex>(std::move(files));
    refreshVisibleFiles();
  } catch (const std::exception&) {
    // The read of all Files follows and says what went wrong.
  }
}

QCoro::Task<> PlovexHomePage::loadSavedTexts() {
  QPointer<PlovexHomePage> guard(this);
  PlovexDatabase& store = store_;
  // At the first start, a page of the Library on show comes before all Files: a large
  // store takes seconds to read whole.
  if (state_.isLoading && !index_) {
    co_await showFirstPage();
    if (!guard) co_return;
  }
  std::optional<QList<SavedText>> files;
  QString failure;
  try {
    files = co_await store.getSavedTexts();
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  if (!guard) co_return;
  // Cleared before either branch, so the spinner stops on success and on failure alike.
  state_.isLoading = false;
  if (files) {
    // An empty text removes any failure shown by an earlier attempt.
    setListFailure({});
    setSavedTexts(std::move(*files));
    refresh();
  } else {
    setListFailure(QStringLiteral("Could not load saved texts: ") + failure);
    // On failure the Files already in the state stay; they are indexed only when no index exists,
    // so the list still leaves its loading state.
    if (!index_) setSavedTexts(state_.savedTexts);
    refresh();
    showMessage(QStringLiteral("Could not load saved texts: ") + failure);
  }
}

QCoro::Task<> PlovexHomePage::_checkStartupEmail() {
  QPointer<PlovexHomePage> guard(this);
  PlovexDatabase& store = store_;
  const std::optional<QString> email = co_await store.getSetting(settings::kEmail);
  // A stored email made only of blanks counts as none, so the welcome questions are asked.
  if (email && !email->trimmed().isEmpty()) co_return;
  if (!guard) co_return;
  const std::optional<QString> storedName = co_await store.getSetting(settings::kUserName);
  // The stored name is passed to the welcome trimmed; a missing one gives an empty name.
  const QString name = storedName.value_or(QString()).trimmed();
  if (!guard) co_return;
  // The save captures a pointer to the store, not the page, and calls the free function
  // storeWelcome, so it can run after the page is gone.
  WelcomeQuestions::WelcomeSave save = [store = &store](QString name, QString email) {
    return storeWelcome(*store, std::move(name), std::move(email));
  };
  co_await welcome_.welcome(this, name, std::move(save));
}

QCoro::Task<> PlovexHomePage::_restoreCopyAndCloseLocationIfNeeded() {
  QPointer<PlovexHomePage> guard(this);
  PlovexDatabase& store = store_;
  const std::optional<QString> pending = co_await store.getSetting(settings::kResumeFolderPending);
  // Only the exact stored text "true" counts; a missing setting compares unequal to it.
  if (pending != QStringLiteral("true")) co_return;
  if (!guard) co_return;
  // What the choice is made from, in case the screen goes while the settings are read:
  // the writes below still happen then.
  const QList<Library> libraries = state_.libraries;
  const QList<SavedText> savedTexts = state_.savedTexts;
  const qint64 currentLibraryId = state_.currentLibraryId;

  home_rules::StoredResumeLocation stored;
  stored.libraryId = co_await store.getSetting(settings::kResumeLibraryId);
  stored.folder1 = co_await store.getSetting(settings::kResumeFolder1);
  stored.folder2 = co_await store.getSetting(settings::kResumeFolder2);
  // With the page alive the current state is used, since it may have changed during the three
  // reads; without it, the copies taken before those reads are used.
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
  co_await store.setSetting(settings::kCurrentLibraryId, libraryId);
  co_await store.setSetting(settings::kResumeFolderPending, done);
}

void PlovexHomePage::_askUnlockAfterFirstFrame() {
  QPointer<PlovexHomePage> guard(this);
  // The guard is copied into the callback, which may run after the page is gone. The callback also
  // skips the question when editing was unlocked meanwhile.
  services_.afterNextFrame([guard] {
    if (!guard || guard->state_.editingUnlocked) return;
    // A coroutine lambda without captures that takes the page as a parameter: parameters live in
    // the coroutine frame, while captures of a temporary lambda would not outlive its first
    // suspension.
    auto ask = [](QPointer<PlovexHomePage> page) -> QCoro::Task<> {
      // QCoro tasks start at once, so this line runs inside the callback, right after guard was
      // checked.
      co_await page->context().requestUnlock();
      if (page) page->refresh();
    };
    guard->context_->start("ask for the Security Protection answer", ask(guard));
  });
}

// --- actions of this screen ---

QCoro::Task<> PlovexHomePage::_selectLibrary(qint64 libraryId) {
  QPointer<PlovexHomePage> guard(this);
  const QString id = QString::number(libraryId);
  // The setting is stored first; the state changes only after the write succeeded and the page
  // still exists.
  co_await store_.setSetting(settings::kCurrentLibraryId, id);
  if (!guard) co_return;
  state_.currentLibraryId = libraryId;
  // Choosing a Library clears both folder filters and the search, so the new Library opens
  // unfiltered.
  state_.selectedFolder1.clear();
  state_.selectedFolder2.clear();
  state_.searchText.clear();
  refresh();
}

void PlovexHomePage::_openFileFromList(const SavedText& file) {
  // A File that home_rules::singleLinkInFile accepts opens in the full view at once; any other
  // File is shown in the preview pane.
  if (home_rules::singleLinkInFile(file)) {
    context_->start("open a File", features_.fileActions->openTextView(file));
    return;
  }
  // refreshPreview looks up the stored File with this id, so the preview shows the latest stored
  // version, not this copy.
  state_.previewItem = file;
  refreshPreview();
}

void PlovexHomePage::showMessage(const QString& text) { messageBar_->showMessage(text); }

void PlovexHomePage::showWorking(const QString& message) {
  // One overlay at a time: any overlay on show is removed first. The new one is a child of the
  // window, not of this screen.
  hideWorking();
  workingOverlay_ = new WorkingOverlay(window(), message);
}

void PlovexHomePage::setWorkingProgress(qint64 done, qint64 total) {
  if (workingOverlay_) workingOverlay_->setProgress(done, total);
}

WorkingOverlay* PlovexHomePage::workingOverlay() const { return workingOverlay_; }

void PlovexHomePage::setListFailure(const QString& text) { list_->setFailureText(text); }

void PlovexHomePage::clearAfterFailure() {
  // Called after a failed task: it removes the overlay and, while still loading, ends loading the
  // way the failure branch of loadSavedTexts does.
  hideWorking();
  if (state_.isLoading) {
    state_.isLoading = false;
    if (!index_) setSavedTexts(state_.savedTexts);
    refresh();
  }
}

QCoro::Task<QVariant> PlovexHomePage::showPage(AppPage* page) {
  // With a page stack, the result is whatever the stack's show gives back.
  if (services_.pages) co_return co_await services_.pages->show(page);
  // Without a page stack (the screen on its own, in tests) the page is a window.
  QPointer<AppPage> shown(page);
  // Qt::Window makes the page a top-level window that keeps this screen as parent, so it is
  // destroyed with the screen.
  page->setParent(this, Qt::Window);
  page->resize(size());
  // deleteLater defers the deletion to the event loop, so the page is not destroyed while it is
  // still emitting finished.
  connect(page, &AppPage::finished, page, &QObject::deleteLater);
  page->show();
  co_return co_await pageFinished(shown);
}

void PlovexHomePage::hideWorking() {
  if (!workingOverlay_) return;
  WorkingOverlay* overlay = workingOverlay_;
  // The pointer is cleared before dismiss, so anything reached from dismiss sees no overlay, and a
  // second hideWorking returns at once.
  workingOverlay_.clear();
  overlay->dismiss();
  delete overlay;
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
  // activated fires only on a user's choice, not on setCurrentIndex, so the updates that
  // refreshLibraries makes start no selection.
  connect(libraryCombo_, &QComboBox::activated, this, [this](int index) {
    const QVariant id = libraryCombo_->itemData(index);
    if (id.isValid()) context_->start("choose a Library", _selectLibrary(id.toLongLong()));
  });
  connect(manage, &QPushButton::clicked, this,
          [this] { context_->start("manage Libraries", features_.libraryManager->manageLibraries()); });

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
  // Fires on every keystroke; only the visible Files are derived again, not the whole screen.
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
  folderFilters_->setObjectName(QStringLiteral("folderFilters"));
  folderFilters_->setSpacing(12);
  folderFilters_->addWidget(folder1Field, 1);
  folderFilters_->addWidget(folder2Field, 1);
  column->addLayout(folderFilters_);
  connect(folder1Combo_, &QComboBox::activated, this, [this](int index) {
    // The item data is the folder value: empty for "All", the Unfiled marker, or the folder name.
    // The shown text can differ from it.
    state_.selectedFolder1 = folder1Combo_->itemData(index).toString();
    refresh();
  });
  connect(folder2Combo_, &QComboBox::activated, this, [this](int index) {
    state_.selectedFolder2 = folder2Combo_->itemData(index).toString();
    refresh();
  });

  // A second folder-lock row under the filters, shown only while Folder 1 holds a real folder name
  // (see refreshFolderFilters).
  secondLockRow_ = buildFolderLockRow();
  secondLockRow_->setObjectName(QStringLiteral("secondFolderLockRow"));
  column->addWidget(secondLockRow_);

  // The File list and the preview, 2 to 3 across.
  list_ = new HomeSavedTextList;
  // Review counts come from values remembered in the store and from the service configured in the
  // services, with the list's default debounce.
  list_->setReviewSource(&store_, services_.reviewCounts);
  // The preview gets its embedded viewer from the file pages feature through this callback.
  preview_ = new HomePreviewPane(
      [this](const SavedText& file, QWidget* parent) { return features_.filePages->createEmbeddedViewer(file, parent); });
  auto* lower = new QHBoxLayout;
  lower->setSpacing(16);
  // Stretches of 2 and 3 give the list two fifths of the width and the preview three fifths; with
  // stretch 1 the row takes the column's spare height.
  lower->addWidget(list_, 2);
  lower->addWidget(preview_, 3);
  column->addLayout(lower, 1);
  connect(list_, &HomeSavedTextList::openRequested, this, &PlovexHomePage::_openFileFromList);
  connect(list_, &HomeSavedTextList::copyFromLeftRequested, this, [this](const SavedText& file) {
    context_->start("copy a File", features_.fileActions->copyFromLeft(file));
  });
  connect(list_, &HomeSavedTextList::fileActionRequested, this, &PlovexHomePage::onListAction);
  connect(preview_, &HomePreviewPane::openFullViewerRequested, this, [this](const SavedText& file) {
    context_->start("open a File", features_.fileActions->openTextView(file));
  });

  // Not put in the layout; as the last child created, it stacks above the other children.
  messageBar_ = new MessageBar(this);
}

QWidget* PlovexHomePage::buildTitleBar() {
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("titleBar"));
  auto* grid = new QGridLayout(bar);
  grid->setContentsMargins(0, 4, 0, 4);
  // Columns 0 and 2 stretch equally, so the title in column 1 stays centred whatever the widths of
  // the two sides.
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(2, 1);

  auto* back = iconButton(nullptr, "go-previous", QStringLiteral("Return to previous app"), bar);
  back->setObjectName(QStringLiteral("returnToPreviousApp"));
  grid->addWidget(back, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
  connect(back, &QToolButton::clicked, this,
          [this] { context_->start("return to the previous app", features_.triggerClient->returnToPreviousApp()); });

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
  // The new-File task asks to unlock first, and opens an empty editor only when the answer unlocks
  // editing and the page still exists.
  connect(newText, &QToolButton::clicked, this, [this] {
    auto newFile = [](QPointer<PlovexHomePage> page) -> QCoro::Task<> {
      const bool unlocked = co_await page->context().requestUnlock();
      if (!page || !unlocked) co_return;
      // An empty optional: the editor starts without an existing File.
      const std::optional<SavedText> none;
      co_await page->features_.fileActions->openTextEditor(none);
    };
    context_->start("new File", newFile(this));
  });

  securityButton_ = iconButton(nullptr, "marrowvane-security-off", QString(), bar);
  securityButton_->setObjectName(QStringLiteral("securityButton"));
  actions->addWidget(securityButton_);
  // One button with three actions by state: protection off opens the settings, unlocked editing is
  // locked at once, locked editing is asked to unlock.
  connect(securityButton_, &QToolButton::clicked, this, [this] {
    if (!state_.securityEnabled) {
      context_->start("open the settings", features_.settings->openSettings());
    } else if (state_.editingUnlocked) {
      // Locking needs no question, so it happens synchronously and the screen refreshes right
      // away.
      features_.securityGate->lockEditing();
      refresh();
    } else {
      auto unlock = [](QPointer<PlovexHomePage> page) -> QCoro::Task<> {
        co_await page->context().requestUnlock();
        if (page) page->refresh();
      };
      context_->start("unlock editing", unlock(this));
    }
  });

  auto* settingsButton = iconButton(nullptr, "marrowvane-settings", QStringLiteral("Settings"), bar);
  settingsButton->setObjectName(QStringLiteral("settings"));
  actions->addWidget(settingsButton);
  connect(settingsButton, &QToolButton::clicked, this,
          [this] { context_->start("open the settings", features_.settings->openSettings()); });

  auto* transfer = iconButton(nullptr, "marrowvane-transfer", QStringLiteral("Transfer files"), bar);
  transfer->setObjectName(QStringLiteral("transferFiles"));
  actions->addWidget(transfer);
  connect(transfer, &QToolButton::clicked, this,
          [this] { context_->start("open the transfer page", features_.exchange->showTransferMenu()); });

  // _closeAppButton
  auto* close = iconButton(nullptr, "window-close", QStringLiteral("Close app"), bar);
  close->setObjectName(QStringLiteral("closeApp"));
  actions->addWidget(close);
  connect(close, &QToolButton::clicked, this,
          [this] { context_->start("close the app", features_.triggerClient->closeAppCompletely()); });

  grid->addLayout(actions, 0, 2, Qt::AlignRight | Qt::AlignVCenter);
  return bar;
}

QWidget* PlovexHomePage::buildFolderLockRow() {
  // Called twice, for the row above the filters and for the row below them; each row has its own
  // buttons, wired to the same feature call with true or false.
  auto* row = new QWidget(this);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  auto* lock = outlinedButton(QStringLiteral("Lock Folder"), "object-locked", row);
  auto* unlock = outlinedButton(QStringLiteral("Unlock Folder"), "object-unlocked", row);
  layout->addWidget(lock, 1);
  layout->addWidget(unlock, 1);
  connect(lock, &QPushButton::clicked, this,
          [this] { context_->start("lock a folder", features_.fileActions->setSelectedFolderLock(true)); });
  connect(unlock, &QPushButton::clicked, this,
          [this] { context_->start("unlock a folder", features_.fileActions->setSelectedFolderLock(false)); });
  return row;
}

void PlovexHomePage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Start-up runs once, on the first show, and only when the services ask for it; started_ blocks
  // every later show.
  if (started_ || !services_.startOnFirstShow) return;
  started_ = true;
  // Started, not awaited: the screen shows its spinner meanwhile.
  context_->start("start-up", startUp());
}

void PlovexHomePage::resizeEvent(QResizeEvent* event) {
  // For example, 1200 × 800 puts Folder 1 and Folder 2 side by side, and 800 × 1200 stacks them.
  QWidget::resizeEvent(event);
  // Side by side when the screen is wider than it is tall, else one above the other.
  folderFilters_->setDirection(width() > height() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

void PlovexHomePage::onListAction(const QString& action, const SavedText& file) {
  FileActionsFeature& files = *features_.fileActions;
  ExchangeFeature& exchange = *features_.exchange;
  // Each menu value maps to its feature task; an unknown value does nothing.
  if (action == QLatin1String("reviews")) context_->start("reviews", exchange.openFileReviews(file));
  else if (action == QLatin1String("copy")) context_->start("copy", files.copySavedText(file));
  else if (action == QLatin1String("edit")) context_->start("edit", files.editSavedTextFromList(file));
  else if (action == QLatin1String("rename")) context_->start("rename", files.renameSavedTextFromList(file));
  else if (action == QLatin1String("merge")) context_->start("merge", files.mergeSavedTextFromList(file));
  else if (action == QLatin1String("export")) context_->start("export", exchange.exportSingleItemToFile(file));
  else if (action == QLatin1String("print"))
    context_->start("print", features_.filePages->printSavedTextDocument(file));
  else if (action == QLatin1String("lock")) context_->start("lock", files.toggleFileLock(file));
  else if (action == QLatin1String("delete")) context_->start("delete", files.deleteSavedTextFromList(file));
}

// --- deriving what is shown ---

void PlovexHomePage::setSavedTexts(QList<SavedText> files) {
  // The state keeps its own list; files is then moved into the index.
  state_.savedTexts = files;
  // Every call increments the generation, in-place builds too, so a pool build from an earlier
  // call is dropped when it finishes.
  const quint64 generation = ++indexGeneration_;
  // For example, 2000 Files are indexed in place, and 2001 go to a pool thread.
  if (files.size() <= kIndexInPlaceLimit) {
    onIndexBuilt(std::make_shared<const HomeFileIndex>(std::move(files)));
    return;
  }
  // Captures nothing and takes everything as parameters, which live in the coroutine frame across
  // the await.
  auto build = [](QPointer<PlovexHomePage> page, quint64 generation, QList<SavedText> files) -> QCoro::Task<> {
    // The list is moved into the work lambda, so the pool thread reads a list of its own.
    auto work = [files = std::move(files)] { return std::make_shared<const HomeFileIndex>(files); };
    QFuture<std::shared_ptr<const HomeFileIndex>> future = QtConcurrent::run(std::move(work));
    std::shared_ptr<const HomeFileIndex> index = co_await future;
    // A newer list may have arrived meanwhile; only the newest index is shown.
    if (!page || generation != page->indexGeneration_) co_return;
    page->onIndexBuilt(std::move(index));
  };
  context_->start("build the list", build(this, generation, std::move(files)));
}

void PlovexHomePage::onIndexBuilt(std::shared_ptr<const HomeFileIndex> index) {
  // std::exchange keeps the old index alive in retired until the checks below.
  std::shared_ptr<const HomeFileIndex> retired = std::exchange(index_, std::move(index));
  // The first page is dropped as soon as any full index arrives.
  firstPage_.reset();
  refresh();
  // Freeing 100,000 Files takes longer than a frame; the last holder of the old index
  // lets it go on a pool thread.
  if (retired && retired.use_count() == 1 && retired->size() > kIndexInPlaceLimit)
    QThreadPool::globalInstance()->start([retired = std::move(retired)]() mutable { retired.reset(); });
}

void PlovexHomePage::refresh() {
  // Brings every widget in line with state_; each step compares before it changes anything, so
  // frequent calls are cheap.
  refreshLibraries();
  refreshSecurityButton();
  // Set only when different and with signals blocked, so textChanged does not write the state back
  // and derive the Files a second time.
  if (searchField_->text() != state_.searchText) {
    const QSignalBlocker blocker(searchField_);
    searchField_->setText(state_.searchText);
  }
  refreshFolderFilters();
  refreshVisibleFiles();
  // Called on every refresh; the list ignores Libraries and a token that have not changed.
  list_->setReviewContext(state_.libraries, state_.reviewRefreshToken);
  refreshPreview();
}

void PlovexHomePage::refreshLibraries() {
  // The combo is rebuilt only when an id or a name differs at some position (after a rename, for
  // example); otherwise only the current entry is set.
  bool same = libraryCombo_->count() == state_.libraries.size();
  for (int i = 0; same && i < libraryCombo_->count(); ++i)
    same = libraryCombo_->itemData(i).toLongLong() == state_.libraries[i].id() &&
           libraryCombo_->itemText(i) == state_.libraries[i].name();
  // Blocked so that neither the rebuild nor the change of the current entry emits a signal.
  const QSignalBlocker blocker(libraryCombo_);
  if (!same) {
    libraryCombo_->clear();
    for (const Library& library : state_.libraries) libraryCombo_->addItem(library.name(), library.id());
  }
  libraryCombo_->setCurrentIndex(libraryCombo_->indexOfValue(state_.currentLibraryId));
}

void PlovexHomePage::refreshSecurityButton() {
  // Three looks for the three states that the click handler tells apart; the accessible name
  // follows the tooltip.
  if (!state_.securityEnabled) {
    securityButton_->setIcon(QIcon::fromTheme(QStringLiteral("marrowvane-security-off")));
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
  // The folder 1 combo's entries, in combo order, as pairs of shown text and value.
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
  // The choices are computed again only when the index or the Library changed since the last time;
  // searches and folder picks reuse them.
  if (index_ != choicesIndex_ || state_.currentLibraryId != choicesLibraryId_) {
    choicesIndex_ = index_;
    choicesLibraryId_ = state_.currentLibraryId;
    folder1Choices_ = index_ ? index_->folder1Choices(choicesLibraryId_) : QStringList();
    folder2Choices_ = index_ ? index_->folder2Choices(choicesLibraryId_) : QStringList();
  }
  auto fill = [](ElidingComboBox* combo, const QString& allText, const QStringList& choices, const QString& selected) {
    // Each combo starts with the "All" entry (empty value) and Unfiled, followed by one entry per
    // choice whose text and value are the same.
    QList<std::pair<QString, QString>> entries = {{allText, QString()},
                                                  {QStringLiteral("Unfiled"), QString(kUnfiledFolder)}};
    for (const QString& choice : choices) entries.append({choice, choice});
    // A folder chosen elsewhere (a restored backup) that is no choice: still shown.
    if (std::none_of(entries.begin(), entries.end(), [&](const auto& entry) { return entry.second == selected; }))
      entries.append({selected, selected});
    // The same compare-before-rebuild as for the Libraries, so an unchanged combo keeps its items.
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
  // Returns early only when nothing changed and an index was shown; with no index shown it always
  // goes on, so a first page can appear.
  if (index_ == shownIndex_ && filter == shownFilter_ && state_.isLoading == shownLoading_ && shownIndex_) return;
  shownIndex_ = index_;
  shownFilter_ = filter;
  shownLoading_ = state_.isLoading;
  // While loading, no visible Files are derived, even when an index exists.
  visible_ = index_ && !state_.isLoading ? index_->visibleFiles(filter) : std::vector<qsizetype>();
  // For example, at the first start, with a first page and no index, the list gets isLoading false
  // and firstPageOnly true, and the count shows the text for 0.
  if (!index_ && firstPage_) {
    // Until every File is read: the first page, not counted as the results.
    list_->setItems(false, firstPage_, firstPage_->visibleFiles(filter), true);
    resultCount_->setText(homeResultCountText(0));
    return;
  }
  list_->setItems(state_.isLoading, index_, visible_);
  resultCount_->setText(homeResultCountText(qsizetype(visible_.size())));
  // Emitted only for the full list, never for the first page.
  emit visibleFilesChanged();
}

QList<SavedText> PlovexHomePage::visibleFiles() const {
  QList<SavedText> files;
  // Positions are read from shownIndex_, the index visible_ was derived from, so the positions and
  // the index match.
  if (!shownIndex_) return files;
  files.reserve(qsizetype(visible_.size()));
  for (const qsizetype position : visible_) files.append(shownIndex_->file(position));
  return files;
}

void PlovexHomePage::refreshPreview() {
  std::optional<SavedText> shown;
  // A File without an id shows nothing in the preview.
  if (state_.previewItem && state_.previewItem->id()) {
    // The latest stored version of the chosen File; gone when it was deleted.
    const qint64 id = *state_.previewItem->id();
    // After a rename, for example, the preview shows the new name, because the stored copy with
    // the same id is taken.
    for (const SavedText& file : state_.savedTexts) {
      if (file.id() == id) {
        shown = file;
        break;
      }
    }
  }
  // An empty optional clears the pane.
  preview_->setFile(shown);
}

}  // namespace marrowvane
