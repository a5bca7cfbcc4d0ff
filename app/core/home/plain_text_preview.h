#pragma once

#include <QPlainTextEdit>
#include <QString>

namespace marrowvane {

// A File's text, read-only, for the preview pane until the File viewer takes its
// place. Its document is built on a pool thread in blocks of a few thousand
// characters: the layout of one huge line, or the bookkeeping of a hundred thousand
// short ones, costs far more than a frame, so no text of any size or shape holds up
// the window.
class PlainTextPreview : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit PlainTextPreview(const QString& text, QWidget* parent = nullptr);

  // True once the text is on show.
  bool isReady() const { return ready_; }

  // |text| as the preview's document holds it: blocks of at most about |limit|
  // characters, separated by line breaks. Short lines share a block, separated by
  // line separators (U+2028); a longer line is cut into blocks of its own, at the last
  // blank near a piece's end where there is one.
  static QString previewText(const QString& text, qsizetype limit);

 signals:
  void ready();

 private:
  bool ready_ = false;
};

}  // namespace marrowvane
