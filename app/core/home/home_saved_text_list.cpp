/*
 * Lists Files for the home screen with a Qt model, a painting delegate and a list view, inside a
 * widget that switches between a spinner, an empty or failure text, and the list. The model holds
 * a shared index plus row positions into it. The delegate paints each fixed-height row with a copy
 * button on the left, a menu button on the right, and the title, folder and review lines between
 * them. The view turns clicks, Enter and tool-tip events into part hits, using the delegate's
 * button rectangles. HomeSavedTextList answers hits with signals or a per-File menu and drives
 * ReviewCounts: a change to the rows or the review context restarts the counts and a debounce
 * timer, after which only the rows on screen are checked; scrolling and resizing check again. No
 * checks start before the first show.
 */
#include "app/core/home/home_saved_text_list.h"

#include <QCursor>
#include <QHelpEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShowEvent>
#include <QStackedLayout>
#include <QToolTip>
#include <QVBoxLayout>

#include "app/core/widgets/app_theme.h"
#include "app/core/widgets/wrapping_label.h"
#include "app/core/widgets/progress_spinner.h"

namespace marrowvane {

namespace {

// Both row buttons are squares of this size, centred vertically in the row.
constexpr int kButtonSize = 40;
constexpr int kSmallIcon = 16;

QRect copyButtonRect(const QRect& row) {
  return QRect(row.left() + 4, row.top() + (row.height() - kButtonSize) / 2, kButtonSize, kButtonSize);
}
// QRect::right() is left + width - 1, hence the + 1, which puts the button's right edge 4 pixels
// inside the row and mirrors the copy button.
QRect menuButtonRect(const QRect& row) {
  return QRect(row.right() - 4 - kButtonSize + 1, row.top() + (row.height() - kButtonSize) / 2, kButtonSize,
               kButtonSize);
}

struct FileKind {
  bool pdf = false;
  bool image = false;
};

// A File can count as both kinds. A block counts only when it has the matching type and a
// non-empty path.
FileKind kindOf(const SavedText& file) {
  FileKind kind;
  for (const QuonContentBlock& block : file.effectiveBlocks()) {
    if (block.type() == QLatin1String("pdf") && !block.pdfPath().isEmpty()) kind.pdf = true;
    if (block.type() == QLatin1String("image") && !block.imagePath().isEmpty()) kind.image = true;
  }
  return kind;
}

// No row is wide enough for more than this; eliding a huge name whole would cost
// more than a frame.
QString shownStart(const QString& text) { return text.size() > 1000 ? text.left(1000) : text; }

// For example, folder "Work" with no second folder gives "Work  |  Unfiled".
QString folderLine(const SavedText& file) {
  const QString unfiled = QStringLiteral("Unfiled");
  return (file.folder().isEmpty() ? unfiled : file.folder()) + QStringLiteral("  |  ") +
         (file.folder2().isEmpty() ? unfiled : file.folder2());
}

}  // namespace

// --- model ---

void HomeFileListModel::setFiles(std::shared_ptr<const HomeFileIndex> index, std::vector<qsizetype> rows) {
  // A full reset, since the index and the row list may both change at once.
  beginResetModel();
  index_ = std::move(index);
  // Without an index the rows are dropped, so rowCount reports 0.
  rows_ = index_ ? std::move(rows) : std::vector<qsizetype>();
  endResetModel();
}

int HomeFileListModel::rowCount(const QModelIndex& parent) const {
  // A flat list: only the invalid root index has rows.
  return parent.isValid() ? 0 : int(rows_.size());
}

QVariant HomeFileListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(rows_.size())) return {};
  // Only the name is exposed as text; the delegate draws everything else from the File itself.
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return fileAt(index.row()).name();
  return {};
}

// --- delegate ---

HomeRowPart HomeFileRowDelegate::partAt(const QRect& row, const QPoint& position) {
  // Checked in this order, so a point inside a button reports that button rather than the row. A
  // row spanning x 0..399 has its copy button at 4..43 and its menu button at 356..395.
  if (!row.contains(position)) return HomeRowPart::None;
  if (copyButtonRect(row).contains(position)) return HomeRowPart::CopyButton;
  if (menuButtonRect(row).contains(position)) return HomeRowPart::MenuButton;
  return HomeRowPart::Row;
}

