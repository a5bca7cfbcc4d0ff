/*
 * Shows one saved File as a page: an app bar (unless embedded), a card with its name, folders and
 * signed banner, then the File's blocks, built a few at a time on later turns of the event loop.
 * The page keeps two copies of the File: _item is the version last stored, and shown_ is what the
 * page shows, including checklist ticks not yet stored; a failed save puts shown_ back to _item.
 * ready() is emitted once every block is built and every text view has reported ready. Edit and
 * Delete close the page with a result that actionOf() reads back.
 */
#include "app/file/viewer/saved_text_view_page.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/widgets/app_theme.h"
#include "app/core/widgets/icon_button.h"
#include "app/core/widgets/message_bar.h"
#include "app/core/store/plovex_database.h"
#include "app/core/store/start_action.h"
#include "app/core/widgets/wrapping_label.h"
#include "app/file/media/audio_block_view.h"
#include "app/file/viewer/checklist_saves.h"
#include "app/file/print/dialog_print_questions.h"
#include "app/file/viewer/link_aware_text.h"
#include "app/file/media/media_store.h"
#include "app/file/pdf/quon_pdf_viewer_page.h"
#include "app/file/print/saved_text_print.h"
#include "app/file/viewer/saved_text_view_hooks.h"
#include "app/file/viewer/saved_text_view_rules.h"
#include "app/file/viewer/viewer_blocks.h"
#include "app/core/widgets/app_page.h"

