/*
 * Two viewer blocks. ViewerImageBlock starts decoding its picture on a pool thread in its
 * constructor and shows a spinner until setPicture gets the result. It then reports a height for
 * each width so layouts fit the picture inside the width and heightLimit_, paints a cached scaled
 * copy clipped to rounded corners, and turns a context-menu choice or a press held kLongPressMs
 * into copyRequested. PdfCardBlock is a styled frame with an icon and a title of at most two
 * lines, plus an open icon when openable; a left-button release inside it emits openRequested.
 */
#include "app/file/viewer/viewer_blocks.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "app/core/widgets/app_theme.h"
#include "app/core/widgets/progress_spinner.h"
#include "app/core/widgets/wrapping_label.h"
#include "app/file/editor/editor_images.h"

namespace marrowvane {

namespace {

// Pictures are decoded no larger than this (device pixels): enough for a full-width
// picture on a large screen.
constexpr int kDecodeBound = 2048;
constexpr int kImageCornerRadius = 12;

// The selector names the object, so the card's background and border apply to the frame itself and
// not to the labels inside it.
QString cardStyle(const char* name) {
  const ColorScheme& colors = appColors();
  return QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
      .arg(QLatin1String(name), colors.surfaceContainer.name(), colors.outlineVariant.name());
}

}  // namespace

ViewerImageBlock::ViewerImageBlock(QString path, int heightLimit, QWidget* parent)
    : QWidget(parent), path_(std::move(path)), heightLimit_(heightLimit) {
  setObjectName(QStringLiteral("imageBlock"));
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  spinner_ = new ProgressSpinner(this, 32);
  failure_ = new QLabel(QStringLiteral("The saved image could not be displayed."), this);
  failure_->setObjectName(QStringLiteral("imageFailure"));
  failure_->setTextFormat(Qt::PlainText);
  failure_->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(appColors().onSurfaceVariant.name()));
  failure_->hide();
  longPress_.setSingleShot(true);
  longPress_.setInterval(kLongPressMs);
  // Fires kLongPressMs after a press on the picture, unless a move past the drag distance or a
  // release stopped it first.
  connect(&longPress_, &QTimer::timeout, this, [this] {
    if (!picture_.isNull()) emit copyRequested();
  });

  const QString file = path_;
  // The lambda holds its own copy of the path, since it runs on a pool thread while the widget may
  // change or go.
  auto decode = [file] { return editor_images::decodeFileForDisplay(file, QSize(kDecodeBound, kDecodeBound)); };
  // The watcher goes with the view: a picture decoded for a view that went is dropped.
  auto* watcher = new QFutureWatcher<QImage>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
    setPicture(watcher->result());
    watcher->deleteLater();
  });
  watcher->setFuture(QtConcurrent::run(decode));
}

void ViewerImageBlock::setPicture(QImage picture) {
  // A null image is the decoder's failure, so the failure label replaces the picture; either way
  // loaded() is emitted once decoding has ended.
  loading_ = false;
  spinner_->hide();
  picture_ = std::move(picture);
  failed_ = picture_.isNull();
  failure_->setVisible(failed_);
  // Dropping the cached pixmap makes the next paint scale the new picture afresh.
  scaled_ = QPixmap();
  updateGeometry();
  update();
  emit loaded();
}

void ViewerImageBlock::setHeightLimit(int pixels) {
  // An unchanged limit keeps the cached pixmap and skips a relayout.
  if (pixels == heightLimit_) return;
  heightLimit_ = pixels;
  scaled_ = QPixmap();
  updateGeometry();
  update();
}

// While decoding, a fixed 120 pixels holds the place of the spinner. Example: a 1000×500 picture
// at width 400 and limit 300 scales to 400×200, so 200; with limit 150 it scales to 300×150, so
// 150.
int ViewerImageBlock::heightForWidth(int width) const {
  if (loading_) return 120;
  if (failed_) return failure_->sizeHint().height() + 8;
  if (picture_.isNull() || width <= 0) return 0;
  return picture_.size().scaled(QSize(width, heightLimit_), Qt::KeepAspectRatio).height();
}

QSize ViewerImageBlock::sizeHint() const { return {400, heightForWidth(400)}; }

QRect ViewerImageBlock::pictureRect() const {
  if (picture_.isNull()) return {};
  // Fits inside the widget's current size, capped by the limit, and centred across but kept at the
  // top; a 300-wide fit in a 400-wide widget starts at x 50.
  const QSize fitted = picture_.size().scaled(QSize(width(), std::min(height(), heightLimit_)), Qt::KeepAspectRatio);
  return QRect(QPoint((width() - fitted.width()) / 2, 0), fitted);
}

