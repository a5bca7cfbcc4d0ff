/*
 * Lists the store's Libraries as rows, each with a lock menu, a rename button and a delete button,
 * under a New Library button that floats over the page's lower right corner. Each row action and
 * the New Library click run as coroutines through start(), which hands failures they throw to
 * failureShownBy. Every step holds a QPointer to the page, so it ends quietly if the page is
 * destroyed during any wait. Rename, lock and delete first pass the unlock gate from Services. A
 * successful add, rename or delete runs _load again, which re-reads the Libraries and rebuilds the
 * rows.
 */
#include "app/core/libraries/library_manager_page.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "app/core/widgets/app_theme.h"
#include "app/core/widgets/icon_button.h"
#include "app/core/libraries/library_manager_questions.h"
#include "app/core/libraries/library_manager_rules.h"
#include "app/core/widgets/message_bar.h"
#include "app/core/store/plovex_database.h"
#include "app/core/widgets/progress_spinner.h"
#include "app/core/store/start_action.h"
#include "app/core/widgets/tinted_icon.h"
#include "app/core/widgets/wrapping_label.h"
#include "app/core/widgets/app_page.h"

namespace marrowvane {

namespace manager_rules = library_manager_rules;

namespace {

// Room under the last row, so that the floating button never covers it.
constexpr int kRoomForNewLibraryButton = 88;

// The exception text is read as UTF-8.
QString libraryErrorText(const std::exception& error) { return QString::fromUtf8(error.what()); }


}  // namespace

// The initialisers of store_ and questions_ read services_ after it is moved in, so services_ must
// be declared before both. A null store or questions falls back to the shared instance.
LibraryManagerPage::LibraryManagerPage(qint64 currentLibraryId, Services services, QWidget* parent)
    : AppPage(parent),
      openedWithLibraryId_(currentLibraryId),
      services_(std::move(services)),
      store_(services_.store ? *services_.store : PlovexDatabase::instance()),
      questions_(services_.questions ? *services_.questions : DialogLibraryManagerQuestions::shared()) {
  setObjectName(QStringLiteral("LibraryManagerPage"));
  // The widgets must exist before the load starts, since _load ends in refreshList, which fills
  // rows_ and switches pages_.
  buildPage();
  start("load the Libraries", _load(), QStringLiteral("Could not load Libraries: "));
}

LibraryManagerPage::~LibraryManagerPage() = default;

// --- building ---

void LibraryManagerPage::buildPage() {
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildAppBar());

  pages_ = new QStackedWidget(this);
  // The loading page must be index 0 and the list index 1: refreshList picks between them by these
  // numbers.
  addLoadingPage(pages_);