namespace marrowvane {

namespace {

// Text box height when not maximized; maximized it becomes 72% of the window height but never
// less, e.g. a 900-pixel window gives 648.
constexpr int kTextBoxHeight = 180;
constexpr double kMaximizedTextShare = 0.72;
// Image height limit when not maximized; maximized it is 78% of the window height with a floor of
// 100, e.g. 900 gives 702.
constexpr int kImageHeightLimit = 420;
constexpr double kMaximizedImageShare = 0.78;
// The strip carries the maximize button on windows taller than wide, where the bar's own button is
// hidden.
constexpr int kMaximizeStripHeight = 40;
constexpr int kNameLines = 6;
constexpr int kFolderLines = 3;
// More than those lines can hold on any screen; the rest is never laid out.
constexpr qsizetype kShownCharacters = 1000;
// The blocks are made for about this long per turn of the event loop.
constexpr qint64 kBuildSliceMs = 12;

// Builds a themed label: font size in pixels, bold when asked, and the colour by its name; the
// label belongs to |parent|.
WrappingLabel* textLine(const char* name, int pixels, bool bold, const QColor& color, QWidget* parent) {
  auto* label = new WrappingLabel(parent);
  label->setObjectName(QLatin1String(name));
  label->setStyleSheet(QStringLiteral("font-size: %1px; %2 color: %3;")
                           .arg(pixels)
                           .arg(bold ? QStringLiteral("font-weight: bold;") : QString())
                           .arg(color.name()));
  return label;
}

// A File counts as signed only by its type string.
bool isSigned(const SavedText& file) { return file.fileType() == QLatin1String("signed"); }

// The page is held weakly because the signed copy can arrive after the page has gone; then the
// copy file is deleted, else it goes to the hooks.
QCoro::Task<> handOverSignedPdf(QPointer<SavedTextViewPage> page, SavedTextViewHooks* hooks, int blockIndex,
                                QString path) {
  if (!page) {
    // No File will name the copy.
    MediaStore::deleteIfPresent(path);
    co_return;
  }
  co_await hooks->handleSignedPdf(*page, blockIndex, std::move(path));
}

}  // namespace

// The action travels as a plain int; actionOf() turns back only Edit and Delete, and an invalid or
// any other value gives none.
QVariant SavedTextViewPage::resultOf(SavedTextViewAction action) { return QVariant::fromValue(int(action)); }

std::optional<SavedTextViewAction> SavedTextViewPage::actionOf(const QVariant& result) {
  if (!result.isValid()) return std::nullopt;
  const int value = result.toInt();
  if (value == int(SavedTextViewAction::Edit)) return SavedTextViewAction::Edit;
  if (value == int(SavedTextViewAction::Delete)) return SavedTextViewAction::Delete;
  return std::nullopt;
}

SavedTextViewPage::SavedTextViewPage(SavedText item, CopyHandler onCopy, bool embedded, Services services, QWidget* parent)
    : AppPage(parent),
      _item(std::move(item)),
      shown_(_item),
      onCopy_(std::move(onCopy)),
      embedded_(embedded),
      services_(std::move(services)) {
  setObjectName(embedded_ ? QStringLiteral("EmbeddedSavedTextView") : QStringLiteral("SavedTextViewPage"));
  // The listener's calls can come after the page is gone, so each one checks this pointer first.
  QPointer<SavedTextViewPage> self(this);
  ChecklistSaves::Listener listener;
  // Only _item follows a stored save; shown_ is left alone because it may already hold later ticks
  // still waiting in the queue.
  listener.stored = [self](const SavedText& stored) {
    if (self) self->_item = stored;
  };
  listener.failed = [self] {
    // The page shows the File as it was last stored, and says nothing.
    if (!self) return;
    // Every block is redrawn from _item; redrawChecklist skips any block that is not a checklist.
    self->shown_ = self->_item;
    for (int i = 0; i < self->blockViews_.size(); ++i) self->redrawChecklist(i, self->_item);
  };
  listener.drained = services_.saved;
  // Saves go to the store the services name, or to the shared database when they name none.
  saves_ = ChecklistSaves::create(services_.store ? *services_.store : PlovexDatabase::instance(), std::move(listener));
  // A snapshot of the blocks that buildSomeBlocks walks by index; showSavedItem replaces it.
  blocks_ = _item.effectiveBlocks();
  buildPage();
}

// Runs while the page's members still exist, so saves_ is told before the view's state goes away.
SavedTextViewPage::~SavedTextViewPage() { saves_->forgetView(); }

// --- building ---

void SavedTextViewPage::buildPage() {
  // Order matters: the body must exist before refreshLayout reads body_ and cardColumn_, and the
  // blocks come last so they take the heights set by refreshLayout.
  const ColorScheme& colors = appColors();
  // An embedded page draws no background of its own.
  setAutoFillBackground(!embedded_);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (!embedded_) {
    column->addWidget(buildAppBar());
    // Only one of the strip and the bar's maximize button is visible at a time; refreshControls
    // picks by window shape.
    maximizeStrip_ = new QWidget(this);
    maximizeStrip_->setObjectName(QStringLiteral("maximizeStrip"));
    maximizeStrip_->setFixedHeight(kMaximizeStripHeight);
    auto* strip = new QHBoxLayout(maximizeStrip_);
    strip->setContentsMargins(12, 0, 12, 0);
    strip->addStretch(1);
    maximizeInStrip_ = iconButton("maximizeInStrip", "view-fullscreen", QString(), maximizeStrip_);
    strip->addWidget(maximizeInStrip_);
    connect(maximizeInStrip_, &QToolButton::clicked, this, [this] { _toggleMaximized(); });
    column->addWidget(maximizeStrip_);
    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(colors.outlineVariant.name()));
    column->addWidget(divider);
  }
  buildBody();
  column->addWidget(body_, 1);
  // Stays null when embedded; showMessage then hands the text to homeMessage.
  if (!embedded_) messageBar_ = new MessageBar(this);
  refreshControls();
  refreshLayout();
  buildSomeBlocks();
}

QWidget* SavedTextViewPage::buildAppBar() {
  const AppBar made = makeAppBar(this);
  QWidget* bar = appBar_ = made.widget;
  QHBoxLayout* row = made.row;
  QToolButton* back = iconButton("back", "go-previous", QStringLiteral("Back"), bar);
  row->addWidget(back);
  connect(back, &QToolButton::clicked, this, [this] { finish(); });

  titleMark_ = new QLabel(bar);
  titleMark_->setObjectName(QStringLiteral("titleMark"));
  // Signed wins over locked; refreshControls recomputes this mark later from shown_.
  const char* mark = isSigned(_item) ? "security-high" : _item.isLocked() ? "object-locked" : nullptr;
  if (mark) titleMark_->setPixmap(QIcon::fromTheme(QLatin1String(mark)).pixmap(22, 22));
  titleMark_->setVisible(mark != nullptr);
  row->addWidget(titleMark_);
  title_ = new QLabel(isSigned(_item) ? QStringLiteral("Signed") : QStringLiteral("View File"), bar);
  title_->setObjectName(QStringLiteral("title"));
  title_->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: bold; color: %1;").arg(appColors().onSurface.name()));
  row->addWidget(title_);
  row->addStretch(1);

  maximizeInBar_ = iconButton("maximize", "view-fullscreen", QString(), bar);
  row->addWidget(maximizeInBar_);
  connect(maximizeInBar_, &QToolButton::clicked, this, [this] { _toggleMaximized(); });
  copyAction_ = iconButton("copy", "edit-copy", QStringLiteral("Copy all text to clipboard"), bar);
  row->addWidget(copyAction_);
  connect(copyAction_, &QToolButton::clicked, this, [this] { _copy(); });
  editAction_ = iconButton("edit", "document-edit", QStringLiteral("Edit"), bar);
  row->addWidget(editAction_);
  connect(editAction_, &QToolButton::clicked, this, [this] { _edit(); });

  // The menu starts empty: refreshControls fills it on each call, because its items depend on the
  // signed state and the hooks.
  menuButton_ = iconButton("moreOptions", "overflow-menu", QStringLiteral("More options"), bar);
  menuButton_->setPopupMode(QToolButton::InstantPopup);
  menuButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
  menu_ = new QMenu(menuButton_);
  menu_->setObjectName(QStringLiteral("viewerMenu"));
  menuButton_->setMenu(menu_);
  row->addWidget(menuButton_);
  return bar;
}