void ViewerImageBlock::resizeEvent(QResizeEvent* event) {
  scaled_ = QPixmap();
  spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
  failure_->setGeometry(0, 4, width(), failure_->sizeHint().height());
  QWidget::resizeEvent(event);
}

void ViewerImageBlock::paintEvent(QPaintEvent*) {
  const QRect target = pictureRect();
  if (target.isEmpty()) return;
  const qreal ratio = devicePixelRatioF();
  // The cache is made in device pixels: a 300×150 target at ratio 2 is scaled to 600×300, then
  // marked with the ratio so it draws at 300×150.
  const QSize pixels = target.size() * ratio;
  if (scaled_.isNull() || scaled_.size() != pixels) {
    // Smooth scaling is costly, so it runs only when the target's pixel size has changed since the
    // cached copy was made.
    scaled_ = QPixmap::fromImage(picture_.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    scaled_.setDevicePixelRatio(ratio);
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath corners;
  corners.addRoundedRect(QRectF(target), kImageCornerRadius, kImageCornerRadius);
  // Clipping to the rounded rectangle cuts the corners off the square pixmap.
  painter.setClipPath(corners);
  painter.drawPixmap(target.topLeft(), scaled_);
}

void ViewerImageBlock::contextMenuEvent(QContextMenuEvent* event) {
  // Before a picture exists, or after decoding failed, there is nothing to copy, so no menu opens.
  if (picture_.isNull()) return;
  QMenu menu(this);
  QAction* copy = menu.addAction(QStringLiteral("Copy"));
  if (menu.exec(event->globalPos()) == copy) emit copyRequested();
}

void ViewerImageBlock::mousePressEvent(QMouseEvent* event) {
  // Only a left press on the picture itself starts the long-press timer; presses on the margins
  // beside it are ignored.
  if (event->button() == Qt::LeftButton && pictureRect().contains(event->position().toPoint())) {
    pressedAt_ = event->position().toPoint();
    longPress_.start();
  }
  QWidget::mousePressEvent(event);
}

void ViewerImageBlock::mouseMoveEvent(QMouseEvent* event) {
  // Moving by at least the drag distance is taken as a scroll or drag, not a hold, so it cancels
  // the copy.
  if (longPress_.isActive() && (event->position().toPoint() - pressedAt_).manhattanLength() >= QApplication::startDragDistance())
    longPress_.stop();
  QWidget::mouseMoveEvent(event);
}

void ViewerImageBlock::mouseReleaseEvent(QMouseEvent* event) {
  // A release before kLongPressMs stops the timer, so a short tap copies nothing.
  longPress_.stop();
  QWidget::mouseReleaseEvent(event);
}

// --- PDF card ---

PdfCardBlock::PdfCardBlock(const QString& title, bool openable, QWidget* parent) : QFrame(parent), openable_(openable) {
  setObjectName(QStringLiteral("pdfCard"));
  setStyleSheet(cardStyle("pdfCard"));
  const ColorScheme& colors = appColors();
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 12, 14, 12);
  row->setSpacing(12);
  auto* icon = new QLabel(this);
  icon->setPixmap(QIcon::fromTheme(QStringLiteral("application-pdf")).pixmap(28, 28));
  row->addWidget(icon, 0, Qt::AlignVCenter);
  title_ = new WrappingLabel(this);
  title_->setObjectName(QStringLiteral("pdfTitle"));
  title_->setMaximumLineCount(2);
  title_->setText(title);
  title_->setStyleSheet(QStringLiteral("font-size: 15px; color: %1;").arg(colors.onSurface.name()));
  row->addWidget(title_, 1);
  if (openable_) {
    auto* open = new QLabel(this);
    open->setPixmap(QIcon::fromTheme(QStringLiteral("document-open")).pixmap(22, 22));
    row->addWidget(open, 0, Qt::AlignVCenter);
    setCursor(Qt::PointingHandCursor);
  }
}

QString PdfCardBlock::title() const { return title_->text(); }

void PdfCardBlock::mouseReleaseEvent(QMouseEvent* event) {
  QFrame::mouseReleaseEvent(event);
  // Checking that the release lies inside the card lets a press that is dragged off the card
  // cancel the open.
  if (openable_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit openRequested();
}

}  // namespace marrowvane
