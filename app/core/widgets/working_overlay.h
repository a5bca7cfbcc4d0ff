#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QProgressBar;
class QPushButton;

namespace marrowvane {

// A modal overlay over a whole window: a dimmed backdrop (black at 54%) and, centred,
// a dialog box with a progress spinner and a message. It takes the keyboard focus and
// every click while it is shown, and gives the focus back when it is dismissed. Its
// destructor moves no focus: it also runs while the window around it is destroyed,
// when the widget that had the focus may be half gone.
class WorkingOverlay : public QWidget {
  Q_OBJECT
 public:
  WorkingOverlay(QWidget* window, const QString& message);
  ~WorkingOverlay() override;

  // Hides the overlay and gives the focus back to the widget that had it; the caller
  // deletes the overlay then.
  void dismiss();

  QString message() const { return label_->text(); }
  void setMessage(const QString& message);
  // |done| of |total| as a bar under the message; a total of 0 or less hides it.
  void setProgress(qint64 done, qint64 total);
  // The share done, when a bar is shown.
  std::optional<double> progress() const;
  // A line under the message and the bar (the bytes received so far); empty hides it.
  void setDetail(const QString& text);
  QString detail() const;
  // Shows "Cancel" (also Escape) under the message: |cancel| runs once, at the first
  // press; the overlay stays until its action hides it. Empty: no button.
  void setCancel(std::function<void()> cancel);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeBox();
  void pressCancel();

  QWidget* box_;
  QWidget* window_;
  QLabel* label_;
  QProgressBar* progress_;
  QLabel* detail_;
  QPushButton* cancelButton_;
  std::function<void()> cancel_;
  QPointer<QWidget> previousFocus_;
};

}  // namespace marrowvane
