#pragma once

#include <QImage>
#include <QLineEdit>
#include <QList>
#include <QPixmap>
#include <QToolButton>
#include <QWidget>

#include "app/file/editor/text_editor_state.h"

class QAbstractItemView;
class QCompleter;

namespace marrowvane {

class ProgressSpinner;

// A tool button whose icon gives way to a small spinner while it is busy.
class BusyToolButton : public QToolButton {
  Q_OBJECT
 public:
  BusyToolButton(const QString& text, const QIcon& icon, QWidget* parent = nullptr);

  void setBusy(bool busy);
  bool isBusy() const { return busy_; }

 private:
  QIcon icon_;
  ProgressSpinner* spinner_;
  bool busy_ = false;
};

// A picture fitted inside the card's width and a height of at most |maximumHeight|,
// centred. While a picture is being decoded it shows a spinner; with none it takes
// no room.
class EditorImageView : public QWidget {
  Q_OBJECT
 public:
  explicit EditorImageView(int maximumHeight, QWidget* parent = nullptr);

  void setLoading();
  void setImage(QImage image);
  void clear();
  bool hasImage() const { return !image_.isNull(); }
  bool isLoading() const { return loading_; }
  const QImage& image() const { return image_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QRect pictureRect() const;

  int maximumHeight_;
  QImage image_;
  QPixmap scaled_;  // the picture at its drawn size, made once per size
  bool loading_ = false;
  ProgressSpinner* spinner_;
};

// An editable Folder field: any text may be typed and is kept exactly as typed (a
// choice that differs only in letter case never replaces it); typing filters the
// choices, shown in a list under the field, and only choosing an entry from that list
// (a click, or the arrow keys and Enter) puts its value into the field ("Unfiled" puts
// ""). The button at its end, or the Down key, shows every choice.
//
// The list never keeps a click for itself: a click elsewhere closes it and lands where
// it was made, as it would with no list open.
class FolderField : public QLineEdit {
  Q_OBJECT
 public:
  FolderField(const QList<FolderChoice>& choices, const QString& text, QWidget* parent = nullptr);

  const QList<FolderChoice>& choices() const { return choices_; }
  // Chooses the entry at |index| as a pick from the list would.
  void choose(int index);
  // The list under the field: every choice, or those matching the typed text.
  QAbstractItemView* suggestions() const;
  void showAllChoices();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  class ClickThrough;

  QList<FolderChoice> choices_;
  QCompleter* completer_;
};

}  // namespace marrowvane
