/*
 * Produces a signed copy of a PDF as a new PDF made of page pictures. The strokes drawn on the
 * signing page become a transparent picture. Every source page is rasterised at kCopyDpi to PNG,
 * and the signature is painted onto the chosen page at a box given in page fractions. All pages
 * are then written into a new PDF on a worker thread. storeSignedCopy writes those bytes to the
 * media store. _loadPageImage renders a single page, and SigningTexts holds the wording of the two
 * signing variants.
 */
#include "app/file/signing/pdf_signing.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QMap>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPromise>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "app/file/media/media_store.h"
#include "app/file/pdf/pdf_page_raster.h"
#include "app/core/store/background.h"

namespace marrowvane {

SigningTexts SigningTexts::forDocument() {
  return {QStringLiteral("Sign File"),
          QStringLiteral("Finalize"),
          QStringLiteral("Document page to sign"),
          QStringLiteral("Draw your signature below. Then drag it where you want it on this document page. Use the "
                         "square handle to resize it. QUON blocks are not page numbers."),
          QStringLiteral("Could not load that document page: "),
          QStringLiteral("Could not finalize this File: "),
          QStringLiteral("The document contains no readable pages.")};
}

SigningTexts SigningTexts::forPdf() {
  return {QStringLiteral("Sign PDF"),
          QStringLiteral("Save Signed Copy"),
          QStringLiteral("Page to sign"),
          QStringLiteral("Draw your signature below. Then drag it on the PDF page. Use the square handle to resize it."),
          QStringLiteral("Could not load that PDF page: "),
          QStringLiteral("Could not save signed PDF: "),
          QStringLiteral("The PDF contains no readable pages.")};
}

namespace pdf_signing {

namespace {

// The smallest signature in page pixels; a box that scales below this is enlarged to it.
constexpr int kMinSignatureWidth = 40;
constexpr int kMinSignatureHeight = 15;

// Nearest whole number, halves away from zero.
int roundHalfAway(double value) { return int(std::lround(value)); }

// clamp() with its bounds checked: a lower bound above the upper one is an error, not
// undefined behaviour.
int clampChecked(int value, int low, int high, const char* what) {
  // Happens when the page is smaller than the minimum, for example a 30-pixel-wide page against
  // the 40-pixel minimum width.
  if (low > high) throw SigningError(what);
  return std::clamp(value, low, high);
}

QByteArray encodePng(const QImage& image) {
  QByteArray png;
  QBuffer target(&png);
  target.open(QIODevice::WriteOnly);
  if (!image.save(&target, "PNG")) return {};
  return png;
}

}  // namespace

// Reads a typed page number: decimal with an optional sign, or hex with 0x. Anything else, or a
// decimal beyond int, gives 1. For example "12" gives 12, " -0x1F " gives -31 and "abc" gives 1. A
// negative number is returned as it is.
int _pageNumber(const QString& field) {
  const QString text = field.trimmed();
  static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
  static const QRegularExpression hex(QStringLiteral("^([+-]?)0[xX]([0-9a-fA-F]+)$"));
  bool ok = false;
  if (decimal.match(text).hasMatch()) {
    const qlonglong value = text.toLongLong(&ok);
    if (ok && value >= INT_MIN && value <= INT_MAX) return int(value);
    return 1;
  }
  const QRegularExpressionMatch match = hex.match(text);
  if (match.hasMatch()) {
    const qlonglong value = match.captured(2).toLongLong(&ok, 16);
    // Any magnitude above INT_MAX is refused here, including that of -0x80000000.
    if (!ok || value > INT_MAX) return 1;
    return match.captured(1) == QLatin1String("-") ? -int(value) : int(value);
  }
  return 1;
}

QImage signatureImage(const SignatureStrokes& strokes) {
  QImage image(kSignatureWidth, kSignatureHeight, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return image;
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::black, 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // Points are fractions of the picture, so (0.5, 0.5) lands at the centre. A stroke of one point
  // draws nothing.
  for (const QList<QPointF>& stroke : strokes) {
    if (stroke.size() < 2) continue;
    QPainterPath path(QPointF(stroke[0].x() * kSignatureWidth, stroke[0].y() * kSignatureHeight));
    for (qsizetype i = 1; i < stroke.size(); ++i)
      path.lineTo(stroke[i].x() * kSignatureWidth, stroke[i].y() * kSignatureHeight);
    painter.drawPath(path);
  }
  return image;
}

QByteArray _signaturePng(const SignatureStrokes& strokes) {
  const QImage image = signatureImage(strokes);
  const QByteArray png = image.isNull() ? QByteArray() : encodePng(image);
  if (png.isEmpty()) throw SigningError("Could not create signature image.");
  return png;
}

QRect signatureRect(QSize page, const SignatureBox& box) {
  const int W = page.width();
  const int H = page.height();
  const int sigW = clampChecked(roundHalfAway(box.width * W), kMinSignatureWidth, W,
                                "The page is too narrow for a signature.");
  // The height follows from the width through SignatureBox::kAspect, so the box keeps its shape
  // unless a minimum or the page clamps it.
  const int sigH = clampChecked(roundHalfAway(sigW / SignatureBox::kAspect), kMinSignatureHeight, H,
                                "The page is too low for a signature.");
  // The box is kept on the page: box.x 0.9 on a 1000-pixel page with a 300-pixel signature is
  // pulled back from 900 to 700.
  const int x = std::clamp(roundHalfAway(box.x * W), 0, std::max(0, W - sigW));
  const int y = std::clamp(roundHalfAway(box.y * H), 0, std::max(0, H - sigH));
  return QRect(x, y, sigW, sigH);
}

// Renders one page, counted from 1. A page number below 1 never starts the raster and ends as
// "Page n was not found".
QCoro::Task<QImage> _loadPageImage(QString pdfPath, int pageNumber, double dpi) {
  struct Loading {
    QPromise<void> done;
    QImage page;
    std::optional<QString> error;
  };
  // The state is shared with the signal handlers. Finishing or failing completes the promise whose
  // future the coroutine awaits.
  auto loading = std::make_shared<Loading>();
  loading->done.start();
  QFuture<void> loaded = loading->done.future();
  auto raster = std::make_unique<PdfPageRaster>();
  QObject::connect(raster.get(), &PdfPageRaster::pageRendered, raster.get(),
                   [loading](int, const QImage& page, QSizeF, const QImage&) { loading->page = page; });
  QObject::connect(raster.get(), &PdfPageRaster::finished, raster.get(), [loading] { loading->done.finish(); });
  QObject::connect(raster.get(), &PdfPageRaster::failed, raster.get(), [loading](const QString& error) {
    loading->error = error;
    loading->done.finish();
  });
  if (pageNumber >= 1) {
    raster->startFilePage(pdfPath, dpi, pageNumber - 1);
    co_await loaded;
  }
  // The raster and its connections go before the result is read.
  raster.reset();
  if (loading->error) throw SigningError(loading->error->toStdString());
  if (loading->page.isNull()) throw SigningError(QStringLiteral("Page %1 was not found.").arg(pageNumber).toStdString());
  co_return loading->page;
}

QByteArray buildSignedPdfNow(const QList<QByteArray>& pages, const QImage& signature, int signPage,
                             const SignatureBox& box, const QString& noUsablePage,
                             const std::function<void(int done, int total)>& progress) {
  if (pages.isEmpty()) throw SigningError(noUsablePage.toStdString());
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  // The writer's resolution equals the raster's, so a picture drawn at its pixel size fills its
  // page exactly.
  writer.setResolution(int(kCopyDpi));
  writer.setCreator(QString());
  writer.setTitle(QString());
  QPainter painter;
  const int total = int(pages.size());
  for (int k = 1; k <= total; ++k) {
    QImage picture = QImage::fromData(pages[k - 1], "PNG");
    if (picture.isNull()) throw SigningError(QStringLiteral("Page %1 could not be read.").arg(k).toStdString());
    // signPage counts from 1; a number outside 1..total signs no page.
    if (k == signPage) {
      const QRect place = signatureRect(picture.size(), box);
      // Converts to a paintable format; RGB32 drops any alpha of the page.
      picture = picture.convertToFormat(QImage::Format_RGB32);
      QPainter signing(&picture);
      signing.setRenderHint(QPainter::SmoothPixmapTransform);
      signing.drawImage(place, signature);
    }
    // Uses 72 points per inch: a picture kCopyDpi pixels wide makes a 72-point page.
    const QSizeF points(picture.width() * 72.0 / kCopyDpi, picture.height() * 72.0 / kCopyDpi);
    const QPageSize size(points, QPageSize::Point, QString(), QPageSize::ExactMatch);
    const QPageLayout layout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
    // The first page's layout must be set before begin(). Each later page sets its own layout
    // before newPage(), so every page keeps its picture's size.
    if (k == 1) {
      writer.setPageLayout(layout);
      if (!painter.begin(&writer)) throw SigningError("The signed PDF could not be started.");
      // Pages go in as they are drawn, not as JPEG.
      painter.setRenderHint(QPainter::LosslessImageRendering);
    } else {
      writer.setPageLayout(layout);
      if (!writer.newPage()) throw SigningError("The signed PDF could not be written.");
    }
    painter.drawImage(QRect(QPoint(0, 0), picture.size()), picture);
    if (progress) progress(k, total);
  }
  // end() completes the PDF in the buffer; the bytes are whole only after it.
  if (!painter.end()) throw SigningError("The signed PDF could not be written.");
  buffer.close();
  return bytes;
}

QCoro::Task<QByteArray> _createSignedPdf(QString pdfPath, SignatureStrokes strokes, int signPage, SignatureBox box,
                                         QString noUsablePage, std::function<void(int done, int total)> progress) {
  // Fails before any rendering when nothing was drawn.
  if (strokes.isEmpty()) throw SigningError("Draw a signature first.");
  auto makeSignature = [strokes] { return QImage::fromData(_signaturePng(strokes), "PNG"); };
  // The signature is drawn and round-tripped through PNG on a pool thread.
  const QImage signature = co_await QtConcurrent::run(makeSignature);
  if (signature.isNull()) throw SigningError("Could not prepare the signature.");

  // Every page drawn off the GUI thread; the PNGs are kept in page order.
  struct Drawing {
    QPromise<void> done;
    QMap<int, QByteArray> pages;
    int count = 0;
    std::optional<QString> error;
  };
  // The PNGs are keyed by index, so they come out in page order whatever order they arrive in.
  auto drawing = std::make_shared<Drawing>();
  drawing->done.start();
  QFuture<void> drawn = drawing->done.future();
  auto raster = std::make_unique<PdfPageRaster>();
  QObject::connect(raster.get(), &PdfPageRaster::opened, raster.get(), [drawing](int count) { drawing->count = count; });
  QObject::connect(raster.get(), &PdfPageRaster::pageRendered, raster.get(),
                   [drawing, progress](int index, const QImage&, QSizeF, const QImage&) {
                     // Counts pages as they render, against the count reported by opened.
                     if (progress) progress(index + 1, drawing->count);
                   });
  QObject::connect(raster.get(), &PdfPageRaster::pageEncoded, raster.get(),
                   [drawing](int index, const QByteArray& png) { drawing->pages.insert(index, png); });
  QObject::connect(raster.get(), &PdfPageRaster::finished, raster.get(), [drawing] { drawing->done.finish(); });
  QObject::connect(raster.get(), &PdfPageRaster::failed, raster.get(), [drawing](const QString& error) {
    drawing->error = error;
    drawing->done.finish();
  });
  raster->startFile(pdfPath, kCopyDpi);
  co_await drawn;
  raster.reset();
  if (drawing->error) throw SigningError(drawing->error->toStdString());

  // A page the raster did not hand over would silently shorten the copy.
  QList<QByteArray> pages;
  // If index 1 is missing from three pages, this throws "Page 2 could not be drawn."
  for (int index = 0; index < drawing->count; ++index) {
    if (!drawing->pages.contains(index))
      throw SigningError(QStringLiteral("Page %1 could not be drawn.").arg(index + 1).toStdString());
    pages.append(drawing->pages.value(index));
  }
  // Drops the map's references before the long build.
  drawing->pages.clear();

  // Progress from the pool thread reaches the caller on the GUI thread.
  auto receiver = std::make_shared<QObject>();
  std::weak_ptr<QObject> alive = receiver;
  auto report = [progress, alive](int done, int total) {
    if (!progress) return;
    if (auto target = alive.lock())
      QMetaObject::invokeMethod(target.get(), [progress, done, total] { progress(done, total); }, Qt::QueuedConnection);
  };
  // The pages are moved into the worker lambda, not copied.
  auto build = [pages = std::move(pages), signature, signPage, box, noUsablePage, report] {
    return buildSignedPdfNow(pages, signature, signPage, box, noUsablePage, report);
  };
  co_return co_await runInBackgroundAs<SigningError>(std::move(build));
}

QString _signedFileName(const QString& title) {
  QString base = title;
  // For example "Report.PDF" gives "Report_signed.pdf" and "scan" gives "scan_signed.pdf".
  if (base.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) base.chop(4);
  return base + QStringLiteral("_signed.pdf");
}

QCoro::Task<QString> storeSignedCopy(MediaStore media, QByteArray bytes, QString title) {
  // The clock prefix keeps the names of repeated signings of one title apart.
  const QString name =
      QStringLiteral("quon_%1_").arg(media.clock().nowMicros()) + MediaStore::sanitizedTitle(_signedFileName(title));
  // The write blocks on the disk, so it runs in the background; the lambda owns the media and the
  // bytes.
  auto write = [media = std::move(media), bytes = std::move(bytes), name] {
    return media.writeBytes(MediaKind::Pdf, bytes, name);
  };
  co_return co_await runInBackgroundAs<SigningError>(std::move(write));
}

}  // namespace pdf_signing

}  // namespace marrowvane
