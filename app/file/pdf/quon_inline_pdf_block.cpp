/*
 * Shows a PDF inside the File viewer as one of three cards (collapsed title, failure card or
 * expanded page list), chosen by redraw() from the _expanded, _error and _loading flags. Opening
 * the section starts one PdfPageRaster per file. Its pageRendered creates an InlinePdfPage for
 * each page, its pageEncoded fills _pages with PNG bytes, and finished or failed ends the loading
 * state. Each InlinePdfPage reports its paints back to the block, which lets only the
 * kDecodedPages most recently painted pages keep their pixels; the rest paint white and decode
 * their PNG on a pool thread. setPdf() with a new path resets everything and starts over.
 */
#include "app/file/pdf/quon_inline_pdf_block.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "app/core/widgets/app_theme.h"
#include "app/core/widgets/progress_spinner.h"
#include "app/core/store/start_action.h"
#include "app/core/widgets/wrapping_label.h"
#include "app/file/pdf/pdf_page_raster.h"

namespace marrowvane {

namespace {

// A card that runs |tapped| on a click.
class TapCard : public QFrame {
 public:
  // The stylesheet selects by object name (#name), so background, border and radius apply to the
  // card alone and not to the labels inside it.
  TapCard(const char* name, std::function<void()> tapped, QWidget* parent) : QFrame(parent), tapped_(std::move(tapped)) {
    setObjectName(QLatin1String(name));
    const ColorScheme& colors = appColors();
    setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
                      .arg(QLatin1String(name), colors.surfaceContainer.name(), colors.outlineVariant.name()));
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    QFrame::mouseReleaseEvent(event);
    // Acts only on a left-button release still inside the card, so pressing and dragging off the
    // card runs nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) tapped_();
  }

 private:
  std::function<void()> tapped_;
};

WrappingLabel* titleLabel(QWidget* parent, int lines) {
  auto* label = new WrappingLabel(parent);
  label->setMaximumLineCount(lines);
  label->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600; color: %1;").arg(appColors().onSurface.name()));
  return label;
}

QLabel* iconLabel(const char* icon, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(QIcon::fromTheme(QLatin1String(icon)).pixmap(24, 24));
  return label;
}

}  // namespace

