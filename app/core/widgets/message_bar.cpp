/*
 * Shows queued messages one at a time in a bar pinned to the bottom of a screen widget, fading
 * each in and out through an opacity effect. showMessage enqueues; showNext takes the head, places
 * it and fades it in; the fade-in's end moves Entering to Showing and starts the display timer,
 * whose timeout calls leave, whose fade-out ends in showNext again. place sizes the bar to the
 * wrapped text and lifts it above any kept-clear widget showing at the bottom. An event filter on
 * the screen and on those widgets' ancestors re-places the bar while a message is up.
 */
#include "app/core/widgets/message_bar.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPropertyAnimation>

#include "app/core/widgets/app_theme.h"
#include "app/core/widgets/wrapping_label.h"

namespace marrowvane {

namespace {
// Shared by every MessageBar, so setTiming changes the fades and display time of all bars at once;
// an animation or display timer already running keeps the duration it started with.
MessageBar::Timing currentTiming;
constexpr int kMaximumLines = 4;
}

void MessageBar::setTiming(Timing timing) { currentTiming = timing; }
MessageBar::Timing MessageBar::timing() { return currentTiming; }

MessageBar::MessageBar(QWidget* screen) : QWidget(screen), screen_(screen) {
  setObjectName(QStringLiteral("messageBar"));
  setAttribute(Qt::WA_StyledBackground);
  const ColorScheme& colors = appColors();
  setStyleSheet(QStringLiteral("#messageBar { background: %1; } QLabel, #messageText { color: %2; font-size: 14px; }")
                    .arg(colors.inverseSurface.name(), colors.inverseOnSurface.name()));
  // Plain text: messages carry names the user typed.
  label_ = new WrappingLabel(this);
  label_->setObjectName(QStringLiteral("messageText"));
  label_->setMaximumLineCount(kMaximumLines);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 14, 16, 14);
  layout->addWidget(label_);
  label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

  opacity_ = new QGraphicsOpacityEffect(this);
  opacity_->setOpacity(0);
  setGraphicsEffect(opacity_);

  displayTimer_.setSingleShot(true);
  connect(&displayTimer_, &QTimer::timeout, this, &MessageBar::leave);
  screen_->installEventFilter(this);
  hide();
}

QString MessageBar::currentText() const { return phase_ == Phase::Idle ? QString() : text_; }

void MessageBar::showMessage(const QString& text) {
  queue_.enqueue(text);
  // A newcomer cuts short the message entering or showing; while one is already leaving, queuing
  // is enough, since its fade-out ends in showNext.
  if (phase_ == Phase::Idle)
    showNext();
  else if (phase_ != Phase::Leaving)
    leave();
}

void MessageBar::showNext() {
  // An empty queue ends the cycle: back to Idle, which also stops the event filter from re-placing
  // the bar.
  if (queue_.isEmpty()) {
    phase_ = Phase::Idle;
    hide();
    return;
  }
  text_ = queue_.dequeue();
  phase_ = Phase::Entering;
  // Placed before show so the bar first appears at its final size and position.
  place();
  show();
  raise();
  animateOpacity(1, currentTiming.enterMs);
}

void MessageBar::leave() {
  // Stopped so a message cut short by showMessage does not get a second leave, and a restarted
  // fade-out, from the timer.
  displayTimer_.stop();
  phase_ = Phase::Leaving;
  animateOpacity(0, currentTiming.exitMs);
}

void MessageBar::animateOpacity(qreal to, int durationMs) {
  // The new fade starts from the current opacity, so a fade-in cut short turns into a fade-out
  // without a jump.
  if (animation_) animation_->stop();
  auto* animation = new QPropertyAnimation(opacity_, "opacity", this);
  animation->setDuration(durationMs);
  animation->setStartValue(opacity_->opacity());
  animation->setEndValue(to);
  connect(animation, &QPropertyAnimation::finished, this, [this, animation] {
    // Only the latest animation may advance the phase; a superseded one is ignored.
    if (animation != animation_) return;
    if (phase_ == Phase::Entering) {
      phase_ = Phase::Showing;
      displayTimer_.start(currentTiming.displayMs);
    } else if (phase_ == Phase::Leaving) {
      showNext();
    }
  });
  animation_ = animation;
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void MessageBar::keepClearOf(QWidget* widget) {
  if (!widget) return;
  // Held as QPointer: a widget deleted later reads as null, and shownPart gives an empty rect for
  // it.
  keptClear_.append(widget);
  // It moves when it or what holds it moves (a scrolled page): watch the whole way up.
  for (QWidget* up = widget; up && up != screen_; up = up->parentWidget()) up->installEventFilter(this);
}

namespace {

// The part of |widget| that is on show, in |screen|'s coordinates: cut by every widget
// that holds it (a scroll area's view); empty when it is hidden or out of view.
QRect shownPart(QWidget* widget, QWidget* screen) {
  if (!widget || !widget->isVisible()) return {};
  QRect shown(widget->mapTo(screen, QPoint(0, 0)), widget->size());
  // Each ancestor up to the screen clips the rect; a 40 px button half scrolled out of a viewport
  // keeps only its 20 visible px.
  for (QWidget* up = widget->parentWidget(); up && up != screen; up = up->parentWidget())
    shown &= QRect(up->mapTo(screen, QPoint(0, 0)), up->size());
  return shown & screen->rect();
}

}  // namespace

void MessageBar::place() {
  // A long message wraps over a few lines; what is longer still ends in an ellipsis.
  label_->ensurePolished();
  const QMargins margins = layout()->contentsMargins();
  const int width = screen_->width();
  label_->setText(text_);
  // Height for the full screen width less the side margins; a label 40 px tall with the 14 + 14
  // vertical margins gives a 68 px bar.
  const int height = label_->heightForWidth(width - margins.left() - margins.right()) + margins.top() + margins.bottom();
  int bottom = screen_->height();
  for (const QPointer<QWidget>& widget : keptClear_) {
    const QRect kept = shownPart(widget, screen_);
    // A kept widget counts only when it overlaps the band the bar would take above the current
    // bottom; the bar then rises to that widget's top, and later widgets are tested against the
    // new band.
    if (!kept.isEmpty() && kept.bottom() >= bottom - height && kept.top() < bottom) bottom = kept.top();
  }
  // Clamped at 0: a bar taller than the room left is pinned to the top edge instead of being
  // placed above the screen.
  setGeometry(0, std::max(0, bottom - height), width, height);
}

bool MessageBar::eventFilter(QObject* watched, QEvent* event) {
  // The bar's own events are skipped; the others re-place it only while a message is up.
  if (phase_ != Phase::Idle && watched != this) {
    const QEvent::Type type = event->type();
    if (type == QEvent::Resize || type == QEvent::Move || type == QEvent::Show || type == QEvent::Hide) place();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace marrowvane
