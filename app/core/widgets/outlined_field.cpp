/*
 * Wraps one input in a hand-painted outlined box whose top edge has a gap for a small label. The
 * constructor puts the input in a horizontal row and strips its own frame and background; an event
 * filter on the input repaints on focus changes, and paintEvent picks the primary or the outline
 * colours from the input's focus at that moment.
 */
#include "app/core/widgets/outlined_field.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include "app/core/widgets/app_theme.h"

namespace marrowvane {

namespace {
constexpr int kLabelRise = 8;  // the label's half height above the box
constexpr int kRadius = 6;
}  // namespace

OutlinedField::OutlinedField(const QString& label, QWidget* input, QWidget* parent)
    : QWidget(parent), label_(label), input_(input) {
  setAccessibleName(label);
  row_ = new QHBoxLayout(this);
  // The top margin clears the label's rise so the input sits inside the outline, below the label.
  row_->setContentsMargins(12, kLabelRise + 4, 8, 4);
  row_->setSpacing(8);
  row_->addWidget(input, 1);
  input->installEventFilter(this);
  input->setAccessibleName(label);
  const ColorScheme& colors = appColors();
  if (auto* edit = qobject_cast<QLineEdit*>(input)) {
    edit->setFrame(false);
    // Frame and background removed so only the painted outline shows; any other kind of input
    // keeps its own look.
    edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; font-size: 15px; padding: 4px 0; }"));
  } else if (auto* combo = qobject_cast<QComboBox*>(input)) {
    combo->setFrame(false);
    combo->setStyleSheet(QStringLiteral("QComboBox { background: transparent; border: none; font-size: 15px; "
                                        "padding: 4px 0; color: %1; }")
                             .arg(colors.onSurface.name()));
  }
  setMinimumHeight(52);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void OutlinedField::setLeadingIcon(const QIcon& icon) {
  // Created once and put at the front of the row; later calls only swap the pixmap.
  if (!icon_) {
    icon_ = new QLabel(this);
    row_->insertWidget(0, icon_);
  }
  icon_->setPixmap(icon.pixmap(20, 20));
}

void OutlinedField::addTrailingWidget(QWidget* widget) { row_->addWidget(widget); }

QFont OutlinedField::labelFont() const {
  QFont small = font();
  small.setPixelSize(12);
  return small;
}

bool OutlinedField::eventFilter(QObject* watched, QEvent* event) {
  // The focus belongs to the input, not to this widget, so the input's focus events trigger the
  // repaint.
  if (watched == input_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
  return QWidget::eventFilter(watched, event);
}

void OutlinedField::paintEvent(QPaintEvent*) {
  const ColorScheme& colors = appColors();
  const bool focused = input_->hasFocus();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);

  const QFontMetrics metrics(labelFont());
  // 8 px wider than the text to pad the gap; x 12 matches the row's left margin, so the label
  // lines up with the input.
  const QRect labelRect(12, 0, metrics.horizontalAdvance(label_) + 8, metrics.height());
  // The top edge sits at half the label's height, so the outline runs through the label's middle.
  const QRectF box = QRectF(rect()).adjusted(1, labelRect.height() / 2.0, -1, -1);

  // The outline, with a gap in its top edge where the label sits.
  painter.save();
  QPainterPath clip;
  clip.addRect(rect());
  QPainterPath gap;
  // The gap reaches 2 px further left so the line stops just short of the label.
  gap.addRect(labelRect.adjusted(-2, 0, 0, 0));
  painter.setClipPath(clip.subtracted(gap));
  painter.setPen(QPen(focused ? colors.primary : colors.outline, focused ? 2 : 1));
  painter.drawRoundedRect(box, kRadius, kRadius);
  painter.restore();

  painter.setFont(labelFont());
  painter.setPen(focused ? colors.primary : colors.onSurfaceVariant);
  painter.drawText(labelRect, Qt::AlignCenter, label_);
}

}  // namespace marrowvane