  auto* scroll = new QScrollArea(pages_);
  scroll->setObjectName(QStringLiteral("libraryList"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(scroll);
  content->setObjectName(QStringLiteral("libraryRows"));
  auto* contentColumn = new QVBoxLayout(content);
  // The bottom margin leaves kRoomForNewLibraryButton below the last row.
  contentColumn->setContentsMargins(0, 0, 0, kRoomForNewLibraryButton);
  contentColumn->setSpacing(0);
  rows_ = new QVBoxLayout;
  rows_->setSpacing(0);
  contentColumn->addLayout(rows_);
  contentColumn->addStretch(1);
  scroll->setWidget(content);
  pages_->addWidget(scroll);
  column->addWidget(pages_, 1);

  // A child of the page, outside every layout: placeNewLibraryButton sets its geometry by hand.
  newLibrary_ = new QPushButton(QIcon::fromTheme(QStringLiteral("list-add")), QStringLiteral("New Library"), this);
  newLibrary_->setObjectName(QStringLiteral("newLibrary"));
  newLibrary_->setProperty("tonal", true);
  newLibrary_->setCursor(Qt::PointingHandCursor);
  newLibrary_->setMinimumHeight(48);
  newLibrary_->setStyleSheet(QStringLiteral("QPushButton { border-radius: 16px; padding: 12px 22px; font-size: 15px; }"));
  connect(newLibrary_, &QPushButton::clicked, this,
          [this] { start("add a Library", _add(), QStringLiteral("Could not add Library: ")); });

  messageBar_ = new MessageBar(this);
  // The button rises above a message while it shows, as it would over a snack bar.
  messageBar_->installEventFilter(this);
  // Initial placement; resizeEvent and eventFilter place it again later.
  placeNewLibraryButton();
}

QWidget* LibraryManagerPage::buildAppBar() {
  const auto [bar, row] = makeAppBar(this);
  QToolButton* back = iconButton("back", "go-previous", QStringLiteral("Back"), bar);
  row->addWidget(back);
  connect(back, &QToolButton::clicked, this, [this] { finish(); });
  auto* title = new QLabel(QStringLiteral("Manage Libraries"), bar);
  title->setObjectName(QStringLiteral("title"));
  title->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: bold; color: %1;").arg(appColors().onSurface.name()));
  row->addWidget(title);
  row->addStretch(1);
  return bar;
}

QWidget* LibraryManagerPage::buildRow(const Library& library) {
  const ColorScheme& colors = appColors();
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("libraryRow"));
  row->setProperty("libraryId", library.id());
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(16, 10, 12, 10);
  layout->setSpacing(16);

  auto* icon = new QLabel(row);
  icon->setPixmap(tintedIcon(QIcon::fromTheme(QStringLiteral("folder-library")), colors.onSurfaceVariant, 24).pixmap(24, 24));
  layout->addWidget(icon, 0, Qt::AlignVCenter);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addStretch(1);
  auto* name = new WrappingLabel(row);
  name->setObjectName(QStringLiteral("libraryName"));
  name->setText(library.name());
  name->setMaximumLineCount(2);
  name->setStyleSheet(QStringLiteral("font-size: 16px; color: %1;").arg(colors.onSurface.name()));
  texts->addWidget(name);
  // Marks the Library the page opened with; this id is fixed at construction and does not follow
  // adds or deletes made on the page.
  if (library.id() == openedWithLibraryId_) {
    auto* current = new QLabel(QStringLiteral("Current Library"), row);
    current->setObjectName(QStringLiteral("currentLibrary"));
    current->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;").arg(colors.onSurfaceVariant.name()));
    texts->addWidget(current);
  }
  texts->addStretch(1);
  layout->addLayout(texts, 1);

  QToolButton* lockOptions = iconButton("lockOptions", "object-locked", QStringLiteral("Library lock options"), row);
  lockOptions->setPopupMode(QToolButton::InstantPopup);
  lockOptions->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
  auto* menu = new QMenu(lockOptions);
  QAction* lockAll = menu->addAction(QIcon::fromTheme(QStringLiteral("object-locked")), QStringLiteral("Lock all Files"));
  QAction* unlockAll = menu->addAction(QIcon::fromTheme(QStringLiteral("object-unlocked")), QStringLiteral("Unlock all Files"));
  lockAll->setObjectName(QStringLiteral("lockAllFiles"));
  unlockAll->setObjectName(QStringLiteral("unlockAllFiles"));
  lockOptions->setMenu(menu);
  layout->addWidget(lockOptions);
  // Each lambda holds its own copy of the Library as loaded; rows are rebuilt after each reload,
  // so the copies are refreshed with them.
  connect(lockAll, &QAction::triggered, this, [this, library] {
    start("lock a Library", _setLibraryLock(library, true), QStringLiteral("Could not lock Library: "));
  });
  connect(unlockAll, &QAction::triggered, this, [this, library] {
    start("unlock a Library", _setLibraryLock(library, false), QStringLiteral("Could not unlock Library: "));
  });

  QToolButton* rename = iconButton("renameLibrary", "document-edit", QStringLiteral("Rename Library"), row);
  layout->addWidget(rename);
  connect(rename, &QToolButton::clicked, this, [this, library] {
    start("rename a Library", _rename(library), QStringLiteral("Could not rename Library: "));
  });

  QToolButton* remove = iconButton("deleteLibrary", "edit-delete", QStringLiteral("Delete Library"), row);
  remove->setIcon(tintedIcon(QIcon::fromTheme(QStringLiteral("edit-delete")), colors.error, 22));
  layout->addWidget(remove);
  connect(remove, &QToolButton::clicked, this, [this, library] {
    start("delete a Library", _delete(library), QStringLiteral("Could not delete Library: "));
  });
  return row;
}

void LibraryManagerPage::refreshList() {
  // Later: the row whose button started this may still be in its signal.
  while (QLayoutItem* item = rows_->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      // Hidden at once so the row leaves the view now, while its deletion waits for the event
      // loop.
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  const ColorScheme& colors = appColors();
  for (qsizetype i = 0; i < libraries_.size(); ++i) {
    // A divider goes between rows only, never before the first.
    if (i > 0) {
      auto* divider = new QFrame;
      divider->setFixedHeight(1);
      divider->setStyleSheet(QStringLiteral("background: %1;").arg(colors.outlineVariant.name()));
      rows_->addWidget(divider);
    }
    rows_->addWidget(buildRow(libraries_[i]));
  }
  // Until the first load has finished, loading_ keeps the loading page shown.
  pages_->setCurrentIndex(loading_ ? 0 : 1);
}

void LibraryManagerPage::resizeEvent(QResizeEvent* event) {
  AppPage::resizeEvent(event);
  placeNewLibraryButton();
}

bool LibraryManagerPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == messageBar_) {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::Resize:
      case QEvent::Move:
        placeNewLibraryButton();
        break;
      default:
        break;
    }
  }
  // The event always goes on to the base class; the filter only watches.
  return AppPage::eventFilter(watched, event);
}

