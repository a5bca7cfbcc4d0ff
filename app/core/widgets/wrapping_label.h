#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace marrowvane {

// A QLabel of plain text that wraps at word boundaries: a name or a server's text in
// it never renders as markup. For short texts a layout may let grow.
QLabel* plainTextLabel(const QString& text, QWidget* parent);

// Plain text that wraps at word boundaries, or anywhere inside a word too long for a
// line, up to a number of lines; what does not fit ends in an ellipsis. It asks for
// no width of its own, so a very long name never widens its layout. Only the start
// of a huge text is laid out: no more can be seen.
class WrappingLabel : public QWidget {
  Q_OBJECT
 public:
  explicit WrappingLabel(QWidget* parent = nullptr);

  void setText(const QString& text);
  QString text() const { return text_; }
  // 0: as many lines as the text needs.
  void setMaximumLineCount(int lines);
  void setAlignment(Qt::Alignment alignment);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // The lines as drawn at |width|, the last one elided when the text goes on.
  QStringList linesAt(int width) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QString shownText() const;

  QString text_;
  int maximumLines_ = 0;
  Qt::Alignment alignment_ = Qt::AlignLeft;
};

}  // namespace marrowvane
