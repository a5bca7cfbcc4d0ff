/*
 * Builds the print layout of a File as PDF bytes and hands Files and PDF files to the print
 * service. buildSavedTextPrintPdfNow draws the title, the folder lines and the blocks with a
 * QPainter on a QPdfWriter. PageFlow tracks the vertical position, starts new pages and reports
 * the characters laid out to the shared PrintProgress. withAuthor then rewrites the finished bytes
 * through qpdf to add /Author. _buildSavedTextPrintPdf runs the build on a pool thread and turns a
 * cancelled build into empty bytes, while printSavedText and printPdfFile wrap either that build
 * or a file's fixed bytes in a PrintQuestions::Layout and await layoutPdf.
 */
#include "app/file/print/saved_text_print.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QImageReader>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <exception>
#include <optional>
// qpdf without its old PointerHolder.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include "app/core/store/background.h"

namespace marrowvane {

PdfPageFormat PdfPageFormat::a4() { return withPrintMargins(595.28, 841.89); }

PdfPageFormat PdfPageFormat::letter() { return {612, 792, 72, 72, 72, 72}; }

PdfPageFormat PdfPageFormat::withPrintMargins(double width, double height) {
  // 2 cm is 2 / 2.54 inches times 72 points per inch, about 56.69 points.
  constexpr double kTwoCentimetres = 56.69;
  return {width, height, kTwoCentimetres, kTwoCentimetres, kTwoCentimetres, kTwoCentimetres};
}

namespace saved_text_print {

namespace {

// The layout's own inset on every side, in points; the format's margins play no part in it and are
// used only for the picture height limit.
constexpr double kContentMargin = 36;
constexpr double kTitleSize = 18, kTitleGap = 6;
constexpr double kFolderSize = 10, kFolderGap = 12;
constexpr double kTextSize = 11, kBlockGap = 10;
constexpr double kImageFailureSize = 10;
constexpr double kImageHeightShare = 0.55;
// Pictures keep at most this many dots per inch of their printed size: a photograph
// of fifty megapixels would otherwise go into the PDF whole, and lossless.
constexpr double kMaximumImageDpi = 300;
// A paragraph is laid out in pieces of about this many characters, so that a text of
// any length is laid out in bounded memory.
constexpr qsizetype kPieceLength = 8000;
// PDF dots per inch; PageFlow works in these dots, 1200 / 72 ≈ 16.67 of them per point.
constexpr int kResolution = 1200;

// Elements placed from the top of the content area down, onto new pages as needed.
class PageFlow {
 public:
  // On A4 the content area is (595.28 − 72) by (841.89 − 72) points, about 8721 by 12832 dots; a
  // paper of 72 points or less in either direction leaves no area and throws.
  PageFlow(QPdfWriter& writer, QPainter& painter, const PdfPageFormat& format, PrintProgress progress, qint64 total)
      : writer_(writer), painter_(painter), scale_(kResolution / 72.0), progress_(std::move(progress)), total_(total) {
    content_ = QRectF(kContentMargin * scale_, kContentMargin * scale_, (format.width - 2 * kContentMargin) * scale_,
                      (format.height - 2 * kContentMargin) * scale_);
    if (content_.width() <= 0 || content_.height() <= 0) throw PrintError("The page is too small to print on.");
    y_ = content_.top();
  }

  double scale() const { return scale_; }
  double contentWidthPoints() const { return content_.width() / scale_; }

  void gap(double points) { y_ += points * scale_; }

  // |amount| more of the total is laid out; stops once the person cancelled.
  void advance(qint64 amount) {
    // done_ also counts the title and folder characters, which the total leaves out, so the report
    // is clamped to the total; the cancel check here is how a Cancel on the GUI thread reaches the
    // layout, between pieces and pictures.
    done_ += amount;
    progress_.report(std::min(done_, total_), total_);
    if (progress_.isCancelled()) throw PrintCancelled();
  }

  void text(const QString& text, const QFont& font) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Each newline starts a new paragraph: "a\n" gives "a" and then an empty paragraph, because
    // the loop only stops once end reaches the text's size.
    qsizetype start = 0;
    for (;;) {
      qsizetype end = text.indexOf(u'\n', start);
      if (end < 0) end = text.size();
      paragraph(QStringView(text).mid(start, end - start), font, option);
      if (end >= text.size()) break;
      start = end + 1;
    }
  }

