#pragma once

#include <QFrame>
#include <QPointer>
#include <functional>
#include <optional>

#include "app/core/store/saved_text.h"

class QLabel;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace marrowvane {

class WrappingLabel;

// The right half of the home screen's lower area: the chosen File in a card (its
// name, its folders, a button for the full viewer and the embedded viewer), or the
// text "Select a file to view it here.".
class HomePreviewPane : public QFrame {
  Q_OBJECT
 public:
  // Makes the embedded viewer of a File.
  using ViewerFactory = std::function<QWidget*(const SavedText& file, QWidget* parent)>;

  explicit HomePreviewPane(ViewerFactory viewerFactory, QWidget* parent = nullptr);

  // None: the placeholder. The embedded viewer is made anew when any stored field of
  // the File differs from the one on show, and kept otherwise.
  void setFile(const std::optional<SavedText>& file);

  bool showsPlaceholder() const;
  QWidget* viewer() const { return viewer_; }
  QString headingText() const;
  QString foldersText() const;

 signals:
  void openFullViewerRequested(const SavedText& file);

 private:
  ViewerFactory viewerFactory_;
  QStackedLayout* pages_;
  QWidget* placeholder_;
  QWidget* card_;
  WrappingLabel* name_;
  WrappingLabel* folders_;
  QToolButton* openButton_;
  QVBoxLayout* viewerBox_;
  QPointer<QWidget> viewer_;
  std::optional<SavedText> file_;
};

}  // namespace marrowvane
