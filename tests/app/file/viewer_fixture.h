/*
 * Shared helpers for the viewer, print and signing tests. Two probe classes reach private members
 * of the viewer page and of the link-aware text view. Two fakes, for the print questions and the
 * link opener, record every call and can be set to fail. ViewerFixture, built on EditorFixture,
 * makes Letter PDFs and pictures, stores them as media, and inspects PDFs either by running the
 * poppler command-line tools on a temporary file or by rendering pages with QPdfDocument.
 */
#pragma once

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QMap>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryFile>
#include <QUrl>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/file/signing/pdf_signing.h"
#include "app/file/viewer/link_aware_text.h"
#include "app/file/print/print_questions.h"
#include "app/file/viewer/saved_text_view_page.h"
#include "editor_fixture.h"
#include "test_support.h"

namespace marrowvane {

// Reaches the viewer's own actions and widgets.
class SavedTextViewPageProbe {
 public:
  // These forwarders read private members directly, which compiles only because the page grants
  // this class access. They hand back the page's own pointers and take no ownership.
  static QCoro::Task<> printFile(SavedTextViewPage& page) { return page._printFile(); }
  static void toggle(SavedTextViewPage& page, int block, int line) { page._toggleChecklistLine(block, line); }
  static QWidget* appBar(SavedTextViewPage& page) { return page.appBar_; }
  static QWidget* maximizeStrip(SavedTextViewPage& page) { return page.maximizeStrip_; }
  static QToolButton* maximizeInBar(SavedTextViewPage& page) { return page.maximizeInBar_; }
  static QToolButton* maximizeInStrip(SavedTextViewPage& page) { return page.maximizeInStrip_; }
  static QToolButton* copyAction(SavedTextViewPage& page) { return page.copyAction_; }
  static QToolButton* editAction(SavedTextViewPage& page) { return page.editAction_; }
  static QMenu* menu(SavedTextViewPage& page) { return page.menu_; }
  static QLabel* title(SavedTextViewPage& page) { return page.title_; }
  static QLabel* titleMark(SavedTextViewPage& page) { return page.titleMark_; }
  static WrappingLabel* name(SavedTextViewPage& page) { return page.name_; }
  static WrappingLabel* folder1(SavedTextViewPage& page) { return page.folder1_; }
  static WrappingLabel* folder2(SavedTextViewPage& page) { return page.folder2_; }
  static QFrame* signedBanner(SavedTextViewPage& page) { return page.signedBanner_; }
  static QPushButton* copyAll(SavedTextViewPage& page) { return page.copyAll_; }
  // The view of each effective block, null where a block shows nothing.
  static const QList<QWidget*>& blockViews(SavedTextViewPage& page) { return page.blockViews_; }
};

class LinkAwareTextProbe {
 public:
  static QCoro::Task<> openLink(LinkAwareText& view, QString text) { return view._openLink(std::move(text)); }
  // Where the middle of document position |position| is drawn, in viewport pixels.
  static QPoint pointOf(LinkAwareText& view, qsizetype position) {
    // The middle of the character at |position| is taken as halfway between the cursor rectangles
    // just before and just after it, at the first rectangle's vertical centre. A character between
    // x 10 and x 18 gives x 14.
    QTextCursor cursor(view.document());
    cursor.setPosition(int(position));
    const QRect before = view.cursorRect(cursor);
    cursor.setPosition(int(position) + 1);
    const QRect after = view.cursorRect(cursor);
    return QPoint((before.left() + after.left()) / 2, before.center().y());
  }
};

namespace test {

// A zig-zag signature across the pad.
inline SignatureStrokes Zigzag() {
  // A single stroke of five points that alternates between low and high.
  return {{QPointF(0.05, 0.8), QPointF(0.3, 0.1), QPointF(0.55, 0.9), QPointF(0.8, 0.1), QPointF(0.95, 0.7)}};
}

// Records every print; asks the layout for each format in |formats|.
class FakePrintQuestions : public PrintQuestions {
 public:
  // |jobs| gets every job name, even when the print fails. |documents| gets one PDF per entry of
  // |formats| for each call, in that order.
  std::vector<QString> jobs;
  std::vector<QByteArray> documents;
  std::vector<PdfPageFormat> formats = {PdfPageFormat::a4()};
  bool fails = false;

  QCoro::Task<> layoutPdf(QWidget*, QString jobName, Layout layout) override {
    jobs.push_back(jobName);
    // Throws after the job name has been recorded, so a test can see that printing was attempted.
    if (fails) throw std::runtime_error("no printer is set up");
    // The loop walks a copy of |formats|, so changes to the list while a layout is suspended
    // cannot disturb it. Each layout is awaited before the next one starts.
    for (const PdfPageFormat& format : std::vector<PdfPageFormat>(formats)) documents.push_back(co_await layout(format, PrintProgress()));
  }
};

class FakeLinkOpener : public LinkOpener {
 public:
  std::vector<QUrl> opened;
  bool answer = true;
  bool throws = false;