  void image(const QImage& picture, double heightLimitPoints) {
    // Fits the picture inside the content width and the height limit, keeping its shape; a
    // zero-sized result draws nothing and takes no room.
    const QSizeF fitted = QSizeF(picture.size()).scaled(QSizeF(contentWidthPoints(), heightLimitPoints), Qt::KeepAspectRatio);
    if (fitted.isEmpty()) return;
    const QSizeF drawn = fitted * scale_;
    room(drawn.height());
    QImage pixels = picture;
    // Keeps 300 pixels per inch of printed size: a picture fitted 523.28 points wide (the A4
    // content width) keeps at most 523.28 / 72 × 300 ≈ 2180 pixels across; smaller pictures are
    // never enlarged.
    const QSize most(std::max(1, int(fitted.width() / 72 * kMaximumImageDpi)),
                     std::max(1, int(fitted.height() / 72 * kMaximumImageDpi)));
    if (pixels.width() > most.width() || pixels.height() > most.height())
      pixels = pixels.scaled(most, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Centred across the content width at the current position.
    const QRectF target(content_.left() + (content_.width() - drawn.width()) / 2, y_, drawn.width(), drawn.height());
    painter_.drawImage(target, pixels);
    y_ += drawn.height();
  }

 private:
  // One line of the source text, in pieces cut at a blank near the piece's end.
  void paragraph(QStringView line, const QFont& font, const QTextOption& option) {
    // An empty line still goes through lines(), as an empty piece, since the loop below would skip
    // it; it reports no progress.
    if (line.isEmpty()) {
      lines(QString(), font, option);
      return;
    }
    while (!line.isEmpty()) {
      // A line of 20000 characters is cut at 8000, or just after its last blank in the first 8000
      // if that blank lies past the 4000th; a cut that would leave a high surrogate last moves
      // back one, so a surrogate pair stays together.
      qsizetype cut = std::min(line.size(), kPieceLength);
      if (cut < line.size()) {
        const qsizetype blank = line.left(cut).lastIndexOf(u' ');
        if (blank > cut / 2) cut = blank + 1;
        if (line[cut - 1].isHighSurrogate()) --cut;
      }
      lines(line.left(cut).toString(), font, option);
      line = line.mid(cut);
      // Progress advances by the characters of each piece once it is drawn.
      advance(cut);
    }
  }

  void lines(const QString& piece, const QFont& font, const QTextOption& option) {
    // Laid out against the writer, so the metrics and the line width are in its 1200-dpi dots.
    QTextLayout layout(piece, font, &writer_);
    layout.setTextOption(option);
    layout.beginLayout();
    // All lines are broken first, then each is drawn after its own room check, so a paragraph can
    // break across pages between any two lines.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLeadingIncluded(true);
      line.setLineWidth(content_.width());
    }
    layout.endLayout();
    for (int i = 0; i < layout.lineCount(); ++i) {
      QTextLine line = layout.lineAt(i);
      room(line.height());
      line.draw(&painter_, QPointF(content_.left(), y_));
      y_ += line.height();
    }
  }

  // Goes on to a new page unless |height| fits below what is already on this one.
  void room(double height) {
    // An element at the very top of a page stays there even when it is taller than the content
    // area, so an oversized line or picture is drawn there instead of moving on from page to page.
    if (y_ + height <= content_.bottom() || y_ <= content_.top()) return;
    writer_.newPage();
    y_ = content_.top();
  }

