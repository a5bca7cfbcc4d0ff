/*
 * Exercises three PDF views: PdfPageRaster, which turns PDF bytes or a file into page images and
 * reports through the signals opened, pageRendered, pageEncoded, finished and failed;
 * QuonInlinePdfBlock, an inline section that switches between collapsed, expanded and error-card
 * widgets; and QuonPdfViewerPage, the full page with print, sign and back buttons. Test PDFs come
 * from the ViewerFixture helpers letterPdf, storedPdf and storedFile. Each check waits on the
 * event loop with RunUntil or RunFor, because rendering finishes after the call that starts it.
 * The block tests also track when pages are kept, drawn again or dropped across open, close and
 * file changes.
 */
#include <QDir>
#include <QLabel>
#include <QPdfDocument>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <set>
// The qpdf headers read this macro when they are included, so it must be defined before them.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "app/file/pdf/pdf_page_raster.h"
#include "app/file/pdf/quon_inline_pdf_block.h"
#include "app/file/pdf/quon_pdf_viewer_page.h"
#include "tests/app/file/viewer_fixture.h"

namespace marrowvane {

// Gives the tests the block's inner widgets so they can click and inspect them. It sits in
// marrowvane rather than the anonymous namespace, so it has a name that code elsewhere can refer
// to.
class QuonInlinePdfBlockProbe {
 public:
  static QWidget* collapsed(QuonInlinePdfBlock& block) { return block.collapsed_; }
  static QWidget* errorCard(QuonInlinePdfBlock& block) { return block.errorCard_; }
  static QWidget* expanded(QuonInlinePdfBlock& block) { return block.expanded_; }
  static QPushButton* close(QuonInlinePdfBlock& block) { return block.close_; }
  static QToolButton* maximize(QuonInlinePdfBlock& block) { return block.maximize_; }
};

namespace {

using PdfProbe = QuonInlinePdfBlockProbe;
using test::Await;
using test::RunUntil;

// A valid PDF without a single page.
QByteArray pagelessPdf() {
  // emptyPDF gives a valid document with a catalogue but no pages, which is the pageless case the
  // block must survive.
  QPDF pdf;
  pdf.emptyPDF();
  QPDFWriter writer(pdf);
  // The writer keeps the output in memory, so no temporary file is involved.
  writer.setOutputMemory();
  writer.write();
  const std::shared_ptr<Buffer> written = writer.getBufferSharedPointer();
  // QByteArray copies the bytes, so the result stays valid after the qpdf Buffer is released at
  // the end of the function.
  return QByteArray(reinterpret_cast<const char*>(written->getBuffer()), qsizetype(written->getSize()));
}

class PdfPagesTest : public test::ViewerFixture {
 protected:
  // Objects queued with deleteLater by the blocks and rasters are destroyed here, while the
  // fixture's files and state still exist.
  void TearDown() override {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ViewerFixture::TearDown();
  }

  struct Opened {
    QString path, title;
  };
  // One entry per openFullScreen call, in call order. Tests wait for its size to grow.
  std::vector<Opened> fullPages;

