/*
 * Shows a File's text read-only in a plain-text editor whose document is built from a link_text
 * layout: links are underlined document ranges the view hit-tests itself, and done checklist lines
 * are struck through. The constructor builds the layout and QTextDocument at once for short texts,
 * or on a QtConcurrent pool thread for long ones, awaiting them in a coroutine that drops the
 * result if the view is gone. showBuilt() swaps the document in, sets ready and calls
 * documentShown(). Press, double click and release together decide a tap: a short release on the
 * link pressed opens it through a LinkOpener, and a release clear of links goes to tapped().
 * ChecklistText paints a tick column beside the viewport from the layout's lines and queues
 * setLineDone() calls made before the document is ready.
 */
#include "app/file/viewer/link_aware_text.h"

#include <QApplication>
#include <QCoro/QCoroFuture>
#include <QDesktopServices>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QPointer>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>

#include "app/core/widgets/app_theme.h"
#include "app/core/store/start_action.h"
#include "app/file/viewer/link_text.h"

namespace marrowvane {

namespace {

// Read by each constructor and written by setImmediateLimit(); being atomic, a write from another
// thread never races that read. Texts of at most this many UTF-16 units are built on the spot.
std::atomic<qsizetype> immediateLimit{16 * 1024};

// Added to the left viewport margin by ChecklistText; the tick box is centred in it plus 2 pixels,
// at x = (30 - 16) / 2 + 2 = 9.
constexpr int kTickColumnWidth = 30;
// The outline, and the space inside it that keeps the text clear of its corners.
constexpr int kOutline = 1;
constexpr int kInset = 4;
// Radius of the outline painted in event().
constexpr double kTextCornerRadius = 8;
// Side of each tick box, centred vertically on the text line it marks.
constexpr int kTickSize = 16;

// The opener used when the services name none; the platform's answer is returned as the task's
// result.
class SystemLinkOpener : public LinkOpener {
 public:
  QCoro::Task<bool> openUrl(QUrl url) override { co_return QDesktopServices::openUrl(url); }
};

}  // namespace

// A function-local static built on first call and shared by every view without its own opener.
LinkOpener& LinkOpener::system() {
  static SystemLinkOpener opener;
  return opener;
}

void LinkAwareText::setImmediateLimit(qsizetype characters) { immediateLimit = characters; }

// What a build hands to showBuilt(): the document has no parent yet, so whoever holds the Built
// owns it until showBuilt() parents it or waitForBuild deletes it.
struct LinkAwareText::Built {
  std::shared_ptr<link_text::LinkTextLayout> layout;
  QTextDocument* document = nullptr;
};

namespace {

// The document of |text|, on whatever thread calls it; handed to |target|'s thread.
QTextDocument* documentOf(const link_text::LinkTextLayout& layout, bool checklist, const QFont& font, const QColor& link,
                          QThread* target) {
  // No parent, so it can be created on a pool thread; the caller takes ownership.
  auto* document = new QTextDocument;
  document->setDefaultFont(font);
  document->setUndoRedoEnabled(false);
  // documentText is the packed text, so every position below is a document position, not one of
  // the File's text.
  document->setPlainText(layout.documentText);
  // The formats go in as one edit, and before the document has a layout: a layout
  // present would lay its blocks out again after every single link.
  QTextCursor cursor(document);
  cursor.beginEditBlock();
  QTextCharFormat linkFormat;
  linkFormat.setForeground(link);
  linkFormat.setFontUnderline(true);
  for (const link_text::LinkRange& range : layout.links) {
    cursor.setPosition(int(range.start));
    cursor.setPosition(int(range.end), QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(linkFormat);
  }
  if (checklist) {
    QTextCharFormat struck;
    struck.setFontStrikeOut(true);
    for (const link_text::ShownLine& line : layout.lines) {
      // A line with no shown characters would give an empty range; there is nothing to strike.
      if (!line.done || line.shownLength == 0) continue;
      const auto [start, end] = layout.documentRange(line);
      cursor.setPosition(int(start));
      cursor.setPosition(int(end), QTextCursor::KeepAnchor);
      cursor.mergeCharFormat(struck);
    }
  }
  cursor.endEditBlock();
  // QPlainTextEdit only takes a document whose layout is a QPlainTextDocumentLayout, so
  // setDocument() in showBuilt() needs this.
  document->setDocumentLayout(new QPlainTextDocumentLayout(document));
  // A document made on the pool thread belongs to that thread; it is pushed to the GUI thread from
  // its own thread so setParent() and setDocument() there can use it.
  if (target != QThread::currentThread()) document->moveToThread(target);
  return document;
}

}  // namespace

LinkAwareText::LinkAwareText(QString text, Options options, LinkTextServices services, QWidget* parent)
    : QPlainTextEdit(parent),
      text_(std::move(text)),
      options_(options),
      services_(std::move(services)),
      layout_(std::make_shared<link_text::LinkTextLayout>()) {
  setReadOnly(true);
  setTextInteractionFlags(options_.selectable ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                              : Qt::NoTextInteraction);
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
  setUndoRedoEnabled(false);
  const ColorScheme& colors = appColors();
  // Colours and the outline come from the palette and our own painting, not a style
  // sheet: a File may hold thousands of text blocks, and a sheet costs each one dearly.
  QPalette colours = palette();
  colours.setColor(QPalette::Base, colors.surface);
  colours.setColor(QPalette::Text, colors.onSurface);
  setPalette(colours);
  QFont bodyFont = font();
  bodyFont.setPixelSize(15);
  setFont(bodyFont);
  setFrameShape(QFrame::NoFrame);
  setContentsMargins(kOutline, kOutline, kOutline, kOutline);
  // Gives the viewport its kInset margins inside the outline, with no extra room on the left.
  setExtraLeftMargin(0);

  const bool checklist = options_.checklist;
  // Read after setFont(), so the built document uses the 15-pixel font.
  const QFont shownFont = font();
  const QColor link = colors.primary;
  QThread* guiThread = thread();
  // Captures copies and a thread pointer only, never this, so it may run on a pool thread that
  // outlives the view.
  auto build = [text = text_, checklist, shownFont, link, guiThread] {
    Built built;
    built.layout = std::make_shared<link_text::LinkTextLayout>(checklist ? link_text::layOutChecklist(text)
                                                                        : link_text::layOutPlain(text));
    built.document = documentOf(*built.layout, checklist, shownFont, link, guiThread);
    return built;
  };
  // With the default limit a text of 16384 characters is built here before the constructor
  // returns; one of 16385 goes to the pool and the view stays empty until then.
  if (text_.size() <= immediateLimit) {
    showBuilt(build());
    return;
  }
  // Goes null when the view is destroyed, which waitForBuild checks after the await.
  QPointer<LinkAwareText> self(this);
  auto waitForBuild = [](QPointer<LinkAwareText> view, QFuture<Built> building) -> QCoro::Task<> {
    Built built = co_await building;
    if (!view) {
      // The view is gone and the document still has no parent, so nothing else would delete it.
      delete built.document;
      co_return;
    }
    view->showBuilt(std::move(built));
  };
  ActionFailure failure;
  failure.name = "lay out a text";
  startAction(waitForBuild(self, QtConcurrent::run(std::move(build))), std::move(failure));
}

LinkAwareText::~LinkAwareText() = default;

void LinkAwareText::showBuilt(Built built) {
  // The links of the layout before, and their taps, go with it.
  pressed_ = false;
  // pressedLink_ points into the old layout's links; cleared so a release after the swap cannot
  // compare against a freed range.
  pressedLink_ = nullptr;
  layout_ = std::move(built.layout);
  built.document->setParent(this);
  // The view deletes its own first document itself; one of ours it leaves to us.
  QTextDocument* before = document();
  const bool ours = before && before->parent() == this && before != built.document;
  setDocument(built.document);
  if (ours) before->deleteLater();
  // Set before documentShown(), so a setLineDone() from there or from a ready() handler goes
  // straight to applyDone() instead of the pending queue.
  ready_ = true;
  documentShown();
  emit ready();
}

void LinkAwareText::setExtraLeftMargin(int pixels) {
  // For example 30 pixels gives a left margin of 34 and 4 on the other three sides.
  setViewportMargins(kInset + pixels, kInset, kInset, kInset);
}

bool LinkAwareText::event(QEvent* event) {
  // Only the widget's own paint is taken over; the viewport paints the text itself, on top of this
  // box.
  if (event->type() != QEvent::Paint) return QPlainTextEdit::event(event);
  // The box: the text's background with a thin rounded outline.
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(appColors().outlineVariant, 1));
  painter.setBrush(palette().color(QPalette::Base));
  // The half-pixel inset puts the 1-pixel pen on pixel centres, so the antialiased outline is
  // neither blurred nor clipped at the edges.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kTextCornerRadius, kTextCornerRadius);
  return true;
}

qsizetype LinkAwareText::documentPositionAt(QPoint viewportPoint) const {
  const QTextCursor cursor = cursorForPosition(viewportPoint);
  const QRect gap = cursorRect(cursor);
  // A point above or below the nearest cursor's line, such as blank space under the last line, is
  // on no character; bottom() is inclusive, so bottom() + 1 is the first row below.
  if (viewportPoint.y() < gap.top() || viewportPoint.y() >= gap.bottom() + 1) return -1;
  qsizetype position = cursor.position();
  // The nearest gap between characters: the character under the point is the one
  // before it when the point lies left of the gap.
  if (viewportPoint.x() < gap.left() && position > 0) --position;
  return position;
}

const link_text::LinkRange* LinkAwareText::linkAtPoint(QPoint viewportPoint) const {
  if (!ready_) return nullptr;
  const qsizetype position = documentPositionAt(viewportPoint);
  // The pointer is into layout_->links and holds only until the next showBuilt().
  return position < 0 ? nullptr : layout_->linkAt(position);
}

Qt::CursorShape LinkAwareText::restingCursorAt(QPoint) const {
  return options_.selectable ? Qt::IBeamCursor : Qt::ArrowCursor;
}

void LinkAwareText::mouseMoveEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  // Set on the viewport on every move, since that is where the text and its links are.
  viewport()->setCursor(linkAtPoint(point) ? Qt::PointingHandCursor : restingCursorAt(point));
  QPlainTextEdit::mouseMoveEvent(event);
}

