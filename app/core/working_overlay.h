#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QProgressBar;

namespace marrowvane {

// A modal overlay over a whole window: a dimmed backdrop (black at 54%) and, centred,
// a dialog box with a progress spinner and a message. It takes the keyboard focus and
// every click while it is shown, and gives the focus back when it goes.
class WorkingOverlay : public QWidget {
  Q_OBJECT
 public:
  WorkingOverlay(QWidget* window, const QString& message);
  ~WorkingOverlay() override;

  QString message() const { return label_->text(); }
  void setMessage(const QString& message);
  // |done| of |total| as a bar under the message; a total of 0 or less hides it.
  void setProgress(qint64 done, qint64 total);
  // The share done, when a bar is shown.
  std::optional<double> progress() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeBox();

  QWidget* box_;
  QWidget* window_;
  QLabel* label_;
  QProgressBar* progress_;
  QPointer<QWidget> previousFocus_;
};

}  // namespace marrowvane
