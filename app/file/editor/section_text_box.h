#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QtGlobal>

class QTextBlock;

namespace marrowvane {

// The editor's box for one text section. A text of any size or shape opens without
// holding up the window, the way the viewer shows it (link_text_layout.h): a long text
// is laid out on a pool thread into short blocks, long lines cut by breaks of the
// layout's own and short lines sharing a block; until it is on show the box is empty
// and read-only. A short text goes in at once, a block per line.
//
// The breaks of the layout's own are never part of the text: each marks the block after
// it, the mark goes with the block through edits and undo, and a block the person makes
// (Enter, a paste) never carries it. sectionText() and copying give the section's own
// characters. As with any plain text box, "\r\n", "\r" and paragraph separators come
// back as "\n". GUI thread only.
class SectionTextBox : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit SectionTextBox(QWidget* parent = nullptr);
  ~SectionTextBox() override;

  // Shows |text|, dropping what the box held; not an edit.
  void setSectionText(const QString& text);
  // The text as it stands, with the person's changes.
  QString sectionText() const;
  // True once the text last set is on show.
  bool isReady() const { return ready_; }

  // Texts this long or shorter go in at once; longer ones are laid out on a pool thread.
  static void setImmediateLimit(qsizetype characters);

 signals:
  // The person changed the text (typing, pasting, cutting, undo).
  void edited();
  void ready();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;
  QMimeData* createMimeDataFromSelection() const override;

 private:
  QString textBetween(int from, int to) const;
  void insertTyped(const QString& text);
  bool deleteAcrossBreak(bool backward);
  void install(QTextDocument* document);

  bool ready_ = true;
  bool installing_ = false;
  quint64 generation_ = 0;  // of the text last set: a layout for an older one is dropped
};

}  // namespace marrowvane
