#pragma once

#include <QTimer>
#include <QWidget>

class QStackedWidget;

namespace marrowvane {

// An indeterminate circular progress indicator. It animates only while visible.
class ProgressSpinner : public QWidget {
  Q_OBJECT
 public:
  explicit ProgressSpinner(QWidget* parent = nullptr, int diameter = 36);
  QSize sizeHint() const override { return {diameter_, diameter_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  int diameter_;
  int step_ = 0;
  QTimer timer_;
};

// Adds to |pages| a page that only shows a spinner ("loadingSpinner"), centred: what a
// page shows while its contents load. Returns the spinner.
ProgressSpinner* addLoadingPage(QStackedWidget* pages);

}  // namespace marrowvane