  QPdfWriter& writer_;
  QPainter& painter_;
  double scale_;
  PrintProgress progress_;
  qint64 total_ = 0;
  qint64 done_ = 0;
  QRectF content_;
  double y_ = 0;
};

QFont fontOfSize(double points, bool bold = false) {
  QFont font;
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

// Auto-transform applies the image's own orientation tag, so a rotated photograph prints upright.
QImage readPicture(const QString& path) {
  QImageReader reader(path);
  reader.setAutoTransform(true);
  return reader.read();
}

// Wraps bytes that are already known in the Task type that a Layout must return.
QCoro::Task<QByteArray> constantBytes(QByteArray bytes) { co_return bytes; }

}  // namespace

QString _printableSavedTextForItem(const SavedText& file, const QString& blockText) {
  // Only a "list" File is changed: "[X] done" becomes "[x] done", and every other line stays as it
  // is.
  if (file.fileType() != QLatin1String("list")) return blockText;
  QStringList lines = blockText.split(u'\n');
  for (QString& line : lines)
    if (line.startsWith(QLatin1String("[X] "))) line[1] = u'x';
  return lines.join(u'\n');
}

QByteArray buildSavedTextPrintPdfNow(const SavedText& file, const PdfPageFormat& format, PrintProgress progress) {
  // Progress counts characters; a picture counts as a page of text.
  constexpr qint64 kPictureWeight = 3000;
  const QList<QuonContentBlock> blocks = file.effectiveBlocks();
  // Starts at 1 so the total is never zero, even for a File with no text or pictures; a File with
  // 500 text characters and one picture totals 3501.
  qint64 total = 1;
  for (const QuonContentBlock& block : blocks) {
    if (block.type() == QLatin1String("text")) total += block.text().size();
    if (block.type() == QLatin1String("image")) total += kPictureWeight;
  }
  QByteArray bytes;
  {
    // The buffer, writer and painter live only in this scope; painter.end() finishes the PDF
    // before the bytes go on to withAuthor.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(kResolution);
    writer.setTitle(file.name());
    writer.setCreator(QStringLiteral("Marrowvane"));
    // ExactMatch keeps the format's own size instead of snapping to a nearby standard paper, and
    // the zero margins leave PageFlow's 36-point inset as the only margin.
    const QPageSize paper(QSizeF(format.width, format.height), QPageSize::Point, QString(), QPageSize::ExactMatch);
    writer.setPageLayout(QPageLayout(paper, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPainter painter;
    if (!painter.begin(&writer)) throw PrintError("The print document could not be started.");
    // Pictures go into the PDF as they are, not as JPEG.
    painter.setRenderHint(QPainter::LosslessImageRendering);
    // PageFlow throws PrintError for a paper too small and PrintCancelled on cancel; either one
    // leaves this scope with the bytes unused.
    PageFlow flow(writer, painter, format, progress, total);

    flow.text(file.name(), fontOfSize(kTitleSize, true));
    flow.gap(kTitleGap);
    const QFont folderFont = fontOfSize(kFolderSize);
    if (!file.folder().isEmpty()) flow.text(QStringLiteral("Folder 1: ") + file.folder(), folderFont);
    if (!file.folder2().isEmpty()) flow.text(QStringLiteral("Folder 2: ") + file.folder2(), folderFont);
    if (!file.folder().isEmpty() || !file.folder2().isEmpty()) flow.gap(kFolderGap);

    // On A4 this is 0.55 × (841.89 − 113.38) ≈ 400.7 points.
    const double imageHeightLimit = kImageHeightShare * (format.height - format.marginTop - format.marginBottom);
    const QFont textFont = fontOfSize(kTextSize);
    const QFont failureFont = fontOfSize(kImageFailureSize);
    for (const QuonContentBlock& block : blocks) {
      if (block.type() == QLatin1String("text")) {
        const QString text = _printableSavedTextForItem(file, block.text());
        // An empty text block gets no gap either.
        if (text.isEmpty()) continue;
        flow.text(text, textFont);
        flow.gap(kBlockGap);
      } else if (block.type() == QLatin1String("image")) {
        // A picture whose file is missing is skipped with no text, gap or progress; one that
        // exists but cannot be decoded prints a notice in its place.
        if (block.imagePath().isEmpty() || !QFileInfo::exists(block.imagePath())) continue;
        const QImage picture = readPicture(block.imagePath());
        if (picture.isNull())
          flow.text(QStringLiteral("[Image could not be printed]"), failureFont);
        else
          flow.image(picture, imageHeightLimit);
        flow.gap(kBlockGap);
        // Each picture that was read, drawn or not, advances the progress by the weight it added
        // to the total.
        flow.advance(kPictureWeight);
      }
    }
    if (!painter.end()) throw PrintError("The print document could not be written.");
  }
  // /Author is added afterwards by rewriting the finished bytes through qpdf.
  return withAuthor(bytes, QStringLiteral("Marrowvane"));
}

QCoro::Task<QByteArray> _buildSavedTextPrintPdf(SavedText file, PdfPageFormat format, PrintProgress progress) {
  // The lambda holds its own copy of the File and a copy of the progress that shares its state; a
  // cancel inside the build returns empty bytes instead of throwing.
  auto build = [file = std::move(file), format, progress]() -> QByteArray {
    try {
      return buildSavedTextPrintPdfNow(file, format, progress);
    } catch (const PrintCancelled&) {
      return {};
    }
  };
  QByteArray built;
  try {
    built = co_await runInBackgroundAs<PrintError>(std::move(build));
  } catch (const PrintError&) {
    // Once cancelled, nobody waits for the document or its failure.
    if (!progress.isCancelled()) throw;
  }
  // A cancel that arrives after a finished build still yields empty bytes.
  if (progress.isCancelled()) co_return QByteArray();
  co_return built;
}

QByteArray withAuthor(const QByteArray& pdf, const QString& author) {
  try {
    QPDF document;
    document.setSuppressWarnings(true);
    // qpdf failures, including bytes that are not a PDF, arrive as std::exception and are rethrown
    // below as PrintError.
    document.processMemoryFile("print layout", pdf.constData(), size_t(pdf.size()));
    QPDFObjectHandle trailer = document.getTrailer();
    QPDFObjectHandle info = trailer.getKey("/Info");
    // A document without an /Info dictionary gets a new indirect one in its trailer.
    if (!info.isDictionary()) {
      info = document.makeIndirectObject(QPDFObjectHandle::newDictionary());
      trailer.replaceKey("/Info", info);
    }
    info.replaceKey("/Author", QPDFObjectHandle::newUnicodeString(author.toStdString()));
    QPDFWriter writer(document);
    writer.setOutputMemory();
    writer.write();
    const std::shared_ptr<Buffer> written = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(written->getBuffer()), qsizetype(written->getSize()));
  } catch (const std::exception& e) {
    throw PrintError(std::string("The print document could not be finished: ") + e.what());
  }
}

QCoro::Task<QByteArray> readPdfFile(QString path) {
  // nullopt stands for a file that would not open, so an empty file still reads as empty bytes
  // rather than as an error.
  auto read = [path]() -> std::optional<QByteArray> {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
  };
  const std::optional<QByteArray> bytes = co_await QtConcurrent::run(std::move(read));
  if (!bytes) throw PrintError("The PDF file could not be read.");
  co_return *bytes;
}

QCoro::Task<> printSavedText(PrintQuestions& print, QWidget* parent, SavedText file) {
  // A signed File prints its first PDF block that has a path, as long as that path is a file;
  // otherwise it falls through to the ordinary layout.
  if (file.fileType() == QLatin1String("signed")) {
    QString signedPdf;
    for (const QuonContentBlock& block : file.effectiveBlocks()) {
      if (block.type() == QLatin1String("pdf") && !block.pdfPath().isEmpty()) {
        signedPdf = block.pdfPath();
        break;
      }
    }
    if (!signedPdf.isEmpty() && QFileInfo(signedPdf).isFile()) {
      const QByteArray bytes = co_await readPdfFile(signedPdf);
      // The fixed bytes ignore the format and the progress, so another paper gives the same
      // document.
      PrintQuestions::Layout layout = [bytes](PdfPageFormat, PrintProgress) { return constantBytes(bytes); };
      co_await print.layoutPdf(parent, file.name(), std::move(layout));
      co_return;
    }
  }
  // The name is read before the File moves into the lambda.
  const QString jobName = file.name();
  PrintQuestions::Layout layout = [file = std::move(file)](PdfPageFormat format, PrintProgress progress) {
    return _buildSavedTextPrintPdf(file, format, std::move(progress));
  };
  co_await print.layoutPdf(parent, jobName, std::move(layout));
}

QCoro::Task<> printPdfFile(PrintQuestions& print, QWidget* parent, QString pdfPath) {
  // A read failure throws here, before the print service is asked.
  const QByteArray bytes = co_await readPdfFile(std::move(pdfPath));
  PrintQuestions::Layout layout = [bytes](PdfPageFormat, PrintProgress) { return constantBytes(bytes); };
  co_await print.layoutPdf(parent, QStringLiteral("Document"), std::move(layout));
}

}  // namespace saved_text_print

}  // namespace marrowvane