QuonInlinePdfBlock::QuonInlinePdfBlock(QString pdfPath, QString title, PdfSignedHandler onSigned, bool startExpanded,
                                       Services services, QWidget* parent)
    : QFrame(parent),
      pdfPath_(std::move(pdfPath)),
      title_(std::move(title)),
      onSigned_(std::move(onSigned)),
      startExpanded_(startExpanded),
      services_(std::move(services)) {
  setObjectName(QStringLiteral("inlinePdf"));
  const ColorScheme& colors = appColors();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Collapsed: the title alone.
  collapsed_ = new TapCard("inlinePdfCollapsed", [this] { _openSection(); }, this);
  auto* collapsedRow = new QHBoxLayout(collapsed_);
  collapsedRow->setContentsMargins(14, 12, 14, 12);
  collapsedRow->setSpacing(12);
  collapsedRow->addWidget(iconLabel("application-pdf", collapsed_), 0, Qt::AlignVCenter);
  collapsedTitle_ = titleLabel(collapsed_, 2);
  collapsedRow->addWidget(collapsedTitle_, 1);
  collapsedRow->addWidget(iconLabel("go-down", collapsed_), 0, Qt::AlignVCenter);
  column->addWidget(collapsed_);

  // A drawing that failed: the full page is still there.
  errorCard_ = new TapCard("inlinePdfError", [this] {
    // The error card opens the full page, which loads the file by itself; a failure there is
    // reported under the name "open a PDF".
    ActionFailure failure;
    failure.name = "open a PDF";
    startAction(_openFullScreen(), std::move(failure));
  }, this);
  auto* errorRow = new QHBoxLayout(errorCard_);
  errorRow->setContentsMargins(14, 12, 14, 12);
  errorRow->setSpacing(12);
  errorRow->addWidget(iconLabel("dialog-error", errorCard_), 0, Qt::AlignVCenter);
  auto* errorTexts = new QVBoxLayout;
  errorTitle_ = titleLabel(errorCard_, 2);
  auto* errorLine = new QLabel(QStringLiteral("This PDF could not be displayed inline."), errorCard_);
  errorLine->setObjectName(QStringLiteral("inlinePdfErrorText"));
  errorLine->setTextFormat(Qt::PlainText);
  errorLine->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;").arg(colors.onSurfaceVariant.name()));
  errorTexts->addWidget(errorTitle_);
  errorTexts->addWidget(errorLine);
  errorRow->addLayout(errorTexts, 1);
  errorRow->addWidget(iconLabel("view-fullscreen", errorCard_), 0, Qt::AlignVCenter);
  column->addWidget(errorCard_);

  // Expanded: the title and "Maximize PDF", the pages, "Close".
  expanded_ = new QWidget(this);
  auto* expandedColumn = new QVBoxLayout(expanded_);
  expandedColumn->setContentsMargins(0, 0, 0, 0);
  expandedColumn->setSpacing(10);
  auto* header = new QHBoxLayout;
  expandedTitle_ = titleLabel(expanded_, 2);
  header->addWidget(expandedTitle_, 1);
  maximize_ = new QToolButton(expanded_);
  maximize_->setObjectName(QStringLiteral("maximizePdf"));
  maximize_->setIcon(QIcon::fromTheme(QStringLiteral("view-fullscreen")));
  maximize_->setIconSize(QSize(22, 22));
  maximize_->setToolTip(QStringLiteral("Maximize PDF"));
  maximize_->setAccessibleName(QStringLiteral("Maximize PDF"));
  header->addWidget(maximize_, 0, Qt::AlignVCenter);
  expandedColumn->addLayout(header);
  // addPage() appends each page here in arrival order, which is page order because the raster
  // announces pageRendered in order.
  pagesColumn_ = new QVBoxLayout;
  pagesColumn_->setSpacing(10);
  expandedColumn->addLayout(pagesColumn_);
  // Sits below the pages and is shown only while _loading, so it trails the pages as they arrive.
  spinner_ = new ProgressSpinner(expanded_, 28);
  expandedColumn->addWidget(spinner_, 0, Qt::AlignHCenter);
  close_ = new QPushButton(QStringLiteral("Close"), expanded_);
  close_->setObjectName(QStringLiteral("closePdf"));
  close_->setCursor(Qt::PointingHandCursor);
  expandedColumn->addWidget(close_, 0, Qt::AlignLeft);
  column->addWidget(expanded_);
  // Maximize does the same as tapping the error card.
  connect(maximize_, &QToolButton::clicked, this, [this] {
    ActionFailure failure;
    failure.name = "open a PDF";
    startAction(_openFullScreen(), std::move(failure));
  });
  connect(close_, &QPushButton::clicked, this, [this] { _closeSection(); });

  // _expanded is set before the first redraw() so the right card shows in the first frame.
  _expanded = startExpanded_;
  redraw();
  // A section that starts open starts drawing at once: the worker opens the file
  // while the window lays out and draws its first frame.
  if (_expanded) _loadAllPages();
}

// Worked example: 400 logical pixels wide at a device pixel ratio of 1.5 gives 600; a result of 0
// makes the raster build no previews.
int QuonInlinePdfBlock::shownPixelWidth() const {
  // Until it is laid out the block has no width of its own yet.
  if (!testAttribute(Qt::WA_WState_Visible)) return 0;
  return int(width() * devicePixelRatioF());
}

void QuonInlinePdfBlock::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  // Only pages drawn after this take the new width; once the raster has finished and been deleted,
  // raster_ is null and nothing happens.
  if (raster_) raster_->setPreviewWidth(shownPixelWidth(), kDecodedPages);
}

QuonInlinePdfBlock::~QuonInlinePdfBlock() {
  // cancel() stops the worker after the page being drawn; the raster is a child of the block, so
  // it is deleted with it.
  if (raster_) raster_->cancel();
}

int QuonInlinePdfBlock::shownPageCount() const { return int(pageViews_.size()); }

void QuonInlinePdfBlock::setPdf(QString pdfPath, QString title, PdfSignedHandler onSigned) {
  title_ = std::move(title);
  onSigned_ = std::move(onSigned);
  // The same path keeps the pages and any drawing in progress; only the titles are refreshed, and
  // the new handler is used at the next full-screen open.
  if (pdfPath == pdfPath_) {
    redraw();
    return;
  }
  pdfPath_ = std::move(pdfPath);
  reset();
  // The open or closed state goes back to startExpanded_, so a section the user closed opens again
  // if it started open.
  _expanded = startExpanded_;
  redraw();
  if (_expanded) _loadAllPages();
}

