#pragma once

#include <QLabel>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QTimer>
#include <QWidget>

class QGraphicsOpacityEffect;
class QPropertyAnimation;

namespace marrowvane {
class WrappingLabel;
}

namespace marrowvane {

// The one-line message bar at the bottom of a screen. A new message makes the one on
// show leave with its exit animation and appears as soon as it has left; a message
// stays for the display time unless another cuts it short. A long one wraps.
class MessageBar : public QWidget {
  Q_OBJECT
 public:
  struct Timing {
    int enterMs = 250;
    int displayMs = 4000;
    int exitMs = 250;
  };

  // Lies over the bottom edge of |screen|, across its whole width.
  explicit MessageBar(QWidget* screen);

  void showMessage(const QString& text);
  // The bar never lies over |widget| (the button a message answers, a bar of actions):
  // while the widget shows at the bottom of the screen, the bar stands just above it.
  void keepClearOf(QWidget* widget);

  // The message on show (also while it enters or leaves); empty when none.
  QString currentText() const;
  bool isLeaving() const { return phase_ == Phase::Leaving; }
  qsizetype queuedCount() const { return queue_.size(); }

  // For tests: shorter animations.
  static void setTiming(Timing timing);
  static Timing timing();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class Phase { Idle, Entering, Showing, Leaving };

  void showNext();
  void leave();
  void place();
  void animateOpacity(qreal to, int durationMs);

  QWidget* screen_;
  QList<QPointer<QWidget>> keptClear_;
  WrappingLabel* label_;
  QGraphicsOpacityEffect* opacity_;
  QPointer<QPropertyAnimation> animation_;
  QTimer displayTimer_;
  QQueue<QString> queue_;
  QString text_;
  Phase phase_ = Phase::Idle;
};

}  // namespace marrowvane
