/*
 * Provides small editor widgets. A tool button can swap its icon for a spinner while busy. A
 * picture view scales a decoded image to its width under a height cap and caches the scaled
 * pixmap. An editable combo box for folder names puts a picked choice's value, not its label, into
 * the text.
 */
#include "app/file/editor_widgets.h"

#include <QCompleter>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

#include "app/core/progress_spinner.h"

namespace marrowvane {

BusyToolButton::BusyToolButton(const QString& text, const QIcon& icon, QWidget* parent)
    : QToolButton(parent), icon_(icon) {
  setText(text);
  setIcon(icon);
  setIconSize(QSize(20, 20));
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setProperty("textButton", true);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(text);
  // The spinner stands where the icon is drawn.
  auto* row = new QHBoxLayout(this);
  // The 14 px left margin places the spinner over the spot where the icon is drawn.
  row->setContentsMargins(14, 0, 0, 0);
  spinner_ = new ProgressSpinner(this, 18);
  spinner_->hide();
  row->addWidget(spinner_, 0, Qt::AlignVCenter);
  row->addStretch(1);
}

void BusyToolButton::setBusy(bool busy) {
  // Repeating the current state does nothing, so icon_ is never overwritten by the blank.
  if (busy == busy_) return;
  busy_ = busy;
  if (busy) {
    // A transparent pixmap of the icon's size keeps the text where it was while the spinner covers
    // the gap.
    QPixmap blank(iconSize());
    blank.fill(Qt::transparent);
    setIcon(QIcon(blank));
  } else {
    setIcon(icon_);
  }
  spinner_->setVisible(busy);
}

EditorImageView::EditorImageView(int maximumHeight, QWidget* parent) : QWidget(parent), maximumHeight_(maximumHeight) {
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Height-for-width lets layouts ask the view for a height that depends on its width.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  spinner_ = new ProgressSpinner(this, 32);
  spinner_->hide();
}

void EditorImageView::setLoading() {
  loading_ = true;
  spinner_->show();
  updateGeometry();
  update();
}

void EditorImageView::setImage(QImage image) {
  loading_ = false;
  spinner_->hide();
  image_ = std::move(image);
  // Clearing the cached pixmap makes the next paint rescale.
  scaled_ = QPixmap();
  updateGeometry();
  update();
}

void EditorImageView::clear() { setImage(QImage()); }

// A view that is loading reserves 120 px. Example: a 1000×500 image at width 400 with a 300 cap
// fits as 400×200, giving 200. A 200×100 image fits as 400×200, but the minimum with the decoded
// height gives 100.
int EditorImageView::heightForWidth(int width) const {
  if (loading_) return 120;
  if (image_.isNull() || image_.width() <= 0) return 0;
  // Fitted inside the width and the height limit, never drawn larger than decoded.
  const QSize fitted = image_.size().scaled(QSize(width, maximumHeight_), Qt::KeepAspectRatio);
  return std::min(fitted.height(), image_.height());
}

QSize EditorImageView::sizeHint() const { return {400, heightForWidth(400)}; }

QRect EditorImageView::pictureRect() const {
  if (image_.isNull()) return {};
  QSize fitted = image_.size().scaled(size(), Qt::KeepAspectRatio);
  // The image is fitted to the widget's own size, but never enlarged past its decoded size; the
  // result is centred.
  if (fitted.width() > image_.width()) fitted = image_.size();
  return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void EditorImageView::resizeEvent(QResizeEvent* event) {
  // A new size drops the cached pixmap and re-centres the spinner.
  scaled_ = QPixmap();
  spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
  QWidget::resizeEvent(event);
}

void EditorImageView::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  const QRect target = pictureRect();
  if (target.isEmpty()) return;
  const qreal ratio = devicePixelRatioF();
  // The image is scaled to device pixels for sharp drawing, and the cache is rebuilt only when
  // that pixel size changes.
  const QSize pixels = target.size() * ratio;
  if (scaled_.isNull() || scaled_.size() != pixels) {
    scaled_ = QPixmap::fromImage(image_.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    scaled_.setDevicePixelRatio(ratio);
  }
  QPainter painter(this);
  painter.drawPixmap(target.topLeft(), scaled_);
}

FolderField::FolderField(const QList<FolderChoice>& choices, const QString& text, QWidget* parent)
    : QComboBox(parent), choices_(choices) {
  setEditable(true);
  // NoInsert keeps typed text from becoming items. An index of -1 leaves no item selected, so the
  // given text shows instead.
  setInsertPolicy(QComboBox::NoInsert);
  setMaxVisibleItems(12);
  for (const FolderChoice& choice : choices_) addItem(choice.label, choice.value);
  setCurrentIndex(-1);
  setEditText(text);
  lineEdit()->setPlaceholderText(QStringLiteral("Blank means Unfiled"));
  lineEdit()->setClearButtonEnabled(false);
  QCompleter* filter = completer();
  filter->setCompletionMode(QCompleter::PopupCompletion);
  filter->setFilterMode(Qt::MatchContains);
  filter->setCaseSensitivity(Qt::CaseInsensitive);
  connect(this, &QComboBox::activated, this, &FolderField::choose);
}

void FolderField::choose(int index) {
  // Indexes outside the choices, including -1, are ignored.
  if (index < 0 || index >= choices_.size()) return;
  const FolderChoice choice = choices_[index];
  setEditText(choice.value);
  // A pick from the typing filter sets the label after this signal: the value wins.
  if (choice.label != choice.value)
    QTimer::singleShot(0, this, [this, choice] {
      if (currentText() == choice.label) setEditText(choice.value);
    });
}

}  // namespace marrowvane