QStringList HomeFileRowDelegate::titleIcons(const SavedText& file) {
  QStringList icons;
  const FileKind kind = kindOf(file);
  // At most one kind icon, with PDF ahead of image, then at most one of a seal for signed Files or
  // a padlock for locked ones. The list holds zero to two names.
  if (kind.pdf)
    icons.append(QStringLiteral("application-pdf"));
  else if (kind.image)
    icons.append(QStringLiteral("image-x-generic"));
  if (file.fileType() == QLatin1String("signed"))
    icons.append(QStringLiteral("application-certificate"));
  else if (file.isLocked())
    icons.append(QStringLiteral("object-locked"));
  return icons;
}

QSize HomeFileRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  // The height is fixed, which the view's uniform item sizes rely on. The width falls back to 200
  // when the option has none yet.
  return {option.rect.width() > 0 ? option.rect.width() : 200, kRowHeight};
}

void HomeFileRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  // Rows of any other model draw nothing.
  const auto* model = qobject_cast<const HomeFileListModel*>(index.model());
  if (!model) return;
  const SavedText& file = model->fileAt(index.row());
  const ColorScheme& colors = appColors();
  const QRect row = option.rect;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);

  // Hover layers: the whole row, or the round button under the pointer.
  const bool hovered = option.state & QStyle::State_MouseOver;
  HomeRowPart hoveredPart = HomeRowPart::None;
  // The option only says the row is hovered, so the part is found from the cursor. This is why the
  // view repaints on every hover move.
  if (hovered && option.widget) hoveredPart = partAt(row, option.widget->mapFromGlobal(QCursor::pos()));
  QColor layer = colors.onSurface;
  layer.setAlphaF(0.05f);
  if (hoveredPart == HomeRowPart::Row) painter->fillRect(row, layer);
  layer.setAlphaF(0.10f);
  painter->setPen(Qt::NoPen);
  painter->setBrush(layer);
  if (hoveredPart == HomeRowPart::CopyButton) painter->drawEllipse(copyButtonRect(row));
  if (hoveredPart == HomeRowPart::MenuButton) painter->drawEllipse(menuButtonRect(row));

  auto paintIcon = [&](const char* name, const QRect& box, int size) {
    const QRect iconRect(box.center().x() - size / 2 + 1, box.center().y() - size / 2 + 1, size, size);
    QIcon::fromTheme(QLatin1String(name)).paint(painter, iconRect);
  };
  paintIcon("edit-copy", copyButtonRect(row), 20);
  paintIcon("overflow-menu", menuButtonRect(row), 20);

  // Title line: kind icon, seal or padlock, then the name.
  const int textLeft = copyButtonRect(row).right() + 12;
  const int textRight = menuButtonRect(row).left() - 8;
  // Without a count function there is no review line.
  const qint64 reviews = reviewCount ? reviewCount(file) : 0;
  QFont titleFont = option.font;
  titleFont.setPixelSize(15);
  titleFont.setWeight(QFont::Medium);
  QFont subtitleFont = option.font;
  subtitleFont.setPixelSize(13);
  QFont reviewFont = option.font;
  reviewFont.setPixelSize(11);
  const int titleHeight = QFontMetrics(titleFont).height();
  const int subtitleHeight = QFontMetrics(subtitleFont).height();
  const int reviewHeight = reviews > 0 ? QFontMetrics(reviewFont).height() : 0;
  // Centres the title, a 2-pixel gap, the subtitle and the optional review line. In a row 72
  // pixels high with heights 18 and 16 and no review line, y starts (72 - 36) / 2 = 18 below the
  // top.
  int y = row.top() + (row.height() - titleHeight - 2 - subtitleHeight - reviewHeight) / 2;

  int x = textLeft;
  const int iconTop = y + (titleHeight - kSmallIcon) / 2;
  for (const QString& icon : titleIcons(file)) {
    QIcon::fromTheme(icon).paint(painter, QRect(x, iconTop, kSmallIcon, kSmallIcon));
    x += kSmallIcon + 4;
  }
  // Adds 2 more pixels of gap only when some icon was drawn.
  if (x != textLeft) x += 2;

  painter->setFont(titleFont);
  painter->setPen(colors.onSurface);
  // Clamped at 0, so a narrow row gives an empty rectangle rather than a negative width.
  const QRect titleRect(x, y, std::max(0, textRight - x), titleHeight);
  painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(titleFont).elidedText(shownStart(file.name()), Qt::ElideRight, titleRect.width()));
  y += titleHeight + 2;

  painter->setFont(subtitleFont);
  painter->setPen(colors.onSurfaceVariant);
  const QRect subtitleRect(textLeft, y, std::max(0, textRight - textLeft), subtitleHeight);
  painter->drawText(subtitleRect, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(subtitleFont).elidedText(shownStart(folderLine(file)), Qt::ElideRight, subtitleRect.width()));
  y += subtitleHeight;

  if (reviews > 0) {
    painter->setFont(reviewFont);
    painter->setPen(colors.success);
    painter->drawText(QRect(textLeft, y, std::max(0, textRight - textLeft), reviewHeight),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      QStringLiteral("☑ Reviews Available (%1)").arg(reviews));
  }

  // Thin divider between rows.
  painter->setPen(QPen(colors.outlineVariant, 1));
  // Drawn on the row's last pixel line, inset 8 pixels on each side.
  painter->drawLine(row.left() + 8, row.bottom(), row.right() - 8, row.bottom());
  // Restores the pen, brush, font and render hints before the next row is painted.
  painter->restore();
}

