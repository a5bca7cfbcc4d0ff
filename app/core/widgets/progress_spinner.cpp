/*
 * Draws an indeterminate spinner as an arc whose start turns and whose length swells and shrinks,
 * driven by a frame counter that a timer ticks about every 16 ms while the widget is shown.
 * addLoadingPage wraps one spinner in a centred page of a stack.
 */
#include "app/core/widgets/progress_spinner.h"

#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

#include "app/core/widgets/app_theme.h"

namespace marrowvane {

namespace {
constexpr int kFrameMs = 16;
constexpr int kTurnFrames = 90;   // one turn of the arc's start in about 1.4 s
constexpr int kBreathFrames = 80; // the arc grows and shrinks on its own period
}  // namespace

ProgressSpinner::ProgressSpinner(QWidget* parent, int diameter) : QWidget(parent), diameter_(diameter) {
  setFixedSize(diameter, diameter);
  setAttribute(Qt::WA_TranslucentBackground);
  timer_.setInterval(kFrameMs);
  connect(&timer_, &QTimer::timeout, this, [this] {
    ++step_;
    update();
  });
}

void ProgressSpinner::showEvent(QShowEvent*) { timer_.start(); }
void ProgressSpinner::hideEvent(QHideEvent*) { timer_.stop(); }

void ProgressSpinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The pen is a ninth of the diameter and the arc is inset by it, so the round caps stay inside
  // the widget.
  const qreal stroke = diameter_ / 9.0;
  QPen pen(appColors().primary, stroke, Qt::SolidLine, Qt::RoundCap);
  painter.setPen(pen);
  const QRectF box = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
  const double turn = double(step_ % kTurnFrames) / kTurnFrames;
  // Breath runs from 0 to 1 and back over 80 frames along a cosine, so the span goes from 30 to
  // 270 degrees; with the 90-frame turn the whole motion repeats only every 720 frames.
  const double breath = 0.5 - 0.5 * std::cos(2 * M_PI * double(step_ % kBreathFrames) / kBreathFrames);
  const int span = int((30 + 240 * breath) * 16);  // 1/16 of a degree
  // Negative angles run clockwise in Qt; at step 45 the turn is 0.5 and the start lies at -180
  // degrees.
  const int start = int(-turn * 360 * 16);
  painter.drawArc(box, start, -span);
}

ProgressSpinner* addLoadingPage(QStackedWidget* pages) {
  auto* loading = new QWidget(pages);
  auto* column = new QVBoxLayout(loading);
  auto* spinner = new ProgressSpinner(loading);
  spinner->setObjectName(QStringLiteral("loadingSpinner"));
  column->addWidget(spinner, 0, Qt::AlignCenter);
  pages->addWidget(loading);
  return spinner;
}

}  // namespace marrowvane