void QuonInlinePdfBlock::reset() {
  if (raster_) {
    // cancel() comes before deleteLater() so no further page of the old file is drawn or announced
    // while deletion waits for the event loop.
    raster_->cancel();
    raster_->deleteLater();
  }
  raster_.clear();
  for (InlinePdfPage* page : std::as_const(pageViews_)) {
    // Removed from the layout at once, so the column is empty before the deferred deletion runs.
    pagesColumn_->removeWidget(page);
    page->deleteLater();
  }
  pageViews_.clear();
  // recentlyPainted_ points at the pages being deleted, so it is cleared along with pageViews_;
  // pagesRendered_ is not reset and keeps counting across files.
  recentlyPainted_.clear();
  _pages.clear();
  _error.reset();
  _loading = false;
  _loaded = false;
}

void QuonInlinePdfBlock::redraw() {
  collapsedTitle_->setText(title_);
  errorTitle_->setText(title_);
  expandedTitle_->setText(title_);
  // Exactly one card shows: with an error only the error card, otherwise the collapsed or the
  // expanded one.
  collapsed_->setVisible(!_error && !_expanded);
  errorCard_->setVisible(_error.has_value());
  expanded_->setVisible(!_error && _expanded);
  spinner_->setVisible(_loading);
  emit stateChanged();
}

void QuonInlinePdfBlock::_loadAllPages() {
  // Reopening after a finished drawing reuses _pages and the page views, and opening while drawing
  // starts no second raster.
  if (_loaded || _loading) return;
  _loading = true;
  // The spinner is shown before the worker starts.
  redraw();
  startDrawing();
}

void QuonInlinePdfBlock::startDrawing() {
  // The file is read, opened and drawn on the raster's worker; a raster belongs to
  // one file and goes with it (reset()), so nothing drawn for another file arrives.
  auto* raster = new PdfPageRaster(this);
  // raster_ is a QPointer, so it becomes null by itself once finished or failed deletes the
  // raster.
  raster_ = raster;
  // In the constructor the block is not yet visible, so this is 0 and the first pages get no
  // preview unless a resize sets a width in time.
  raster->setPreviewWidth(shownPixelWidth(), kDecodedPages);
  connect(raster, &PdfPageRaster::pageRendered, this, [this](int index, QImage picture, QSizeF points, QImage preview) {
    addPage(index, std::move(picture), points, std::move(preview));
  });
  connect(raster, &PdfPageRaster::pageEncoded, this, [this](int index, QByteArray png) {
    while (_pages.size() <= index) _pages.append(QByteArray());
    _pages[index] = std::move(png);
    // Views without pixels painted white and their decode() returned for lack of a PNG; update()
    // repaints them so decoding starts now.
    for (InlinePdfPage* page : std::as_const(pageViews_))
      if (page->index() == index && !page->hasPixels()) page->update();
  });
  // The captured raster is the one deleted, and deleteLater() lets the signal return first.
  connect(raster, &PdfPageRaster::finished, this, [this, raster] {
    _loaded = true;
    _loading = false;
    raster->deleteLater();
    redraw();
  });
  // The error card replaces the expanded view; pages shown so far stay in pageViews_ but are
  // hidden.
  connect(raster, &PdfPageRaster::failed, this, [this, raster](const QString& error) {
    _loading = false;
    _error = error;
    raster->deleteLater();
    redraw();
  });
  raster->startFile(pdfPath_, kDotsPerInch);
}

void QuonInlinePdfBlock::addPage(int index, QImage picture, QSizeF points, QImage preview) {
  ++pagesRendered_;
  // The first pages keep the picture just drawn; the others show from their PNG when
  // they come into view.
  const bool keep = recentlyPainted_.size() < kDecodedPages;
  auto* page = new InlinePdfPage(this, index, points, keep ? std::move(picture) : QImage(),
                                 keep ? std::move(preview) : QImage(), expanded_);
  if (keep) recentlyPainted_.append(page);
  pageViews_.append(page);
  pagesColumn_->addWidget(page);
}

void QuonInlinePdfBlock::painted(InlinePdfPage* page) {
  // Moves the page to the end, so the list runs from least to most recently painted.
  recentlyPainted_.removeOne(page);
  recentlyPainted_.append(page);
  while (recentlyPainted_.size() > kDecodedPages) recentlyPainted_.takeFirst()->dropPixels();
}