  // Every block gets the title "Seed catalogue" and an empty signed handler. It is resized and
  // shown because isVisible on its inner widgets is only true once the top-level widget is shown.
  std::unique_ptr<QuonInlinePdfBlock> block(const QString& path, bool startExpanded = false) {
    QuonInlinePdfBlock::Services services;
    // The PdfSignedHandler argument is ignored; only the path and title are recorded.
    services.openFullScreen = [this](QString pdfPath, QString title, PdfSignedHandler) -> QCoro::Task<> {
      return remember(this, std::move(pdfPath), std::move(title));
    };
    auto shown = std::make_unique<QuonInlinePdfBlock>(path, QStringLiteral("Seed catalogue"), PdfSignedHandler{},
                                                      startExpanded, std::move(services));
    shown->resize(600, 400);
    shown->show();
    return shown;
  }
  // Path and title are taken by value, so the coroutine frame owns its own copies and no reference
  // can dangle if the task runs after the caller's strings are gone.
  static QCoro::Task<> remember(PdfPagesTest* test, QString path, QString title) {
    test->fullPages.push_back({std::move(path), std::move(title)});
    co_return;
  }
};

TEST_F(PdfPagesTest, RasterDrawsEveryPageOnWhiteInOrderAndEncodesIt) {
  PdfPageRaster raster;
  QSignalSpy opened(&raster, &PdfPageRaster::opened);
  QSignalSpy rendered(&raster, &PdfPageRaster::pageRendered);
  QSignalSpy encoded(&raster, &PdfPageRaster::pageEncoded);
  QSignalSpy finished(&raster, &PdfPageRaster::finished);
  // The second argument is the resolution. At 100 dots per inch a letter page becomes 850 by 1100
  // pixels.
  raster.start(letterPdf(3), 100);
  // finished must be seen exactly once before any other signal is checked. Every count below is
  // read after the raster has ended.
  ASSERT_TRUE(RunUntil([&] { return finished.count() == 1; }));
  ASSERT_EQ(opened.count(), 1);
  EXPECT_EQ(opened[0][0].toInt(), 3);
  ASSERT_EQ(rendered.count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rendered[i][0].toInt(), i);
    const QImage page = rendered[i][1].value<QImage>();
    // 8.5 by 11 inches at 100 dots per inch.
    EXPECT_EQ(page.size(), QSize(850, 1100));
    // A corner pixel shows the page is drawn on a white background rather than a transparent one.
    EXPECT_EQ(page.pixelColor(5, 5), QColor(Qt::white));
    EXPECT_GT(page.pixelColor(425, 520).red(), 180);  // the red box
  }
  ASSERT_EQ(encoded.count(), 3);
  // The order of the encoded pages is not checked. Three signals whose indexes form {0, 1, 2} show
  // that each page was encoded exactly once.
  std::set<int> indexes;
  for (const QList<QVariant>& page : encoded) {
    indexes.insert(page[0].toInt());
    EXPECT_EQ(QImage::fromData(page[1].toByteArray(), "PNG").size(), QSize(850, 1100));
  }
  EXPECT_EQ(indexes, (std::set<int>{0, 1, 2}));
}

TEST_F(PdfPagesTest, RasterReadsAFileAndScalesTheFirstPagesToTheirWidth) {
  const QString path = storedPdf(QStringLiteral("preview.pdf"), 3);
  PdfPageRaster raster;
  QSignalSpy rendered(&raster, &PdfPageRaster::pageRendered);
  QSignalSpy finished(&raster, &PdfPageRaster::finished);
  // Previews are 425 pixels wide and made only for the first 2 pages. Halving 850 by 1100 gives
  // 425 by 550, and the box sampled at 425,520 on the full page moves to about 212,260.
  raster.setPreviewWidth(425, 2);
  raster.startFile(path, 100);
  ASSERT_TRUE(RunUntil([&] { return finished.count() == 1; }));
  ASSERT_EQ(rendered.count(), 3);
  for (int i = 0; i < 3; ++i) {
    // The full-resolution image in argument 1 stays 850 by 1100, whatever the preview width.
    EXPECT_EQ(rendered[i][1].value<QImage>().size(), QSize(850, 1100));
    // Argument 3 carries the preview, which is a null QImage for pages beyond the preview count.
    const QImage preview = rendered[i][3].value<QImage>();
    if (i < 2) {
      ASSERT_EQ(preview.size(), QSize(425, 550)) << "page " << i;
      EXPECT_EQ(preview.pixelColor(3, 3), QColor(Qt::white));
      EXPECT_GT(preview.pixelColor(212, 260).red(), 180);  // the red box, halved
    } else {
      EXPECT_TRUE(preview.isNull());
    }
  }
}

TEST_F(PdfPagesTest, RasterOfAFileThatCannotBeReadFails) {
  PdfPageRaster raster;
  QSignalSpy failed(&raster, &PdfPageRaster::failed);
  QSignalSpy opened(&raster, &PdfPageRaster::opened);
  raster.startFile(QDir(documents()).filePath(QStringLiteral("missing.pdf")), 100);
  ASSERT_TRUE(RunUntil([&] { return failed.count() == 1; }));
  EXPECT_EQ(failed[0][0].toString(), QStringLiteral("The PDF file could not be read."));
  // A file that cannot be read fails before opening, so opened is never emitted.
  EXPECT_EQ(opened.count(), 0);
}

TEST_F(PdfPagesTest, RasterOfSomethingThatIsNoPdfFails) {
  PdfPageRaster raster;
  QSignalSpy failed(&raster, &PdfPageRaster::failed);
  QSignalSpy rendered(&raster, &PdfPageRaster::pageRendered);
  raster.start("this is not a PDF", 100);
  ASSERT_TRUE(RunUntil([&] { return failed.count() == 1; }));
  EXPECT_EQ(rendered.count(), 0);
}

// The raster is destroyed in the inner scope while 40 pages are still pending. The 300 ms run
// afterwards shows that destruction stops the work and no queued pageRendered reaches the lambda.
TEST_F(PdfPagesTest, ARasterThatGoesStopsAndAnnouncesNothingMore) {
  int announced = 0;
  {
    PdfPageRaster raster;
    QObject::connect(&raster, &PdfPageRaster::pageRendered, [&] { ++announced; });
    raster.start(letterPdf(40), 100);
  }
  test::RunFor(std::chrono::milliseconds(300));
  EXPECT_EQ(announced, 0);
}

TEST_F(PdfPagesTest, OpenCloseOpenDrawsEachPageOnce) {
  auto shown = block(storedPdf(QStringLiteral("three.pdf"), 3));
  // Nothing is drawn until the section opens.
  EXPECT_TRUE(PdfProbe::collapsed(*shown)->isVisible());
  EXPECT_FALSE(PdfProbe::expanded(*shown)->isVisible());
  // Running the loop briefly shows that no rendering starts on its own while the section is
  // collapsed.
  test::RunFor(std::chrono::milliseconds(50));
  EXPECT_EQ(shown->pagesRendered(), 0);

  QTest::mouseClick(PdfProbe::collapsed(*shown), Qt::LeftButton);
  EXPECT_TRUE(shown->isExpanded());
  // isLoading is already true straight after the click, so the open state is set synchronously and
  // the pages follow asynchronously.
  EXPECT_TRUE(shown->isLoading());
  ASSERT_TRUE(RunUntil([&] { return shown->isLoaded(); }));
  EXPECT_EQ(shown->pagesRendered(), 3);
  EXPECT_EQ(shown->shownPageCount(), 3);
  EXPECT_EQ(shown->pages().size(), 3);
  // The pages are kept as PNG bytes, and each one must decode.
  for (const QByteArray& png : shown->pages()) EXPECT_FALSE(QImage::fromData(png, "PNG").isNull());

  PdfProbe::close(*shown)->click();
  EXPECT_FALSE(shown->isExpanded());
  EXPECT_TRUE(PdfProbe::collapsed(*shown)->isVisible());
  QTest::mouseClick(PdfProbe::collapsed(*shown), Qt::LeftButton);
  // The pages kept show at once; nothing is drawn again.
  EXPECT_TRUE(shown->isExpanded());
  EXPECT_TRUE(shown->isLoaded());
  EXPECT_FALSE(shown->isLoading());
  // The loop runs for 100 ms after reopening so that any redraw would have time to raise
  // pagesRendered above 3.
  test::RunFor(std::chrono::milliseconds(100));
  EXPECT_EQ(shown->pagesRendered(), 3);
  EXPECT_EQ(shown->shownPageCount(), 3);

  // The maximize button hands the path and the block's title to services.openFullScreen, which
  // fills fullPages.
  PdfProbe::maximize(*shown)->click();
  ASSERT_TRUE(RunUntil([&] { return fullPages.size() == 1; }));
  EXPECT_EQ(fullPages[0].title, QStringLiteral("Seed catalogue"));
}

TEST_F(PdfPagesTest, ASectionThatStartsOpenDrawsAtOnce) {
  // With startExpanded set, drawing begins without a click.
  auto shown = block(storedPdf(QStringLiteral("signed.pdf"), 2), true);
  EXPECT_TRUE(shown->isExpanded());
  ASSERT_TRUE(RunUntil([&] { return shown->isLoaded(); }));
  EXPECT_EQ(shown->pagesRendered(), 2);
}

TEST_F(PdfPagesTest, APdfWithoutPagesShowsTheTitleAndClose) {
  auto shown = block(storedFile(MediaKind::Pdf, QStringLiteral("empty.pdf"), pagelessPdf()), true);
  // The wait stops on success or on error, so a wrong outcome fails the expectation below instead
  // of timing out.
  ASSERT_TRUE(RunUntil([&] { return shown->isLoaded() || shown->error(); }));
  // gtest only evaluates the streamed message when the expectation fails, so error() is
  // dereferenced only when it holds a value.
  EXPECT_FALSE(shown->error()) << shown->error()->toStdString();
  EXPECT_EQ(shown->shownPageCount(), 0);
  // With zero pages the close button still shows, so the section can be collapsed again.
  EXPECT_TRUE(PdfProbe::close(*shown)->isVisible());
}

TEST_F(PdfPagesTest, AFileThatCannotBeDrawnShowsTheErrorCardWhichOpensTheFullPage) {
  auto shown = block(storedFile(MediaKind::Pdf, QStringLiteral("bad.pdf"), "no PDF inside"), true);
  ASSERT_TRUE(RunUntil([&] { return shown->error().has_value(); }));
  EXPECT_TRUE(PdfProbe::errorCard(*shown)->isVisible());
  EXPECT_FALSE(PdfProbe::expanded(*shown)->isVisible());
  // Exactly one label with this object name must exist inside the card.
  const auto lines = PdfProbe::errorCard(*shown)->findChildren<QLabel*>(QStringLiteral("inlinePdfErrorText"));
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines[0]->text(), QStringLiteral("This PDF could not be displayed inline."));
  // Clicking anywhere on the error card opens the full page through openFullScreen.
  QTest::mouseClick(PdfProbe::errorCard(*shown), Qt::LeftButton);
  ASSERT_TRUE(RunUntil([&] { return fullPages.size() == 1; }));
}

