#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/core/home/home_file_index.h"
#include "app/core/store/library.h"
#include "app/core/home/review_counts.h"
#include "app/core/store/saved_text.h"

class QLabel;
class QMenu;
class QStackedLayout;

namespace marrowvane {

class PlovexDatabase;
class ProgressSpinner;
class WrappingLabel;

// The visible Files, in display order, over a snapshot of the session's Files.
class HomeFileListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  using QAbstractListModel::QAbstractListModel;

  void setFiles(std::shared_ptr<const HomeFileIndex> index, std::vector<qsizetype> rows);
  const SavedText& fileAt(int row) const { return index_->file(rows_[size_t(row)]); }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::shared_ptr<const HomeFileIndex> index_;
  std::vector<qsizetype> rows_;
};

// The parts of one row a click can hit.
enum class HomeRowPart { None, CopyButton, MenuButton, Row };

// Draws one File: the copy button, kind and lock icons, name, folders, review count
// and the "File options" button, over a thin divider.
class HomeFileRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 60;

  using QStyledItemDelegate::QStyledItemDelegate;

  // The review count of a File; the review counts fill it (none yet: 0).
  std::function<qint64(const SavedText&)> reviewCount;

  static HomeRowPart partAt(const QRect& row, const QPoint& position);
  // The icons before the name: PDF or else image, then the seal of a signed File or
  // else the padlock of a locked one.
  static QStringList titleIcons(const SavedText& file);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class HomeFileListView : public QListView {
  Q_OBJECT
 public:
  // Empty room after the last row, so that it can be scrolled clear of what floats
  // over the list's bottom edge.
  static constexpr int kBottomRoom = 72;

  explicit HomeFileListView(QWidget* parent = nullptr);

 signals:
  void partClicked(int row, HomeRowPart part, QPoint globalPosition);

 protected:
  void updateGeometries() override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  QPersistentModelIndex pressed_;
};

// The left half of the home screen's lower area: a spinner while the Files load, the
// text "No saved texts found." when none is visible, else the rows. It draws only the
// rows in view, so a list of 100,000 Files costs no more than one of ten.
//
// Review counts: once a source is set, the counts of the rows on screen are asked for
// (remembered ones first, then the maker's reviews service), and those of rows scrolled
// to as they come into view. A change of the Files shown, of the Libraries' ids or of
// the refresh token drops what is in flight and asks again 350 ms after the last
// change; so does the first drawing. Nothing is asked for rows never shown.
class HomeSavedTextList : public QWidget {
  Q_OBJECT
 public:
  explicit HomeSavedTextList(QWidget* parent = nullptr);
  ~HomeSavedTextList() override;

  // |index| may be null while |isLoading|. |firstPageOnly|: the rows are the first page
  // of Files still being read, shown but not yet taking clicks or the wheel.
  void setItems(bool isLoading, std::shared_ptr<const HomeFileIndex> index, std::vector<qsizetype> rows,
                bool firstPageOnly = false);
  bool showsFirstPageOnly() const { return firstPageOnly_; }

  // Where review counts come from: remembered ones in |store| (may be null), new ones
  // from the service of |options| (an empty base asks none). Without it no count shows.
  void setReviewSource(PlovexDatabase* store, ReviewCounts::Options options,
                       std::chrono::milliseconds debounce = std::chrono::milliseconds(350));
  // Every Library (for the Files' review keys) and the screen's reviewRefreshToken;
  // called on every redraw, cheap when neither changed.
  void setReviewContext(const QList<Library>& libraries, int reviewRefreshToken);
  ReviewCounts* reviewCounts() const { return counts_; }
  // The rows on screen now, first and last; none when no row shows.
  std::optional<std::pair<int, int>> rowsOnScreen() const;

  HomeFileListModel* model() const { return model_; }
  HomeFileListView* view() const { return view_; }
  HomeFileRowDelegate* delegate() const { return delegate_; }
  bool showsSpinner() const;
  bool showsEmptyText() const;
  // Why the Files could not be read; shown in place of the empty text while it is
  // not empty, and in place of the spinner too (the Files will not come).
  void setFailureText(const QString& text);
  QString emptyText() const;

  // The "File options" menu of |file|, with the entries a signed File may have.
  QMenu* buildFileMenu(const SavedText& file, QWidget* parent);

 signals:
  void openRequested(const SavedText& file);
  void copyFromLeftRequested(const SavedText& file);
  // |action| is the menu entry's value: "reviews", "copy", "edit", "rename", "merge",
  // "export", "print", "lock" or "delete".
  void fileActionRequested(const QString& action, const SavedText& file);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void onPartClicked(int row, HomeRowPart part, QPoint globalPosition);
  // A change of what the counts depend on: drops the refresh in flight and queues a
  // new one after the debounce.
  void reviewInputsChanged();
  // A new refresh over the rows on screen.
  void queueReviewChecks();
  // Hands the rows on screen to the current refresh (each is asked once).
  void checkRowsOnScreen();

  QStackedLayout* pages_;
  QWidget* spinnerPage_;
  WrappingLabel* emptyText_;
  QString failureText_;
  bool loading_ = true;
  bool firstPageOnly_ = false;
  HomeFileListView* view_;
  HomeFileListModel* model_;
  HomeFileRowDelegate* delegate_;

  ReviewCounts* counts_ = nullptr;
  QTimer reviewDebounce_;
  bool reviewsQueuedOnce_ = false;
  QHash<qint64, QString> libraryQuonIds_;
  int reviewRefreshToken_ = 0;
  // For each File shown, its id and quonFileId: the items' signature.
  std::vector<std::pair<std::optional<qint64>, QString>> itemsSignature_;
};

}  // namespace marrowvane