void SavedTextViewPage::buildBody() {
  const ColorScheme& colors = appColors();
  body_ = new QScrollArea(this);
  body_->setObjectName(QStringLiteral("viewerBody"));
  body_->setWidgetResizable(true);
  body_->setFrameShape(QFrame::NoFrame);
  body_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(body_);
  content->setObjectName(QStringLiteral("viewerContent"));
  auto* outer = new QVBoxLayout(content);
  outer->setContentsMargins(0, 0, 0, 0);
  card_ = new QFrame(content);
  card_->setObjectName(QStringLiteral("viewerCard"));
  if (!embedded_)
    card_->setStyleSheet(QStringLiteral("#viewerCard { background: %1; border: 1px solid %2; border-radius: 16px; }")
                             .arg(colors.surfaceContainerLow.name(), colors.outlineVariant.name()));
  cardColumn_ = new QVBoxLayout(card_);
  cardColumn_->setSpacing(6);

  // Names and folders of any length: only what a few lines hold is laid out.
  name_ = textLine("fileName", 26, true, colors.onSurface, card_);
  name_->setMaximumLineCount(kNameLines);
  // Only the first 1000 characters reach the label, so a huge name costs no layout.
  name_->setText(_item.name().left(kShownCharacters));
  folder1_ = textLine("folder1", 14, false, colors.onSurfaceVariant, card_);
  folder1_->setMaximumLineCount(kFolderLines);
  folder1_->setText(QStringLiteral("Folder 1: ") +
                    (_item.folder().isEmpty() ? QStringLiteral("Unfiled") : _item.folder().left(kShownCharacters)));
  folder2_ = textLine("folder2", 14, false, colors.onSurfaceVariant, card_);
  folder2_->setMaximumLineCount(kFolderLines);
  folder2_->setText(QStringLiteral("Folder 2: ") +
                    (_item.folder2().isEmpty() ? QStringLiteral("Unfiled") : _item.folder2().left(kShownCharacters)));
  cardColumn_->addWidget(name_);
  cardColumn_->addWidget(folder1_);
  cardColumn_->addWidget(folder2_);
  cardColumn_->addSpacing(8);

  // Made for every File: signing turns the File on show into a signed one.
  {
    signedBanner_ = new QFrame(card_);
    signedBanner_->setObjectName(QStringLiteral("signedBanner"));
    signedBanner_->setStyleSheet(QStringLiteral("#signedBanner { background: %1; border-radius: 12px; }")
                                     .arg(colors.secondaryContainer.name()));
    auto* banner = new QHBoxLayout(signedBanner_);
    banner->setContentsMargins(14, 10, 14, 10);
    auto* mark = new QLabel(signedBanner_);
    mark->setPixmap(QIcon::fromTheme(QStringLiteral("security-high")).pixmap(24, 24));
    banner->addWidget(mark);
    auto* text = new QLabel(QStringLiteral("Signed. This File cannot be edited in place."), signedBanner_);
    text->setTextFormat(Qt::PlainText);
    text->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(colors.onSecondaryContainer.name()));
    banner->addWidget(text, 1);
    cardColumn_->addWidget(signedBanner_);
    // Hidden unless signed; showSavedItem updates it when the stored File changes.
    signedBanner_->setVisible(isSigned(_item));
  }

  // Receives one group widget per build turn, never the block views themselves.
  blocksColumn_ = new QVBoxLayout;
  blocksColumn_->setSpacing(12);
  cardColumn_->addLayout(blocksColumn_);
  copyAll_ = new QPushButton(QIcon::fromTheme(QStringLiteral("edit-copy")), QStringLiteral("Copy All Text"), card_);
  copyAll_->setObjectName(QStringLiteral("copyAllText"));
  copyAll_->setCursor(Qt::PointingHandCursor);
  cardColumn_->addSpacing(8);
  cardColumn_->addWidget(copyAll_, 0, Qt::AlignLeft);
  connect(copyAll_, &QPushButton::clicked, this, [this] { _copy(); });
  outer->addWidget(card_);
  outer->addStretch(1);
  body_->setWidget(content);
}