// --- view ---

HomeFileListView::HomeFileListView(QWidget* parent) : QListView(parent) {
  // Same height for every row: the view then lays out and draws only the rows in view.
  setUniformItemSizes(true);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Keeps the viewport width the same whatever the number of rows.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Nothing is selected, but the current index still moves with the keys, and Enter uses it.
  setSelectionMode(QAbstractItemView::NoSelection);
  setFrameShape(QFrame::NoFrame);
  setMouseTracking(true);
  // Without this, the delegate never sees State_MouseOver.
  viewport()->setAttribute(Qt::WA_Hover);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  // One wheel or arrow step scrolls half a row.
  verticalScrollBar()->setSingleStep(HomeFileRowDelegate::kRowHeight / 2);
}

void HomeFileListView::updateGeometries() {
  QListView::updateGeometries();
  QScrollBar* bar = verticalScrollBar();
  // Added after the base class sets the range, and only when there are rows. rowsOnScreen treats a
  // top probe that falls in this extra room as showing no rows.
  if (model() && model()->rowCount() > 0) bar->setMaximum(bar->maximum() + kBottomRoom);
}

void HomeFileListView::mousePressEvent(QMouseEvent* event) {
  // A release counts only on the row that was pressed: pressing on row 3 and releasing on row 4
  // emits nothing.
  pressed_ = indexAt(event->position().toPoint());
  QListView::mousePressEvent(event);
}

void HomeFileListView::mouseReleaseEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  const bool click = event->button() == Qt::LeftButton && index.isValid() && index == pressed_;
  pressed_ = QPersistentModelIndex();
  QListView::mouseReleaseEvent(event);
  if (!click) return;
  const HomeRowPart part = HomeFileRowDelegate::partAt(visualRect(index), event->position().toPoint());
  // The part is taken at the release point within that row.
  if (part != HomeRowPart::None) emit partClicked(index.row(), part, event->globalPosition().toPoint());
}

void HomeFileListView::keyPressEvent(QKeyEvent* event) {
  const QModelIndex current = currentIndex();
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && current.isValid()) {
    // Enter acts as a click on the row body, at the row's centre in global coordinates.
    emit partClicked(current.row(), HomeRowPart::Row, viewport()->mapToGlobal(visualRect(current).center()));
    return;
  }
  QListView::keyPressEvent(event);
}

