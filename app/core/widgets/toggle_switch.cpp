/*
 * Paints a pill-shaped switch from its checked state: track, thumb and focus ring, all in the
 * scheme's colours.
 */
#include "app/core/widgets/toggle_switch.h"

#include <QPainter>
#include <QPainterPath>

#include "app/core/widgets/app_theme.h"

namespace marrowvane {

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
  const ColorScheme& colors = appColors();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
  // A radius of half the height turns the track's ends into full semicircles.
  const qreal radius = track.height() / 2;
  const bool on = isChecked();
  painter.setPen(on ? Qt::NoPen : QPen(colors.outline, 2));
  painter.setBrush(on ? colors.primary : colors.surfaceContainerHigh);
  painter.drawRoundedRect(track, radius, radius);
  // The thumb: large and light when on, small and dark when off.
  const qreal thumb = on ? track.height() - 8 : track.height() - 16;
  // The thumb is centred on an end's semicircle; at the 52x32 size hint the track is 50x30 with
  // radius 15, so the thumb is 22 px on and 14 px off, 15 px from the end.
  const qreal centerX = on ? track.right() - radius : track.left() + radius;
  painter.setPen(Qt::NoPen);
  painter.setBrush(on ? colors.onPrimary : colors.outline);
  painter.drawEllipse(QPointF(centerX, track.center().y()), thumb / 2, thumb / 2);
  // The dotted ring goes just outside the track, in the 1 px margin the track leaves.
  if (hasFocus()) {
    painter.setPen(QPen(colors.primary, 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius + 1, radius + 1);
  }
}

}  // namespace marrowvane