void QuonInlinePdfBlock::_openSection() {
  if (_expanded) return;
  _expanded = true;
  redraw();
  _loadAllPages();
}

void QuonInlinePdfBlock::_closeSection() {
  if (!_expanded) return;
  _expanded = false;
  // Closing only hides the pages: drawing goes on, and the pages show at once when the section
  // opens again.
  redraw();
}

QCoro::Task<> QuonInlinePdfBlock::_openFullScreen() {
  if (!services_.openFullScreen) co_return;
  // The block may be destroyed while the full page is open; nothing after the await touches it.
  co_await services_.openFullScreen(pdfPath_, title_, onSigned_);
}

// --- one page ---

InlinePdfPage::InlinePdfPage(QuonInlinePdfBlock* block, int index, QSizeF points, QImage picture, QImage preview,
                             QWidget* parent)
    : QWidget(parent), block_(block), index_(index), points_(points), picture_(std::move(picture)), preview_(std::move(preview)) {
  setObjectName(QStringLiteral("inlinePdfPage"));
  // Width-for-height lets the layout give each page the height that matches the column width.
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

int InlinePdfPage::heightForWidth(int width) const {
  // A page without a positive width in points is shown square.
  if (points_.width() <= 0) return width;
  // Worked example: A4 is 595 by 842 points, so at 400 pixels wide the page is 566 high.
  return int(width * points_.height() / points_.width());
}

// The hint used before any width is given: 400 wide, height from the proportions.
QSize InlinePdfPage::sizeHint() const { return {400, heightForWidth(400)}; }

void InlinePdfPage::dropPixels() {
  // With the picture null, the next paint fills white and decodes the PNG again.
  picture_ = QImage();
  preview_ = QImage();
  scaled_ = QPixmap();
}

void InlinePdfPage::decode() {
  // One decode at a time, and none before the page's PNG has arrived; pageEncoded's update()
  // retries then.
  if (decoding_ || index_ >= block_->_pages.size() || block_->_pages[index_].isEmpty()) return;
  decoding_ = true;
  // The bytes are taken by value, so the worker holds its own reference even if reset() clears
  // _pages.
  const QByteArray png = block_->_pages[index_];
  auto* watcher = new QFutureWatcher<QImage>(this);
  // The page is the context of the connection, so the result is dropped if the page is deleted
  // first.
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
    decoding_ = false;
    picture_ = watcher->result();
    // The old scaled pixmap is cleared so the next paint scales the decoded picture.
    scaled_ = QPixmap();
    watcher->deleteLater();
    update();
  });
  watcher->setFuture(QtConcurrent::run([png] { return QImage::fromData(png, "PNG"); }));
}

void InlinePdfPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Shrunk by one pixel so the one-pixel border's right and bottom edges fall inside the widget.
  const QRect frame = rect().adjusted(0, 0, -1, -1);
  if (picture_.isNull()) {
    painter.fillRect(rect(), Qt::white);
    // Starts decoding if the PNG is there; the white page stays until the result calls update().
    decode();
  } else {
    const qreal ratio = devicePixelRatioF();
    // Device pixels: a 400 by 566 widget at ratio 2 needs an 800 by 1132 pixmap.
    const QSize pixels = size() * ratio;
    // Scales only when the size changed, not on every paint.
    if (scaled_.isNull() || scaled_.size() != pixels) {
      // The worker's picture at this width, when it has one, needs no scaling here.
      const bool fits = !preview_.isNull() && preview_.width() == pixels.width() &&
                        std::abs(preview_.height() - pixels.height()) <= 1;
      scaled_ = QPixmap::fromImage(fits ? preview_ : picture_.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
      scaled_.setDevicePixelRatio(ratio);
      // The preview is used once; later sizes are scaled from picture_.
      preview_ = QImage();
    }
    painter.drawPixmap(0, 0, scaled_);
    // Records the paint for the block's most recently painted list, which may drop another page's
    // pixels.
    block_->painted(this);
    if (!drawnOnce_) {
      drawnOnce_ = true;
      // Emitted once per page view, on its first paint with pixels.
      emit block_->pageDrawn(index_);
    }
  }
  painter.setPen(appColors().outlineVariant);
  painter.drawRect(frame);
}

}  // namespace marrowvane