TEST_F(PdfPagesTest, ANewFileDropsThePagesOfTheOldOne) {
  auto shown = block(storedPdf(QStringLiteral("old.pdf"), 3));
  QTest::mouseClick(PdfProbe::collapsed(*shown), Qt::LeftButton);
  ASSERT_TRUE(RunUntil([&] { return shown->isLoaded(); }));
  // setPdf collapses the section and drops the old file's 3 pages at once, before anything new is
  // drawn.
  shown->setPdf(storedPdf(QStringLiteral("new.pdf"), 1), QStringLiteral("New title"), {});
  EXPECT_FALSE(shown->isExpanded());
  EXPECT_FALSE(shown->isLoaded());
  EXPECT_TRUE(shown->pages().isEmpty());
  EXPECT_EQ(shown->shownPageCount(), 0);
  QTest::mouseClick(PdfProbe::collapsed(*shown), Qt::LeftButton);
  ASSERT_TRUE(RunUntil([&] { return shown->isLoaded(); }));
  EXPECT_EQ(shown->pages().size(), 1);
}

TEST_F(PdfPagesTest, AFileChangedWhileDrawingNeverFillsThePages) {
  // The 30-page file is swapped out as soon as the first page shows, while the rest are still
  // being drawn.
  auto shown = block(storedPdf(QStringLiteral("long.pdf"), 30), true);
  ASSERT_TRUE(RunUntil([&] { return shown->shownPageCount() > 0; }));
  shown->setPdf(storedPdf(QStringLiteral("short.pdf"), 1), QStringLiteral("Short"), {});
  // Open again at once (the section starts open), with the new file's one page only.
  ASSERT_TRUE(RunUntil([&] { return shown->isLoaded(); }));
  // The extra 300 ms gives any leftover pages of the long file time to arrive. Both counts staying
  // at 1 shows they are discarded.
  test::RunFor(std::chrono::milliseconds(300));
  EXPECT_EQ(shown->shownPageCount(), 1);
  EXPECT_EQ(shown->pages().size(), 1);
}