// Builds from nextBlock_ until about 12 ms have passed; the time check comes after each build, so
// every call makes at least one block. Example: 300 blocks costing 0.1 ms each take about three
// turns of about 120 blocks.
void SavedTextViewPage::buildSomeBlocks() {
  QElapsedTimer clock;
  clock.start();
  // The blocks of one turn go into a group of their own that shows once they are all
  // made: a block shown on its own relays out all it stands in.
  QWidget* group = nullptr;
  QVBoxLayout* column = nullptr;
  while (nextBlock_ < blocks_.size()) {
    const int index = nextBlock_++;
    QWidget* view = buildBlock(index, blocks_[index]);
    // A null view is still appended, so blockViews_[i] always belongs to blocks_[i], which
    // redrawChecklist and refreshLayout rely on.
    blockViews_.append(view);
    if (view) {
      if (!group) {
        group = new QWidget(card_);
        // The group stays hidden while it fills, so its blocks do not relay out the card one by
        // one.
        group->hide();
        column = new QVBoxLayout(group);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(blocksColumn_->spacing());
      }
      // Moved out of card_, where buildBlock made it, into this turn's group.
      view->setParent(group);
      column->addWidget(view);
    }
    if (clock.elapsed() >= kBuildSliceMs) break;
  }
  if (group) {
    blocksColumn_->addWidget(group);
    group->show();
  }
  if (nextBlock_ < blocks_.size()) {
    // The page is the timer's context, so a pending turn is dropped if the page is destroyed.
    QTimer::singleShot(0, this, [this] { buildSomeBlocks(); });
    return;
  }
  checkReady();
}

// Returns null for blocks with nothing to show: a missing image file, "signed_source" and unknown
// types.
QWidget* SavedTextViewPage::buildBlock(int index, const QuonContentBlock& block) {
  const QString& type = block.type();
  QWidget* parent = card_;
  if (type == QLatin1String("text")) return _buildTextBlock(index, block.text());
  if (type == QLatin1String("image")) {
    if (block.imagePath().isEmpty() || !QFileInfo(block.imagePath()).isFile()) return nullptr;
    auto* image = new ViewerImageBlock(block.imagePath(), imageHeightLimit(), parent);
    const QString path = block.imagePath();
    // Copying runs as a started action; _copyImage itself keeps any failure silent.
    connect(image, &ViewerImageBlock::copyRequested, this, [this, path] { start("copy an image", _copyImage(path)); });
    return image;
  }
  if (type == QLatin1String("pdf")) {
    const QString title = saved_text_view::pdfBlockTitle(block);
    const bool exists = !block.pdfPath().isEmpty() && QFileInfo(block.pdfPath()).isFile();
    // Inline only when asked for and the file exists; otherwise a card, which is also told when
    // the file is missing.
    if (block.pdfDisplay() == QLatin1String("inline") && exists) {
      QuonInlinePdfBlock::Services pdf;
      pdf.openFullScreen = [this](QString path, QString shownTitle, PdfSignedHandler onSigned) {
        return _openFullPdf(std::move(path), std::move(shownTitle), std::move(onSigned));
      };
      // signedHandlerFor gives an empty handler when there are no hooks.
      return new QuonInlinePdfBlock(block.pdfPath(), title, signedHandlerFor(index), isSigned(_item), std::move(pdf),
                                    parent);
    }
    auto* card = new PdfCardBlock(title, exists, parent);
    // _openPdf checks the index and the file again when tapped, since the file can vanish after
    // the card is built.
    connect(card, &PdfCardBlock::openRequested, this, [this, index] { start("open a PDF", _openPdf(index)); });
    return card;
  }
  // Each player is a child of the page: it is disposed when the page goes.
  if (type == QLatin1String("audio")) return new AudioBlockView(block, services_.messenger, parent);
  if (type == QLatin1String("video")) return new VideoBlockView(block, parent, services_.video);
  return nullptr;  // "signed_source" and any other
}