bool HomeFileListView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    const HomeRowPart part =
        index.isValid() ? HomeFileRowDelegate::partAt(visualRect(index), help->pos()) : HomeRowPart::None;
    if (part == HomeRowPart::CopyButton)
      QToolTip::showText(help->globalPos(), QStringLiteral("Copy using left-button setting"), viewport());
    else if (part == HomeRowPart::MenuButton)
      QToolTip::showText(help->globalPos(), QStringLiteral("File options"), viewport());
    else
      QToolTip::hideText();
    // Every tool-tip event is consumed, so the base class never shows a tip of its own.
    return true;
  }
  // Repaint the row under the pointer so that its button layers follow it.
  if (event->type() == QEvent::HoverMove) viewport()->update();
  return QListView::viewportEvent(event);
}

// --- the list ---

HomeSavedTextList::HomeSavedTextList(QWidget* parent) : QWidget(parent) {
  // Pages are added as spinner, empty text, then list. The spinner, added first, shows until
  // setItems runs.
  pages_ = new QStackedLayout(this);

  spinnerPage_ = new QWidget(this);
  auto* spinnerLayout = new QVBoxLayout(spinnerPage_);
  spinnerLayout->addWidget(new ProgressSpinner(spinnerPage_), 0, Qt::AlignCenter);
  pages_->addWidget(spinnerPage_);

  emptyText_ = new WrappingLabel(this);
  emptyText_->setText(QStringLiteral("No saved texts found."));
  emptyText_->setMaximumLineCount(6);
  emptyText_->setContentsMargins(16, 16, 16, 16);
  emptyText_->setAlignment(Qt::AlignCenter);
  emptyText_->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(appColors().onSurfaceVariant.name()));
  pages_->addWidget(emptyText_);

  view_ = new HomeFileListView(this);
  // Model and delegate are parented to the view, so they are destroyed with it.
  model_ = new HomeFileListModel(view_);
  delegate_ = new HomeFileRowDelegate(view_);
  view_->setModel(model_);
  view_->setItemDelegate(delegate_);
  pages_->addWidget(view_);
  connect(view_, &HomeFileListView::partClicked, this, &HomeSavedTextList::onPartClicked);

  // Reads counts_ and libraryQuonIds_ at paint time, so a repaint shows the latest counts; it
  // gives 0 while no review source is set.
  delegate_->reviewCount = [this](const SavedText& file) -> qint64 {
    return counts_ ? counts_->count(reviewKey(file, libraryQuonIds_)) : 0;
  };
  reviewDebounce_.setSingleShot(true);
  connect(&reviewDebounce_, &QTimer::timeout, this, &HomeSavedTextList::queueReviewChecks);
  // Rows scrolled to are asked for as they come into view.
  connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this, &HomeSavedTextList::checkRowsOnScreen);
}

// The counts go with the list: running workers end at their next wait, their requests
// are aborted, and nothing is applied after this.
HomeSavedTextList::~HomeSavedTextList() {
  reviewDebounce_.stop();
  delete counts_;
  counts_ = nullptr;
}

void HomeSavedTextList::setReviewSource(PlovexDatabase* store, ReviewCounts::Options options,
                                        std::chrono::milliseconds debounce) {
  // Any previous source is deleted, so one ReviewCounts at most belongs to the list, and its
  // connection goes with it.
  delete counts_;
  counts_ = new ReviewCounts(store, std::move(options), this);
  reviewDebounce_.setInterval(debounce);
  // Each countsChanged repaints the whole viewport, which redraws the review lines.
  connect(counts_, &ReviewCounts::countsChanged, view_->viewport(), qOverload<>(&QWidget::update));
  // Before the first show, the first queueReviewChecks covers the new source.
  if (reviewsQueuedOnce_) reviewInputsChanged();
}

void HomeSavedTextList::setReviewContext(const QList<Library>& libraries, int reviewRefreshToken) {
  QHash<qint64, QString> ids;
  ids.reserve(libraries.size());
  for (const Library& library : libraries) ids.insert(library.id(), library.quonLibraryId());
  // With the ids and the token unchanged there is nothing to restart.
  if (ids == libraryQuonIds_ && reviewRefreshToken == reviewRefreshToken_) return;
  libraryQuonIds_ = std::move(ids);
  reviewRefreshToken_ = reviewRefreshToken;
  reviewInputsChanged();
}