// --- the full page ---

class PdfViewerPageTest : public test::ViewerFixture {};

TEST_F(PdfViewerPageTest, ShowsTheDocumentAndPrintsItsOwnBytes) {
  const QByteArray bytes = letterPdf(3);
  const QString path = storedFile(MediaKind::Pdf, QStringLiteral("catalogue.pdf"), bytes);
  test::FakePrintQuestions print;
  // Only print is given. The sign service is left empty, and the check below shows that no signPdf
  // button is created without it.
  QuonPdfViewerPage page(path, QStringLiteral("Seed catalogue"), {}, {.print = &print, .sign = {}});
  page.resize(800, 600);
  page.show();
  ASSERT_TRUE(RunUntil([&] { return page.isLoaded(); }));
  // The embedded QPdfDocument reports the 3 pages of the stored bytes.
  EXPECT_EQ(page.document()->pageCount(), 3);
  EXPECT_FALSE(page.findChild<QToolButton*>(QStringLiteral("signPdf")));
  page.findChild<QToolButton*>(QStringLiteral("printPdf"))->click();
  ASSERT_TRUE(RunUntil([&] { return !print.documents.empty(); }));
  EXPECT_EQ(print.jobs, std::vector<QString>{QStringLiteral("Document")});
  // The printed document is the file's own bytes, unchanged and not re-rendered. The print job is
  // named "Document".
  EXPECT_EQ(print.documents[0], bytes);
  QSignalSpy finished(&page, &AppPage::finished);
  page.findChild<QToolButton*>(QStringLiteral("back"))->click();
  // The back button emits AppPage::finished synchronously, once.
  EXPECT_EQ(finished.count(), 1);
}

