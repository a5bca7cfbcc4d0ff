#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <memory>

namespace marrowvane {

// The PDF raster service: renders every page of a PDF, given as bytes or as a file,
// at a resolution in dots per inch, off the GUI thread, each page drawn onto white.
// Pages are drawn one after another in page order (the PDF library draws one page at
// a time for the whole process); each drawn page is announced at once, then encoded
// as PNG on another pool thread while the next page is drawn.
//
// Signals come on the thread of the object (the GUI thread), in this order: opened,
// then pageRendered for each page in order (pageEncoded in any order among them), then
// finished; or failed at any point, after which nothing follows. Destroying the
// object, or cancel(), stops the work after the page being drawn; nothing is
// announced after that. One start() or startFile() per object; a new document takes
// a new object.
//
//   auto* raster = new PdfPageRaster(this);
//   connect(raster, &PdfPageRaster::pageEncoded, this, [](int index, QByteArray png) { ... });
//   raster->start(bytes, 100);   // or raster->startFile(path, 100)
class PdfPageRaster : public QObject {
  Q_OBJECT
 public:
  explicit PdfPageRaster(QObject* parent = nullptr);
  ~PdfPageRaster() override;

  // Draws the PDF |pdf| at |dpi| dots per inch.
  void start(QByteArray pdf, double dpi);
  // The same for the PDF file at |path|, read on the worker; a file that cannot be
  // read ends in failed().
  void startFile(QString path, double dpi);
  // Only page |index| of the PDF file at |path|: opened, then pageRendered and
  // pageEncoded for that page when the document has it, then finished.
  void startFilePage(QString path, double dpi, int index);
  // Stops the work after the page being drawn; nothing is announced afterwards.
  void cancel();

  // The first |pages| pages are also announced scaled to |pixels| wide (the width
  // they are shown at), scaled so on the worker; 0 pixels or pages: none. May be set
  // before start() or while the drawing runs: each page takes the width of the moment
  // it is drawn. Any thread.
  void setPreviewWidth(int pixels, int pages);

  // The size in pixels of a page of |pointSize| at |dpi|.
  static QSize pixelSize(QSizeF pointSize, double dpi);

 signals:
  // The document is open: its page count and the size of every page in points.
  void opened(int pageCount);
  // Page |index| drawn (on white, QImage::Format_RGB32); |preview| is the page at
  // the preview width for the first pages, else null.
  void pageRendered(int index, QImage image, QSizeF pointSize, QImage preview);
  // Page |index| as PNG; pages may arrive out of order here.
  void pageEncoded(int index, QByteArray png);
  // Every page is drawn and encoded.
  void finished();
  // The document could not be opened or a page not drawn; nothing follows.
  void failed(QString error);

 private:
  struct Shared;
  void run(QByteArray pdf, QString path, double dpi, int onlyPage);

  std::shared_ptr<Shared> shared_;
};

}  // namespace marrowvane