void LinkAwareText::leaveEvent(QEvent* event) {
  viewport()->unsetCursor();
  QPlainTextEdit::leaveEvent(event);
}

void LinkAwareText::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    pressed_ = true;
    repeatedPress_ = false;
    pressedAt_ = event->position().toPoint();
    // Kept for the release, which opens a link only when it is this same one.
    pressedLink_ = linkAtPoint(pressedAt_);
  }
  QPlainTextEdit::mousePressEvent(event);
}

void LinkAwareText::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press of a double click is a press too: each one is a tap of its own
  // (a checklist line ticked and unticked again), but a link opens once.
  if (event->button() == Qt::LeftButton) {
    pressed_ = true;
    repeatedPress_ = true;
    pressedAt_ = event->position().toPoint();
    pressedLink_ = linkAtPoint(pressedAt_);
  }
  QPlainTextEdit::mouseDoubleClickEvent(event);
}

void LinkAwareText::mouseReleaseEvent(QMouseEvent* event) {
  // The base handler runs first so a selection finishes whatever follows.
  QPlainTextEdit::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  const bool repeated = std::exchange(repeatedPress_, false);
  const QPoint point = event->position().toPoint();
  // A move of startDragDistance() or more is a drag or selection, not a tap.
  if ((point - pressedAt_).manhattanLength() >= QApplication::startDragDistance()) return;
  const link_text::LinkRange* link = linkAtPoint(point);
  // Pressed and released on the same range of the same layout.
  if (link && link == pressedLink_) {
    // The second press of a double click must not open the link a second time.
    if (repeated) return;
    ActionFailure failure;
    failure.name = "open a link";
    startAction(_openLink(link->target), std::move(failure));
    return;
  }
  // A press on a link released off it, or the reverse, is neither a link tap nor a plain tap.
  if (!link && !pressedLink_) tapped(point);
}