  // Records each URL before throwing or answering, so even a failed open shows up in |opened|.
  QCoro::Task<bool> openUrl(QUrl url) override {
    opened.push_back(url);
    if (throws) throw std::runtime_error("the platform failed");
    co_return answer;
  }
};

// A store, a Documents folder and the files a viewer shows.
class ViewerFixture : public EditorFixture {
 public:
  // A PDF of |pages| Letter pages, each with its number in large type and a red box.
  static QByteArray letterPdf(int pages) {
    // At 72 dpi with no margins, a Letter page is 612 by 792 units, so the coordinates below are
    // points. The label spans the full width, and the 200 by 150 box starting at x 206 is centred,
    // since 206 + 100 = 306, half of 612.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
      // A new page is started only between pages, so |pages| 2 yields exactly two.
      if (i > 0) writer.newPage();
      QFont font;
      font.setPixelSize(48);
      painter.setFont(font);
      painter.drawText(QRect(0, 60, 612, 80), Qt::AlignCenter, QStringLiteral("Page %1").arg(i + 1));
      painter.fillRect(QRect(206, 300, 200, 150), QColor(220, 30, 30));
    }
    // Ending the painter finishes the PDF before the buffer's bytes are returned.
    painter.end();
    return bytes;
  }

  QString storedPdf(const QString& name, int pages) { return storedFile(MediaKind::Pdf, name, letterPdf(pages)); }
  QString storedPicture(const QString& name, QSize size, QColor color = Qt::blue) {
    return storedFile(MediaKind::Image, name, png(size, color));
  }

  // What poppler's tools say of |pdf|.
  static QString run(const char* program, QStringList arguments, const QByteArray& pdf) {
    // Writes the PDF to a temporary file that the tool reads by name. The flush puts the bytes on
    // disk before the process starts, and the file is removed when |file| goes out of scope.
    QTemporaryFile file;
    EXPECT_TRUE(file.open());
    file.write(pdf);
    file.flush();
    QProcess process;
    arguments.append(file.fileName());
    // pdftotext takes an output name after the input, and "-" sends the text to standard output,
    // which is what is read back.
    if (QLatin1String(program) == QLatin1String("pdftotext")) arguments.append(QStringLiteral("-"));
    process.start(QString::fromLatin1(program), arguments);
    // Waits up to 20 seconds. A timeout or a non-zero exit adds a test failure but still returns
    // whatever output there was.
    EXPECT_TRUE(process.waitForFinished(20000)) << program;
    EXPECT_EQ(process.exitCode(), 0) << program << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
  }
  // Each "Key: value" line is split at its first colon, and the value is trimmed, so "Pages:
  // 2" gives Pages → "2". Lines with no colon, or with one at the very start, are skipped.
  static QMap<QString, QString> pdfInfo(const QByteArray& pdf) {
    QMap<QString, QString> info;
    for (const QString& line : run("pdfinfo", {}, pdf).split(u'\n')) {
      const qsizetype colon = line.indexOf(u':');
      if (colon > 0) info.insert(line.left(colon), line.mid(colon + 1).trimmed());
    }
    return info;
  }
  // Page |number| (from 1) of |pdf| drawn at |dpi| onto white.
  static QImage renderedPage(const QByteArray& pdf, int number, double dpi) {
    // QBuffer needs a non-const array, so the input is copied first.
    QByteArray bytes = pdf;
    QBuffer source(&bytes);
    source.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&source);
    const QSizeF points = document.pagePointSize(number - 1);
    // Page numbers from 1 become QPdfDocument's zero-based index. The size in pixels is points ×
    // dpi / 72, so a Letter page at 144 dpi renders 1224 by 1584.
    const QImage drawn = document.render(number - 1, QSize(qRound(points.width() * dpi / 72), qRound(points.height() * dpi / 72)));
    // The render is painted onto a white RGB32 image, so any transparent parts come out as white
    // paper.
    QImage page(drawn.size(), QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.drawImage(0, 0, drawn);
    return page;
  }
  static QString pdfText(const QByteArray& pdf) { return run("pdftotext", {}, pdf); }
  // pdfimages -list: one row per image, its columns split at blanks.
  static std::vector<QStringList> pdfImages(const QByteArray& pdf) {
    std::vector<QStringList> rows;
    const QStringList lines = run("pdfimages", {QStringLiteral("-list")}, pdf).split(u'\n', Qt::SkipEmptyParts);
    // Skips the two header lines of pdfimages -list and splits each later row at runs of blanks.
    for (qsizetype i = 2; i < lines.size(); ++i) rows.push_back(lines[i].split(u' ', Qt::SkipEmptyParts));
    return rows;
  }
};

}  // namespace test
}  // namespace marrowvane
