#pragma once

#include <QPlainTextEdit>
#include <QString>

namespace marrowvane {

// A File's text, read-only, for the preview pane until the File viewer takes its
// place. Its document is built on a pool thread, with lines longer than a few
// thousand characters shown in pieces: the text layout of one line costs far more
// than a frame once it runs into the megabytes, so no text of any size or shape holds
// up the window.
class PlainTextPreview : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit PlainTextPreview(const QString& text, QWidget* parent = nullptr);

  // True once the text is on show.
  bool isReady() const { return ready_; }

  // |text| with a line break put into every line longer than |limit|, at the last
  // blank of a piece where there is one near its end.
  static QString breakLongLines(const QString& text, qsizetype limit);

 signals:
  void ready();

 private:
  bool ready_ = false;
};

}  // namespace marrowvane
