/*
 * Covers a window with a dimmed, focus-holding overlay and a centred box holding a spinner, a
 * message, and an optional progress bar, detail line and Cancel button. The constructor builds the
 * box, remembers the focused widget, fits itself to the window and takes the focus; an event
 * filter on the window keeps the overlay full size and on top. Each setter that can change the
 * box's height calls placeBox, which recentres and resizes the box. Keys and Tab moves are
 * swallowed so nothing beneath can be reached.
 */
#include "app/core/widgets/working_overlay.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/core/widgets/app_theme.h"
#include "app/core/widgets/progress_spinner.h"

namespace marrowvane {

WorkingOverlay::WorkingOverlay(QWidget* window, const QString& message) : QWidget(window), window_(window) {
  setObjectName(QStringLiteral("workingOverlay"));
  setFocusPolicy(Qt::StrongFocus);
  const ColorScheme& colors = appColors();

  box_ = new QWidget(this);
  QWidget* box = box_;
  box->setObjectName(QStringLiteral("workingBox"));
  box->setAttribute(Qt::WA_StyledBackground);
  box->setStyleSheet(QStringLiteral("#workingBox { background: %1; border-radius: 28px; } QLabel { color: %2; "
                                    "font-size: 15px; }")
                         .arg(colors.surfaceContainerHigh.name(), colors.onSurface.name()));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(24, 24, 24, 24);
  row->setSpacing(20);
  row->addWidget(new ProgressSpinner(box), 0, Qt::AlignVCenter);
  label_ = new QLabel(message, box);
  label_->setObjectName(QStringLiteral("workingText"));
  label_->setTextFormat(Qt::PlainText);
  label_->setWordWrap(true);
  auto* column = new QVBoxLayout;
  column->setSpacing(10);
  column->addWidget(label_);
  progress_ = new QProgressBar(box);
  progress_->setObjectName(QStringLiteral("workingProgress"));
  // A range of 0 to 1000 gives tenths of a percent; setProgress and progress scale by 1000.
  progress_->setRange(0, 1000);
  progress_->setTextVisible(true);
  progress_->setFormat(QStringLiteral("%p%"));
  progress_->hide();
  column->addWidget(progress_);
  detail_ = new QLabel(box);
  detail_->setObjectName(QStringLiteral("workingDetail"));
  detail_->setTextFormat(Qt::PlainText);
  detail_->hide();
  column->addWidget(detail_);
  cancelButton_ = new QPushButton(QStringLiteral("Cancel"), box);
  cancelButton_->setObjectName(QStringLiteral("workingCancel"));
  // The overlay keeps the focus (Escape cancels); the button is for the mouse.
  cancelButton_->setFocusPolicy(Qt::NoFocus);
  cancelButton_->hide();
  connect(cancelButton_, &QPushButton::clicked, this, &WorkingOverlay::pressCancel);
  column->addWidget(cancelButton_, 0, Qt::AlignRight);
  row->addLayout(column, 1);

  // Taken before setFocus below moves the focus here; a QPointer, so a widget deleted meanwhile is
  // not refocused.
  previousFocus_ = QApplication::focusWidget();
  window_->installEventFilter(this);
  setGeometry(window_->rect());
  show();
  raise();
  setFocus(Qt::OtherFocusReason);
}

WorkingOverlay::~WorkingOverlay() = default;

void WorkingOverlay::dismiss() {
  hide();
  // Only a widget that still exists and is visible gets the focus back.
  if (previousFocus_ && previousFocus_->isVisible()) previousFocus_->setFocus(Qt::OtherFocusReason);
}

void WorkingOverlay::setMessage(const QString& message) {
  label_->setText(message);
  placeBox();
}

void WorkingOverlay::setProgress(qint64 done, qint64 total) {
  if (total <= 0) {
    progress_->hide();
  } else {
    // The share is clamped to 0..1 before scaling: 3 of 8 gives 375, and a done past total shows
    // 1000.
    progress_->setValue(int(std::clamp<double>(double(done) / double(total), 0, 1) * 1000));
    // Only a newly shown bar changes the box's height, so only then is the box placed again.
    if (progress_->isHidden()) {
      progress_->show();
      placeBox();
    }
  }
}

void WorkingOverlay::setDetail(const QString& text) {
  const bool wasHidden = detail_->isHidden();
  detail_->setText(text);
  detail_->setVisible(!text.isEmpty());
  // Placement is redone only when the line's visibility flips; new text on a line already shown
  // keeps the box as it is.
  if (wasHidden != detail_->isHidden()) placeBox();
}

QString WorkingOverlay::detail() const { return detail_->isHidden() ? QString() : detail_->text(); }

void WorkingOverlay::setCancel(std::function<void()> cancel) {
  cancel_ = std::move(cancel);
  // Re-enabled because pressCancel disables it, so a new action gets a live button.
  cancelButton_->setEnabled(true);
  cancelButton_->setVisible(bool(cancel_));
  placeBox();
}

void WorkingOverlay::pressCancel() {
  if (!cancel_) return;
  cancelButton_->setEnabled(false);
  // Taken first: what it runs may hide, and so delete, this overlay.
  const std::function<void()> cancel = std::exchange(cancel_, {});
  cancel();
}

std::optional<double> WorkingOverlay::progress() const {
  if (progress_->isHidden()) return std::nullopt;
  return progress_->value() / 1000.0;
}

void WorkingOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0, 0, 0, 138));  // 54% of 255
}

void WorkingOverlay::resizeEvent(QResizeEvent*) { placeBox(); }

void WorkingOverlay::placeBox() {
  // Centred, 280 to 560 wide, as tall as the wrapped message needs.
  const int widest = std::max(280, std::min(560, width() - 80));
  // The box's preferred width, held between 280 and that limit: a hint of 200 becomes 280, one of
  // 700 becomes the limit.
  const int boxWidth = std::clamp(box_->sizeHint().width(), std::min(280, widest), widest);
  // Height follows the width when the layout wraps, so a long message makes the box taller, not
  // wider.
  const int boxHeight = box_->hasHeightForWidth() ? box_->heightForWidth(boxWidth) : box_->sizeHint().height();
  box_->setGeometry((width() - boxWidth) / 2, (height() - boxHeight) / 2, boxWidth, boxHeight);
}

bool WorkingOverlay::eventFilter(QObject* watched, QEvent* event) {
  // The window is the parent, so its rect is the overlay's full geometry.
  if (watched == window_ && event->type() == QEvent::Resize) setGeometry(window_->rect());
  // Widgets added to the window later must not come up over the overlay.
  if (watched == window_ && event->type() == QEvent::ChildAdded) raise();
  return QWidget::eventFilter(watched, event);
}

// Keys stop here: nothing under the overlay may be typed into or activated.
void WorkingOverlay::keyPressEvent(QKeyEvent* event) {
  event->accept();
  if (event->key() == Qt::Key_Escape && cancelButton_->isVisible()) pressCancel();
}
// Returning true without moving the focus keeps Tab and Shift+Tab from leaving the overlay.
bool WorkingOverlay::focusNextPrevChild(bool) { return true; }

}  // namespace marrowvane