QCoro::Task<> LinkAwareText::_openLink(QString text) {
  QPointer<LinkAwareText> self(this);
  // Chosen before any await.
  LinkOpener& opener = services_.opener ? *services_.opener : LinkOpener::system();
  // An address that does not parse and an open the platform reports as failed both reach the
  // message below.
  if (const std::optional<QUrl> address = link_text::_linkAddress(text)) {
    // A failure of the platform itself ends the action without a message.
    if (co_await opener.openUrl(*address)) co_return;
  }
  // self is checked because the view may have been destroyed while the open was awaited.
  if (self && services_.showMessage) services_.showMessage(QStringLiteral("Could not open this link."));
}

QMimeData* LinkAwareText::createMimeDataFromSelection() const {
  // The File's own characters, not the document's line separators and breaks.
  const QTextCursor cursor = textCursor();
  auto* data = new QMimeData;
  if (!cursor.hasSelection() || !ready_) return data;
  // toOrigin() maps document positions back into text_, so separators the layout added are dropped
  // and the File's own characters and "\n" are copied.
  const qsizetype from = layout_->toOrigin(cursor.selectionStart());
  const qsizetype to = layout_->toOrigin(cursor.selectionEnd());
  // The max keeps the length from going negative.
  data->setText(text_.mid(from, std::max<qsizetype>(0, to - from)));
  return data;
}