void HomeSavedTextList::reviewInputsChanged() {
  if (!counts_) return;
  // Replies for rows that may be gone are dropped; the rows on screen are asked again
  // once the changes stop.
  counts_->restart();
  // start() restarts a running timer, so a burst of changes leads to one check, one interval after
  // the last change.
  reviewDebounce_.start();
}

void HomeSavedTextList::queueReviewChecks() {
  if (!counts_) return;
  // Also stopped when called from the first show, so a pending debounce cannot run a second check.
  reviewDebounce_.stop();
  counts_->restart();
  checkRowsOnScreen();
}

std::optional<std::pair<int, int>> HomeSavedTextList::rowsOnScreen() const {
  const int rows = model_->rowCount();
  // None when the list is empty, hidden, or on another page.
  if (rows == 0 || pages_->currentWidget() != view_ || !view_->isVisible()) return std::nullopt;
  const QRect area = view_->viewport()->rect();
  // Probes one pixel inside the top-left and bottom-left corners. When the bottom probe falls
  // below the last row, the range runs to the last row: 100 rows gives (first, 99).
  const QModelIndex first = view_->indexAt(QPoint(area.left() + 1, area.top() + 1));
  if (!first.isValid()) return std::nullopt;  // scrolled into the room after the last row
  const QModelIndex last = view_->indexAt(QPoint(area.left() + 1, area.bottom() - 1));
  return std::pair<int, int>(first.row(), last.isValid() ? last.row() : rows - 1);
}

void HomeSavedTextList::checkRowsOnScreen() {
  // While a change is pending, the refresh after it asks for what is on screen then.
  if (!counts_ || reviewDebounce_.isActive() || !reviewsQueuedOnce_) return;
  const std::optional<std::pair<int, int>> rows = rowsOnScreen();
  if (!rows) return;
  QList<ReviewTarget> targets;
  for (int row = rows->first; row <= rows->second; ++row) {
    const SavedText& file = model_->fileAt(row);
    ReviewTarget target;
    target.key = reviewKey(file, libraryQuonIds_);
    // Files without a review key are skipped, so there may be fewer targets than rows.
    if (target.key.isEmpty()) continue;
    target.quonFileId = file.quonFileId();
    target.quonLibraryId = libraryQuonIds_.value(file.libraryId());
    targets.append(std::move(target));
  }
  counts_->check(targets);
}

void HomeSavedTextList::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first show queues checks; later shows rely on the scroll, resize and change triggers.
  if (reviewsQueuedOnce_) return;
  reviewsQueuedOnce_ = true;
  // Once, after the list is first drawn.
  QTimer::singleShot(0, this, &HomeSavedTextList::queueReviewChecks);
}

void HomeSavedTextList::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Rows that a taller list brings into view; laid out first.
  QTimer::singleShot(0, this, &HomeSavedTextList::checkRowsOnScreen);
}

void HomeSavedTextList::setItems(bool isLoading, std::shared_ptr<const HomeFileIndex> index,
                                 std::vector<qsizetype> rows, bool firstPageOnly) {
  // A missing index counts as loading, whatever isLoading says.
  loading_ = isLoading || !index;
  firstPageOnly_ = firstPageOnly && !loading_;
  // A row of a first page is no File to act on yet: the session's Files are not read.
  // Clicks and the wheel pass it by (disabling the view would restyle every row when
  // the whole list comes).
  view_->setAttribute(Qt::WA_TransparentForMouseEvents, firstPageOnly_);
  view_->viewport()->setAttribute(Qt::WA_TransparentForMouseEvents, firstPageOnly_);
  if (loading_) {
    model_->setFiles(nullptr, {});
    // While loading, a failure text takes the spinner's place.
    pages_->setCurrentWidget(failureText_.isEmpty() ? spinnerPage_ : static_cast<QWidget*>(emptyText_));
    // Only when a signature is recorded: clearing it marks the rows as gone, so a run of loading
    // calls restarts the counts once.
    if (counts_ && !itemsSignature_.empty()) {
      itemsSignature_.clear();
      reviewInputsChanged();
    }
    return;
  }
  const bool empty = rows.empty();
  // The scroll position outlives the rows it was taken on, as far as the new rows reach.
  const int offset = view_->verticalScrollBar()->value();
  model_->setFiles(std::move(index), std::move(rows));
  // Laid out before the rows are read and the scroll is restored, so the range covers the new
  // rows. The scroll bar clamps an offset past the new maximum.
  view_->doItemsLayout();
  if (counts_) {
    // Before the scroll position returns, so that rows of a new set are asked for only
    // once the changes stop.
    std::vector<std::pair<std::optional<qint64>, QString>> signature;
    signature.reserve(size_t(model_->rowCount()));
    for (int row = 0; row < model_->rowCount(); ++row) {
      const SavedText& file = model_->fileAt(row);
      // One pair of id and quon file id per row, in order. Reordering the same Files changes the
      // signature and restarts the counts; renaming a File does not.
      signature.emplace_back(file.id(), file.quonFileId());
    }
    if (signature != itemsSignature_) {
      itemsSignature_ = std::move(signature);
      reviewInputsChanged();
    }
  }
  view_->verticalScrollBar()->setValue(offset);
  // No rows shows the empty text, which may hold a failure text set earlier.
  pages_->setCurrentWidget(empty ? static_cast<QWidget*>(emptyText_) : view_);
}