void LibraryManagerPage::placeNewLibraryButton() {
  const QSize size = newLibrary_->sizeHint();
  // Example: bar hidden, page height 600, hint height 48: the button's top is 600 - 48 - 16 = 536.
  // With the bar shown, its top edge replaces the page height.
  const int bottom = messageBar_->isVisible() ? messageBar_->y() : height();
  newLibrary_->setGeometry(width() - size.width() - 16, bottom - size.height() - 16, size.width(), size.height());
  // Raise order: the button above the list, then the message bar above the button.
  newLibrary_->raise();
  messageBar_->raise();
}

void LibraryManagerPage::start(const char* name, QCoro::Task<> action, QString failurePrefix) {
  // The action starts now; whatever it throws is handled by failureShownBy for this page, with the
  // action's name and the text prefix.
  startAction(std::move(action), failureShownBy(this, name, std::move(failurePrefix)));
}

void LibraryManagerPage::showMessage(const QString& text) { messageBar_->showMessage(text); }

QCoro::Task<bool> LibraryManagerPage::requestUnlock() {
  // Without a gate every action is allowed.
  if (!services_.requestUnlock) co_return true;
  // The callable is copied into the coroutine frame, so it stays alive through the wait even if
  // the page goes away.
  const std::function<QCoro::Task<bool>()> gate = services_.requestUnlock;
  co_return co_await gate();
}

// --- the page's steps ---

QCoro::Task<> LibraryManagerPage::_load() {
  QPointer<LibraryManagerPage> guard(this);
  // A local reference to the store: after the wait, the store can be reached without touching the
  // page.
  PlovexDatabase& store = store_;
  const QList<Library> libraries = co_await store.getLibraries();
  if (!guard) co_return;
  libraries_ = libraries;
  loading_ = false;
  refreshList();
}

QCoro::Task<std::optional<QString>> LibraryManagerPage::_askForName(QString title, QString initial) {
  QWidget* parent = this;
  // The dialog opens over this page; nullopt means it was cancelled.
  co_return co_await questions_.askForName(parent, title, initial);
}

