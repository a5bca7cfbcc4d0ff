#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <stdexcept>

#include "app/file/media/media_store.h"

namespace marrowvane {



// A signed copy could not be made; what() is the text shown after the mode's failure
// prefix and "Exception: ".
class SigningError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The signature as drawn: strokes of points, each a fraction of the pad's width and
// height in 0..1.
using SignatureStrokes = QList<QList<QPointF>>;

// Where the signature sits on the page shown, as fractions of that page: its left
// edge (of the width), its top edge (of the height) and its width (of the width). Its
// height is always the width divided by kAspect.
struct SignatureBox {
  static constexpr double kAspect = 3.2;
  double x = 0.12;
  double y = 0.72;
  double width = 0.55;
  bool operator==(const SignatureBox&) const = default;
};

// The texts that differ between signing a PDF block and signing a whole File.
struct SigningTexts {
  QString pageTitle;
  QString actionLabel;
  QString pageFieldLabel;
  QString instruction;
  QString pageLoadFailure;  // prefix, followed by the error
  QString saveFailure;      // prefix, followed by the error
  QString noUsablePage;

  static SigningTexts forDocument();
  static SigningTexts forPdf();
};

// The signed copy of a PDF: every page a lossless picture at 144 dots per inch, the
// signature drawn into one of them, in an image-only PDF of the same page sizes.
// Pure functions and blocking builders (any thread) plus the asynchronous steps the
// signing page awaits (GUI thread; the work runs on pool threads).
namespace pdf_signing {

constexpr double kCopyDpi = 144;
constexpr double kPageViewDpi = 120;
constexpr int kSignatureWidth = 1200;
constexpr int kSignatureHeight = 375;

// The page field read as a whole number: trimmed, an optional sign and decimal
// digits, or hexadecimal digits after "0x" / "0X"; 1 when it is no such number.
int _pageNumber(const QString& field);

// The signature on a transparent 1200 by 375 picture: each stroke of two or more
// points a black polyline 8 pixels wide with round caps and joins.
QImage signatureImage(const SignatureStrokes& strokes);
// The same as PNG. Throws SigningError "Could not create signature image.".
QByteArray _signaturePng(const SignatureStrokes& strokes);

// The signature's place in pixels on a page picture of |page| pixels. Throws
// SigningError when the page is narrower than 40 or lower than 15 pixels.
QRect signatureRect(QSize page, const SignatureBox& box);

// Page |pageNumber| (from 1) of the PDF file at |pdfPath| drawn at |dpi| on white
// off the GUI thread (PdfPageRaster). Throws SigningError: "Page N was not found."
// when the document has no such page, or the raster's own failure.
QCoro::Task<QImage> _loadPageImage(QString pdfPath, int pageNumber, double dpi);

// The image-only PDF of |pages| (PNGs of the pages in order, at kCopyDpi), with
// |signature| drawn into the |signPage|-th (from 1; none when no page has that
// number). Any page that does not decode fails the copy; no page at all fails with
// |noUsablePage|. |progress| (any thread) hears each page written. Blocking; throws
// SigningError.
QByteArray buildSignedPdfNow(const QList<QByteArray>& pages, const QImage& signature, int signPage,
                             const SignatureBox& box, const QString& noUsablePage,
                             const std::function<void(int done, int total)>& progress = {});

// Reads |pdfPath|, draws every page at kCopyDpi off the GUI thread (PdfPageRaster) and
// builds the signed copy. |progress| (GUI thread) hears "page done of total" as pages
// are drawn and again as they are written. Throws SigningError.
QCoro::Task<QByteArray> _createSignedPdf(QString pdfPath, SignatureStrokes strokes, int signPage, SignatureBox box,
                                         QString noUsablePage, std::function<void(int done, int total)> progress = {});

// |title| less a final ".pdf" in any letter case, followed by "_signed.pdf".
QString _signedFileName(const QString& title);

// Writes |bytes| into "quon_pdfs" as "quon_", the clock in microseconds, "_" and the
// MediaStore::sanitizedTitle(_signedFileName(title)), flushed, on a pool thread;
// returns the path.
QCoro::Task<QString> storeSignedCopy(MediaStore media, QByteArray bytes, QString title);

}  // namespace pdf_signing

}  // namespace marrowvane