void HomeSavedTextList::setFailureText(const QString& text) {
  failureText_ = text;
  // The same label shows both the no-Files message and failures.
  emptyText_->setText(text.isEmpty() ? QStringLiteral("No saved texts found.") : text);
  // The page changes only while loading; a list already on show stays.
  if (loading_) pages_->setCurrentWidget(text.isEmpty() ? spinnerPage_ : static_cast<QWidget*>(emptyText_));
}

QString HomeSavedTextList::emptyText() const { return emptyText_->text(); }

bool HomeSavedTextList::showsSpinner() const { return pages_->currentWidget() == spinnerPage_; }
bool HomeSavedTextList::showsEmptyText() const { return pages_->currentWidget() == emptyText_; }

QMenu* HomeSavedTextList::buildFileMenu(const SavedText& file, QWidget* parent) {
  auto* menu = new QMenu(parent);
  // Signed Files get no edit, rename, merge or lock entries.
  const bool isSigned = file.fileType() == QLatin1String("signed");
  auto add = [&](const QString& text, const QString& value) {
    QAction* action = menu->addAction(text);
    action->setData(value);
    // The lambda captures a copy of the File, so the action emits the File as it was when the menu
    // was built.
    connect(action, &QAction::triggered, this, [this, value, file] { emit fileActionRequested(value, file); });
  };
  add(QStringLiteral("Reviews"), QStringLiteral("reviews"));
  add(QStringLiteral("Copy Text"), QStringLiteral("copy"));
  if (!isSigned) {
    add(QStringLiteral("Edit File"), QStringLiteral("edit"));
    add(QStringLiteral("Rename"), QStringLiteral("rename"));
    add(QStringLiteral("Merge With..."), QStringLiteral("merge"));
  }
  add(QStringLiteral("Export File"), QStringLiteral("export"));
  add(QStringLiteral("Print"), QStringLiteral("print"));
  if (!isSigned)
    add(file.isLocked() ? QStringLiteral("Unlock File") : QStringLiteral("Lock File"), QStringLiteral("lock"));
  add(QStringLiteral("Delete File"), QStringLiteral("delete"));
  return menu;
}

void HomeSavedTextList::onPartClicked(int row, HomeRowPart part, QPoint globalPosition) {
  // The row may no longer exist if the model was reset after the event.
  if (row < 0 || row >= model_->rowCount()) return;
  // A copy, so it stays valid if a receiver of the signals below resets the model.
  const SavedText file = model_->fileAt(row);
  switch (part) {
    case HomeRowPart::CopyButton: emit copyFromLeftRequested(file); break;
    case HomeRowPart::MenuButton: {
      QMenu* menu = buildFileMenu(file, this);
      // popup() does not block; the menu deletes itself once closed.
      menu->setAttribute(Qt::WA_DeleteOnClose);
      menu->popup(globalPosition);
      break;
    }
    case HomeRowPart::Row: emit openRequested(file); break;
    case HomeRowPart::None: break;
  }
}

}  // namespace marrowvane
