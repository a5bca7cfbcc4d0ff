#pragma once

#include <QFrame>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QTimer>

class QLabel;

namespace marrowvane {

class ProgressSpinner;
class WrappingLabel;

// The File viewer's picture: decoded off the GUI thread, fitted inside the full width
// and a height limit, with rounded corners. A file no decoder accepts shows "The
// saved image could not be displayed.". A secondary click opens a one-item menu
// "Copy"; choosing it, or a long press, asks for the picture to be copied.
class ViewerImageBlock : public QWidget {
  Q_OBJECT
 public:
  ViewerImageBlock(QString path, int heightLimit, QWidget* parent = nullptr);

  void setHeightLimit(int pixels);
  const QString& path() const { return path_; }
  bool isLoading() const { return loading_; }
  bool hasPicture() const { return !picture_.isNull(); }
  bool failed() const { return failed_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

  // How long a press lasts before it copies.
  static constexpr int kLongPressMs = 500;

 signals:
  void copyRequested();
  // The picture was decoded, or failed to.
  void loaded();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void setPicture(QImage picture);
  QRect pictureRect() const;

  QString path_;
  int heightLimit_;
  QImage picture_;
  QPixmap scaled_;
  bool loading_ = true;
  bool failed_ = false;
  ProgressSpinner* spinner_;
  QLabel* failure_;
  QTimer longPress_;
  QPoint pressedAt_;
};

// A PDF block shown as a card: its title on at most two lines. A tap opens the PDF
// when the file is there (openable); otherwise the card does nothing.
class PdfCardBlock : public QFrame {
  Q_OBJECT
 public:
  PdfCardBlock(const QString& title, bool openable, QWidget* parent = nullptr);

  QString title() const;
  bool isOpenable() const { return openable_; }

 signals:
  void openRequested();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  WrappingLabel* title_;
  bool openable_;
};

}  // namespace marrowvane