// A "list" File gets a checklist view whose tapped lines toggle through _toggleChecklistLine; any
// other File gets plain link-aware text. A view not yet ready adds one to textsPending_ and takes
// it back on its ready signal.
QWidget* SavedTextViewPage::_buildTextBlock(int index, const QString& text) {
  LinkTextServices services;
  services.opener = services_.links;
  QPointer<SavedTextViewPage> self(this);
  // Messages can come after the page has gone, so they pass through the weak pointer.
  services.showMessage = [self](const QString& message) {
    if (self) self->showMessage(message);
  };
  LinkAwareText* view = nullptr;
  if (_item.fileType() == QLatin1String("list")) {
    auto* checklist = new ChecklistText(text, std::move(services), card_);
    connect(checklist, &ChecklistText::lineTapped, this, [this, index](int line) { _toggleChecklistLine(index, line); });
    view = checklist;
  } else {
    view = new LinkAwareText(text, LinkAwareText::Options{}, std::move(services), card_);
  }
  view->setObjectName(QStringLiteral("textBlock"));
  view->setFixedHeight(textBoxHeight());
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  if (!view->isReady()) {
    ++textsPending_;
    connect(view, &LinkAwareText::ready, this, [this] { textReady(); });
  }
  return view;
}

void SavedTextViewPage::textReady() {
  --textsPending_;
  checkReady();
}

// Emits at most once per build: it needs all blocks made and no text view pending, and
// showSavedItem resets ready_ for the next build.
void SavedTextViewPage::checkReady() {
  if (ready_ || nextBlock_ < blocks_.size() || textsPending_ > 0) return;
  ready_ = true;
  emit ready();
}

// --- keeping the layout in step ---

bool SavedTextViewPage::windowIsWide() const {
  // Wide means wider than tall; equal sides count as narrow.
  const QWidget* shell = window();
  return shell->width() > shell->height();
}

int SavedTextViewPage::textBoxHeight() const {
  if (!_maximized) return kTextBoxHeight;
  return std::max(kTextBoxHeight, int(window()->height() * kMaximizedTextShare));
}

int SavedTextViewPage::imageHeightLimit() const {
  if (!_maximized) return kImageHeightLimit;
  return std::max(100, int(window()->height() * kMaximizedImageShare));
}

// Embedded pages have no bar, strip or menu, and these pointers stay null, so nothing here
// applies.
void SavedTextViewPage::refreshControls() {
  if (embedded_) return;
  const bool wide = windowIsWide();
  const char* icon = _maximized ? "view-restore" : "view-fullscreen";
  const QString tip = _maximized ? QStringLiteral("Restore normal view") : QStringLiteral("Maximize view");
  // Both toggles get the icon and tip, even though only one is visible, so a change of window
  // shape needs no further update.
  for (QToolButton* toggle : {maximizeInBar_, maximizeInStrip_}) {
    toggle->setIcon(QIcon::fromTheme(QLatin1String(icon)));
    toggle->setToolTip(tip);
    toggle->setAccessibleName(tip);
  }
  maximizeInBar_->setVisible(wide);
  maximizeStrip_->setVisible(!wide);

  // Read from shown_, so a File that signing has just changed is reflected at once.
  const bool signedFile = isSigned(shown_);
  const char* mark = signedFile ? "security-high" : shown_.isLocked() ? "object-locked" : nullptr;
  titleMark_->setPixmap(mark ? QIcon::fromTheme(QLatin1String(mark)).pixmap(22, 22) : QPixmap());
  titleMark_->setVisible(mark != nullptr);
  title_->setText(signedFile ? QStringLiteral("Signed") : QStringLiteral("View File"));
  // Editing is refused for locked and for signed Files; _edit repeats the check.
  editAction_->setEnabled(!shown_.isLocked() && !signedFile);

  // Rebuilt on every call, including every resize, so the items match the current signed state.
  menu_->clear();
  menu_->addAction(QStringLiteral("Print"), this, [this] { start("print a File", _printFile()); });
  SavedTextViewHooks* hooks = services_.hooks;
  // Without hooks, or when they do not offer signing, the menu holds only Print and Delete.
  if (hooks && hooks->offersSigning()) {
    if (!signedFile)
      menu_->addAction(QStringLiteral("Sign File"), this, [this, hooks] { start("sign a File", hooks->signFile(*this)); });
    else
      menu_->addAction(QStringLiteral("Create Editable Copy"), this,
                       [this, hooks] { start("create an editable copy", hooks->createEditableCopy(*this)); });
  }
  menu_->addAction(QStringLiteral("Delete"), this, [this] { _delete(); });
}

