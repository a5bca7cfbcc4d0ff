#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QFrame>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace marrowvane {

class InlinePdfPage;
class PdfPageRaster;
class ProgressSpinner;
class WrappingLabel;

// Hands the path of a signed copy of a PDF back to whoever showed it.
using PdfSignedHandler = std::function<QCoro::Task<>(QString signedPath)>;

// A PDF section inside the File viewer (a block whose pdfDisplay is "inline"): a
// title card that opens into pictures of all the document's pages. Nothing is drawn
// until the section opens (at once when |startExpanded|); then the whole document is
// drawn once, at 100 dots per inch on a pool thread, and every page kept as a PNG, so
// closing and opening again shows the pages at once. Pages show as they are drawn;
// only the pages near the view keep their pixels, the others are decoded again from
// their PNG when they come into view.
//
// GUI thread only.
class QuonInlinePdfBlock : public QFrame {
  Q_OBJECT
 public:
  struct Services {
    // Opens the full PDF page (QuonPdfViewerPage) and ends when it closes.
    std::function<QCoro::Task<>(QString pdfPath, QString title, PdfSignedHandler onSigned)> openFullScreen;
  };

  QuonInlinePdfBlock(QString pdfPath, QString title, PdfSignedHandler onSigned, bool startExpanded, Services services,
                     QWidget* parent = nullptr);
  ~QuonInlinePdfBlock() override;

  // The same place in the File with a new file: everything drawn so far goes. A new
  // title or handler alone changes nothing else.
  void setPdf(QString pdfPath, QString title, PdfSignedHandler onSigned);

  const QString& pdfPath() const { return pdfPath_; }
  bool isExpanded() const { return _expanded; }
  bool isLoading() const { return _loading; }
  bool isLoaded() const { return _loaded; }
  const std::optional<QString>& error() const { return _error; }
  // The PNG of every page drawn so far, in page order.
  const QList<QByteArray>& pages() const { return _pages; }
  // Pages drawn in this block's life, counting every drawing.
  int pagesRendered() const { return pagesRendered_; }
  // Page views on show.
  int shownPageCount() const;

  static constexpr double kDotsPerInch = 100;
  // Pages that keep their pixels at most.
  static constexpr int kDecodedPages = 8;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 signals:
  // A page's picture was painted for the first time.
  void pageDrawn(int index);
  void stateChanged();

 private:
  friend class InlinePdfPage;
  friend class QuonInlinePdfBlockProbe;

  void _loadAllPages();
  void _openSection();
  void _closeSection();
  QCoro::Task<> _openFullScreen();
  void startDrawing();
  // The width pages are shown at, in device pixels; 0 before the block is laid out.
  int shownPixelWidth() const;
  void redraw();
  void reset();
  void addPage(int index, QImage picture, QSizeF points, QImage preview);
  // An InlinePdfPage painted: it keeps its pixels, the least recently painted beyond
  // kDecodedPages let go of theirs.
  void painted(InlinePdfPage* page);

  QString pdfPath_;
  QString title_;
  PdfSignedHandler onSigned_;
  bool startExpanded_;
  Services services_;

  QList<QByteArray> _pages;
  bool _loading = false;
  bool _expanded = false;
  bool _loaded = false;
  std::optional<QString> _error;
  int pagesRendered_ = 0;
  QPointer<PdfPageRaster> raster_;
  QList<InlinePdfPage*> pageViews_;
  QList<InlinePdfPage*> recentlyPainted_;

  QFrame* collapsed_;
  WrappingLabel* collapsedTitle_;
  QFrame* errorCard_;
  WrappingLabel* errorTitle_;
  QWidget* expanded_;
  WrappingLabel* expandedTitle_;
  QToolButton* maximize_;
  QVBoxLayout* pagesColumn_;
  ProgressSpinner* spinner_;
  QPushButton* close_;
};

// One page of an inline PDF at the full width, its height following its proportions.
class InlinePdfPage : public QWidget {
  Q_OBJECT
 public:
  // |preview|: the page already at the width it shows at, or null.
  InlinePdfPage(QuonInlinePdfBlock* block, int index, QSizeF points, QImage picture, QImage preview, QWidget* parent);

  int index() const { return index_; }
  bool hasPixels() const { return !picture_.isNull(); }
  void dropPixels();

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void decode();

  QuonInlinePdfBlock* block_;
  int index_;
  QSizeF points_;
  QImage picture_;
  QImage preview_;
  QPixmap scaled_;
  bool decoding_ = false;
  bool drawnOnce_ = false;
};

}  // namespace marrowvane