TEST_F(PdfViewerPageTest, AFileThatIsNoPdfSaysSo) {
  QuonPdfViewerPage page(storedFile(MediaKind::Pdf, QStringLiteral("bad.pdf"), "nope"), QStringLiteral("Bad"), {}, {});
  page.show();
  // isLoaded also becomes true when loading fails; the failure label then shows instead of pages.
  ASSERT_TRUE(RunUntil([&] { return page.isLoaded(); }));
  auto* failure = page.findChild<QLabel*>(QStringLiteral("pdfFailure"));
  EXPECT_TRUE(failure->isVisible());
}

// Both helpers are coroutines that take their arguments by value, so the values live in the
// coroutine frame.
QCoro::Task<std::optional<QString>> answer(std::optional<QString> path) { co_return path; }
QCoro::Task<> note(std::vector<QString>* into, QString path) {
  into->push_back(std::move(path));
  co_return;
}

TEST_F(PdfViewerPageTest, SignPdfHandsTheCopyOverAndCloses) {
  const QString path = storedPdf(QStringLiteral("form.pdf"), 1);
  std::vector<QString> handed;
  std::optional<QString> signedCopy;
  QuonPdfViewerPage::Services services;
  // signedCopy is captured by reference, so each click returns whatever it holds at that moment:
  // first nullopt, then the path.
  services.sign = [&signedCopy](QuonPdfViewerPage&) { return answer(signedCopy); };
  QuonPdfViewerPage page(path, QStringLiteral("Form"), [&handed](QString copy) { return note(&handed, std::move(copy)); },
                         services);
  QSignalSpy finished(&page, &AppPage::finished);
  auto* sign = page.findChild<QToolButton*>(QStringLiteral("signPdf"));
  ASSERT_TRUE(sign);
  EXPECT_EQ(sign->text(), QStringLiteral("Sign PDF"));
  // Giving up on the signing page leaves the page open.
  sign->click();
  // nullopt stands for giving up. Nothing is handed over and finished stays at 0.
  test::RunFor(std::chrono::milliseconds(20));
  EXPECT_TRUE(handed.empty());
  EXPECT_EQ(finished.count(), 0);
  signedCopy = QStringLiteral("/docs/quon_pdfs/form_signed.pdf");
  sign->click();
  ASSERT_TRUE(RunUntil([&] { return finished.count() == 1; }));
  // With a path returned, the signed handler receives it and the page then finishes.
  EXPECT_EQ(handed, std::vector<QString>{*signedCopy});
}

}  // namespace
}  // namespace marrowvane