void SavedTextViewPage::refreshLayout() {
  // Maximized hides the name, folders and Copy All button, leaving the blocks the room.
  const bool full = !_maximized;
  name_->setVisible(full);
  folder1_->setVisible(full);
  folder2_->setVisible(full);
  copyAll_->setVisible(full);
  if (embedded_)
    cardColumn_->setContentsMargins(4, 8, 4, 8);
  else if (_maximized)
    cardColumn_->setContentsMargins(8, 8, 8, 8);
  else
    cardColumn_->setContentsMargins(20, 16, 20, 20);
  body_->widget()->layout()->setContentsMargins(embedded_ || _maximized ? QMargins(4, 4, 4, 4) : QMargins(16, 12, 16, 16));
  const int textHeight = textBoxHeight();
  const int imageLimit = imageHeightLimit();
  // Existing views are resized in place; null entries fail both casts and are skipped.
  for (QWidget* view : std::as_const(blockViews_)) {
    if (auto* text = qobject_cast<LinkAwareText*>(view))
      text->setFixedHeight(textHeight);
    else if (auto* image = qobject_cast<ViewerImageBlock*>(view))
      image->setHeightLimit(imageLimit);
  }
}

// Controls follow every resize because the wide or narrow shape may flip; the layout only when
// maximized, where sizes follow the window height.
void SavedTextViewPage::resizeEvent(QResizeEvent* event) {
  AppPage::resizeEvent(event);
  refreshControls();
  if (_maximized) refreshLayout();
}

void SavedTextViewPage::keyPressEvent(QKeyEvent* event) {
  // Escape without modifiers closes a standalone page; an embedded page passes it on.
  if (!embedded_ && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    finish();
    return;
  }
  AppPage::keyPressEvent(event);
}

// The signal is emitted whichever way the message is shown.
void SavedTextViewPage::showMessage(const QString& text) {
  if (messageBar_)
    messageBar_->showMessage(text);
  else if (services_.homeMessage)
    services_.homeMessage(text);
  emit messageShown(text);
}

// Runs the task through startAction; a failure is shown on this page under |name|, with the
// optional prefix.
void SavedTextViewPage::start(const char* name, QCoro::Task<> action, QString failurePrefix) {
  startAction(std::move(action), failureShownBy(this, name, std::move(failurePrefix)));
}

// --- the actions ---

void SavedTextViewPage::_copy() {
  // Copies shown_, so ticks not yet stored are included.
  if (onCopy_) onCopy_(shown_);
}

void SavedTextViewPage::_edit() {
  if (shown_.isLocked() || isSigned(shown_)) return;
  finish(resultOf(SavedTextViewAction::Edit));
}

void SavedTextViewPage::_delete() { finish(resultOf(SavedTextViewAction::Delete)); }

// The layout is redone after the controls, so text and image heights follow the new state.
void SavedTextViewPage::_toggleMaximized() {
  _maximized = !_maximized;
  refreshControls();
  refreshLayout();
}

// Print errors are caught and turned into a message, shown only if the page still exists after the
// wait.
QCoro::Task<> SavedTextViewPage::_printFile() {
  QPointer<SavedTextViewPage> self(this);
  PrintQuestions& print = services_.print ? *services_.print : DialogPrintQuestions::shared();
  QString failure;
  try {
    co_await saved_text_print::printSavedText(print, this, shown_);
  } catch (...) {
    failure = currentErrorText();
  }
  if (self && !failure.isEmpty()) showMessage(QStringLiteral("Could not print this File: ") + failure);
}