// --- checklists ---

class ChecklistText::TickColumn : public QWidget {
 public:
  // A child of the checklist, placed just left of the viewport by ChecklistText::resizeEvent().
  explicit TickColumn(ChecklistText* owner) : QWidget(owner), owner_(owner) { setCursor(Qt::PointingHandCursor); }

 protected:
  void paintEvent(QPaintEvent* event) override { owner_->paintTicks(event); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Its top matches the viewport's, so the y serves as a viewport y; x is 0 because
    // lineAtPoint() uses only the row.
    if (event->button() == Qt::LeftButton) owner_->tapped(QPoint(0, event->position().toPoint().y()));
  }

 private:
  ChecklistText* owner_;
};

ChecklistText::ChecklistText(QString text, LinkTextServices services, QWidget* parent)
    : LinkAwareText(std::move(text), Options{false, true}, std::move(services), parent) {
  ticks_ = new TickColumn(this);
  setExtraLeftMargin(kTickColumnWidth);
  // A scroll reports dy, and the column scrolls by the same amount; otherwise only the changed
  // strip is repainted.
  connect(this, &QPlainTextEdit::updateRequest, ticks_, [this](const QRect& rect, int dy) {
    if (dy != 0)
      ticks_->scroll(0, dy);
    else
      ticks_->update(0, rect.y(), ticks_->width(), rect.height());
  });
}

ChecklistText::~ChecklistText() = default;

// 0 until ready, since the layout is empty until then.
int ChecklistText::lineCount() const { return int(layout().lines.size()); }

bool ChecklistText::isLineDone(int lineIndex) const {
  // A queued value wins, so a change made before the document is shown reads back at once.
  if (auto pending = pendingDone_.constFind(lineIndex); pending != pendingDone_.cend()) return *pending;
  const auto& lines = layout().lines;
  return lineIndex >= 0 && lineIndex < lines.size() && lines[lineIndex].done;
}