QCoro::Task<> LibraryManagerPage::_add() {
  QPointer<LibraryManagerPage> guard(this);
  // Named arguments (GCC 12: see plovex_database.h).
  const QString title = QStringLiteral("New Library"), none;
  const std::optional<QString> answer = co_await _askForName(title, none);
  // A cancelled dialog or an empty name does nothing.
  if (!guard || !answer || answer->isEmpty()) co_return;
  PlovexDatabase& store = store_;
  const QString name = *answer;
  std::optional<QString> failure;
  try {
    // Failures are kept rather than shown in the handler, so the page is checked as still alive
    // before showMessage.
    co_await manager_rules::addLibraryAndMakeCurrent(store, name);
  } catch (const std::exception& e) {
    failure = manager_rules::nameFailureMessage(e, QStringLiteral("Could not add Library: "));
  }
  if (!guard) co_return;
  if (failure) {
    showMessage(*failure);
    co_return;
  }
  // Reloads so that the new Library's row appears.
  co_await _load();
}

QCoro::Task<> LibraryManagerPage::_rename(Library library) {
  QPointer<LibraryManagerPage> guard(this);
  // The gate is asked before the name dialog opens.
  const bool unlocked = co_await requestUnlock();
  if (!guard || !unlocked) co_return;
  const QString title = QStringLiteral("Rename Library");
  const QString currentName = library.name();
  const std::optional<QString> answer = co_await _askForName(title, currentName);
  // An unchanged name ends here, with no store call.
  if (!guard || !answer || answer->isEmpty() || *answer == library.name()) co_return;
  PlovexDatabase& store = store_;
  const qint64 id = library.id();
  const QString name = *answer;
  std::optional<QString> failure;
  try {
    co_await store.renameLibrary(id, name);
  } catch (const std::exception& e) {
    failure = manager_rules::nameFailureMessage(e, QStringLiteral("Could not rename Library: "));
  }
  if (!guard) co_return;
  if (failure) {
    showMessage(*failure);
    co_return;
  }
  co_await _load();
}

QCoro::Task<> LibraryManagerPage::_setLibraryLock(Library library, bool lock) {
  QPointer<LibraryManagerPage> guard(this);
  const bool unlocked = co_await requestUnlock();
  if (!guard || !unlocked) co_return;
  PlovexDatabase& store = store_;
  const qint64 id = library.id();
  // Not wrapped in try: a failure goes through start() to failureShownBy, with the prefix "Could
  // not lock Library: ".
  co_await store.setLibraryLocked(id, lock);
  if (!guard) co_return;
  // No reload follows, as the rows do not show a lock state.
  showMessage(manager_rules::lockMessage(library.name(), lock));
}

QCoro::Task<> LibraryManagerPage::_delete(Library library) {
  QPointer<LibraryManagerPage> guard(this);
  // The last Library cannot be deleted; this uses the list as last loaded and is checked before
  // the gate.
  if (libraries_.size() == 1) {
    showMessage(QStringLiteral("At least one Library is required."));
    co_return;
  }
  const bool unlocked = co_await requestUnlock();
  if (!guard || !unlocked) co_return;
  PlovexDatabase& store = store_;
  const qint64 id = library.id();
  // The number of items is shown in the confirmation.
  const qint64 count = co_await store.countItemsInLibrary(id);
  if (!guard) co_return;
  QWidget* parent = this;
  const QString name = library.name();
  const bool confirmed = co_await questions_.confirmDeleteLibrary(parent, name, count);
  if (!guard || !confirmed) co_return;
  const qint64 openedWith = openedWithLibraryId_;
  std::optional<QString> failure;
  try {
    // The rule is also given the Library the page opened with.
    co_await manager_rules::deleteLibraryAndFixCurrent(store, id, openedWith);
  } catch (const std::exception& e) {
    failure = QStringLiteral("Could not delete Library: ") + libraryErrorText(e);
  }
  if (!guard) co_return;
  if (failure) {
    showMessage(*failure);
    co_return;
  }
  co_await _load();
  // _load waits, so the page is checked again before the message.
  if (!guard) co_return;
  showMessage(manager_rules::deletedLibraryMessage(name));
}

}  // namespace marrowvane
