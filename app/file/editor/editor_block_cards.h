#pragma once

#include <QFrame>
#include <QImage>
#include <QString>
#include <QtGlobal>
#include <optional>

#include "app/file/editor/editable_content_block.h"
#include "app/file/editor/section_text_box.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QHBoxLayout;
class QVBoxLayout;

namespace marrowvane {

class EditorImageView;
class WrappingLabel;

// What a card shows besides its block.
struct BlockCardView {
  int index = 0;
  int count = 1;
  int sectionNumber = 0;  // text sections
  bool saving = false;
  int textHeight = 220;   // the text box's height
};

// One block's card in the editor. A card is made once per block and kept while the
// block stays (its text box keeps its undo and scroll position); present() brings it
// up to date. Requests name the block by its key: indexes move.
class BlockCard : public QFrame {
  Q_OBJECT
 public:
  BlockCard(quint64 key, QWidget* parent);
  quint64 key() const { return key_; }
  virtual void present(const EditableContentBlock& block, const BlockCardView& view);

 signals:
  void moveRequested(quint64 key, int delta);
  void removeRequested(quint64 key);

 protected:
  // The "Move up" and "Move down" buttons, for the card to place.
  QToolButton* moveUp_;
  QToolButton* moveDown_;
  QVBoxLayout* column_;

 private:
  quint64 key_;
};

// A text section: "Text section N" over its own text box.
class TextSectionCard : public BlockCard {
  Q_OBJECT
 public:
  TextSectionCard(quint64 key, QWidget* parent);
  void present(const EditableContentBlock& block, const BlockCardView& view) override;

  SectionTextBox* editor() const { return editor_; }
  QString label() const;
  // The typed text when it changed since the last call.
  std::optional<QString> takeTypedText();

 private:
  QLabel* label_;
  SectionTextBox* editor_;
  QToolButton* remove_;
  QString shown_;  // the text as last put into or taken from the box
  bool typed_ = false;
};

// An image: the picture, then "Replace", "Rotate Image", "Read Text", "Remove".
class ImageCard : public BlockCard {
  Q_OBJECT
 public:
  ImageCard(quint64 key, QWidget* parent);
  void present(const EditableContentBlock& block, const BlockCardView& view) override;

  EditorImageView* view() const { return view_; }
  // The picture to decode next, if it is not the one shown or being decoded.
  bool needsPicture(quint64 revision) const { return revision != wanted_; }
  void pictureRequested(quint64 revision);
  void setPicture(QImage image, quint64 revision);
  void clearPicture(quint64 revision);

 signals:
  void replaceRequested(quint64 key);
  void rotateRequested(quint64 key);
  void readTextRequested(quint64 key);

 private:
  EditorImageView* view_;
  QPushButton* replace_;
  QPushButton* rotate_;
  QPushButton* readText_;
  QPushButton* remove_;
  quint64 wanted_ = 0;
};

// A PDF, audio or video block as one row: icon, title, subtitle.
class MediaRowCard : public BlockCard {
  Q_OBJECT
 public:
  MediaRowCard(quint64 key, const QString& type, QWidget* parent);
  void present(const EditableContentBlock& block, const BlockCardView& view) override;

  QString title() const;
  QString subtitle() const;
  bool canOpen() const { return openable_; }

 signals:
  void openRequested(quint64 key);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QString type_;
  QLabel* icon_;
  WrappingLabel* title_;
  QLabel* subtitle_;
  QLabel* trailing_;
  QToolButton* remove_;
  bool openable_ = false;
};

}  // namespace marrowvane