void ChecklistText::setLineDone(int lineIndex, bool done) {
  if (!isReady()) {
    pendingDone_.insert(lineIndex, done);
    return;
  }
  applyDone(lineIndex, done);
}

void ChecklistText::documentShown() {
  // The queue is emptied before it is applied, so later calls go through applyDone() directly.
  const QHash<int, bool> pending = std::exchange(pendingDone_, {});
  for (auto it = pending.cbegin(); it != pending.cend(); ++it) applyDone(it.key(), it.value());
  ticks_->update();
}

void ChecklistText::applyDone(int lineIndex, bool done) {
  auto& lines = layoutForChange().lines;
  // Out-of-range indexes and unchanged lines are ignored.
  if (lineIndex < 0 || lineIndex >= lines.size() || lines[lineIndex].done == done) return;
  link_text::ShownLine& line = lines[lineIndex];
  line.done = done;
  if (line.shownLength > 0) {
    const auto [start, end] = layout().documentRange(line);
    QTextCursor cursor(document());
    cursor.setPosition(int(start));
    cursor.setPosition(int(end), QTextCursor::KeepAnchor);
    QTextCharFormat struck;
    // Merging a false strike-out clears it, leaving the link format on the same characters.
    struck.setFontStrikeOut(done);
    cursor.mergeCharFormat(struck);
  }
  ticks_->update();
}

int ChecklistText::lineAtPoint(QPoint viewportPoint) const {
  if (!isReady()) return -1;
  // x = 0 so any point on a row, including a tap in the tick column, finds its line.
  const QTextCursor cursor = cursorForPosition(QPoint(0, viewportPoint.y()));
  const QRect gap = cursorRect(cursor);
  if (viewportPoint.y() < gap.top() || viewportPoint.y() >= gap.bottom() + 1) return -1;
  const int index = layout().lineAt(cursor.position());
  // Blank lines are gaps: no tick, no tap.
  if (index < 0 || layout().lines[index].blank) return -1;
  return index;
}

Qt::CursorShape ChecklistText::restingCursorAt(QPoint viewportPoint) const {
  return lineAtPoint(viewportPoint) >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor;
}

void ChecklistText::tapped(QPoint viewportPoint) {
  const int index = lineAtPoint(viewportPoint);
  if (index >= 0) emit lineTapped(index);
}

void ChecklistText::resizeEvent(QResizeEvent* event) {
  LinkAwareText::resizeEvent(event);
  const QRect area = viewport()->geometry();
  ticks_->setGeometry(area.left() - kTickColumnWidth, area.top(), kTickColumnWidth, area.height());
}

void ChecklistText::paintTicks(QPaintEvent* event) {
  if (!isReady()) return;
  QPainter painter(ticks_);
  const link_text::LinkTextLayout& shown = layout();
  const QPointF offset = contentOffset();
  // From the first visible block until one starts below the dirty rect.
  for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
    const QRectF geometry = blockBoundingGeometry(block).translated(offset);
    if (geometry.top() > event->rect().bottom()) break;
    if (!block.isVisible() || geometry.bottom() < event->rect().top()) continue;
    QTextLayout* lines = block.layout();
    for (int i = 0; i < lines->lineCount(); ++i) {
      const QTextLine line = lines->lineAt(i);
      // Only visual lines that begin a ShownLine get a tick; wrapped continuations and the
      // layout's own breaks inside a long line give -1.
      const int index = shown.lineStartingAt(block.position() + line.textStart());
      if (index < 0 || shown.lines[index].blank) continue;
      QStyleOptionButton option;
      option.initFrom(this);
      const int top = int(geometry.top() + line.y() + (line.height() - kTickSize) / 2);
      option.rect = QRect((kTickColumnWidth - kTickSize) / 2 + 2, top, kTickSize, kTickSize);
      option.state = QStyle::State_Enabled | (shown.lines[index].done ? QStyle::State_On : QStyle::State_Off);
      style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, this);
    }
  }
}

}  // namespace marrowvane