// toggledChecklistFile gives none when the line cannot be toggled; otherwise the tick shows at
// once and the save is queued, and _item changes only when the store confirms it.
void SavedTextViewPage::_toggleChecklistLine(int blockIndex, int lineIndex) {
  const std::optional<SavedText> toggled =
      saved_text_view::toggledChecklistFile(shown_, blockIndex, lineIndex, QDateTime::currentMSecsSinceEpoch());
  if (!toggled) return;
  shown_ = *toggled;
  redrawChecklist(blockIndex, shown_);
  saves_->enqueue(*toggled);
}

// Out-of-range indexes, non-checklist views and a File with fewer blocks do nothing; only lines
// whose state differs are set.
void SavedTextViewPage::redrawChecklist(int blockIndex, const SavedText& from) {
  if (blockIndex < 0 || blockIndex >= blockViews_.size()) return;
  auto* view = qobject_cast<ChecklistText*>(blockViews_[blockIndex]);
  const QList<QuonContentBlock> blocks = from.effectiveBlocks();
  if (!view || blockIndex >= blocks.size()) return;
  const QList<saved_text_view::ChecklistLine> lines = saved_text_view::checklistLines(blocks[blockIndex].text());
  for (int i = 0; i < lines.size(); ++i)
    if (view->isLineDone(i) != lines[i].done) view->setLineDone(i, lines[i].done);
}

// Without a copy service the request does nothing.
QCoro::Task<> SavedTextViewPage::_copyImage(QString path) {
  if (!services_.copyImage) co_return;
  // A picture that cannot be copied shows nothing.
  try {
    co_await services_.copyImage(std::move(path));
  } catch (...) {
  }
}

// Empty without hooks; the handler holds the page weakly, so a signed copy that arrives later is
// handled by handOverSignedPdf.
PdfSignedHandler SavedTextViewPage::signedHandlerFor(int blockIndex) {
  SavedTextViewHooks* hooks = services_.hooks;
  if (!hooks) return {};
  QPointer<SavedTextViewPage> self(this);
  return [self, hooks, blockIndex](QString path) { return handOverSignedPdf(self, hooks, blockIndex, std::move(path)); };
}

// Rechecks the index and that the file still exists before opening.
QCoro::Task<> SavedTextViewPage::_openPdf(int blockIndex) {
  if (blockIndex < 0 || blockIndex >= blocks_.size()) co_return;
  const QuonContentBlock& block = blocks_[blockIndex];
  if (block.pdfPath().isEmpty() || !QFileInfo(block.pdfPath()).isFile()) co_return;
  co_await _openFullPdf(block.pdfPath(), saved_text_view::pdfBlockTitle(block), signedHandlerFor(blockIndex));
}

// Without a way to show pages nothing opens; "Sign PDF" is offered only when the hooks offer it.
QCoro::Task<> SavedTextViewPage::_openFullPdf(QString path, QString title, PdfSignedHandler onSigned) {
  if (!services_.showPage) co_return;
  QuonPdfViewerPage::Services pdf;
  pdf.print = services_.print;
  if (SavedTextViewHooks* hooks = services_.hooks; hooks && hooks->offersPdfSigning())
    pdf.sign = [hooks](QuonPdfViewerPage& page) { return hooks->signPdf(page); };
  auto* page = new QuonPdfViewerPage(std::move(path), std::move(title), std::move(onSigned), std::move(pdf));
  // Kept in a local, so the call does not reach back into the page's members while it waits.
  auto show = services_.showPage;
  co_await show(page);
}

// Both copies take the new File and every block is rebuilt from scratch.
void SavedTextViewPage::showSavedItem(SavedText saved) {
  // A File made of other blocks: the body starts over.
  _item = saved;
  shown_ = std::move(saved);
  for (QWidget* view : std::as_const(blockViews_)) {
    if (!view) continue;
    // Disconnected first, so a view that becomes ready before its deletion cannot change
    // textsPending_ of the new build.
    disconnect(view, nullptr, this, nullptr);
    view->deleteLater();
  }
  blockViews_.clear();
  // Removes each earlier build turn's group; the group widgets are deleted later along with their
  // views.
  while (QLayoutItem* item = blocksColumn_->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  blocks_ = _item.effectiveBlocks();
  nextBlock_ = 0;
  textsPending_ = 0;
  ready_ = false;
  signedBanner_->setVisible(isSigned(_item));
  refreshControls();
  buildSomeBlocks();
}

}  // namespace marrowvane
