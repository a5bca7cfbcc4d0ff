/*
 * Checks how saved_text_print turns a SavedText into a PDF and how it prints.
 * _buildSavedTextPrintPdf builds the document, and its output is read back with the fixture's
 * pdfInfo, pdfText and pdfImages helpers. buildSavedTextPrintPdfNow is the synchronous builder; it
 * reports progress into a PrintProgress and throws PrintCancelled once that progress is cancelled.
 * printSavedText and printPdfFile send finished bytes to a FakePrintQuestions. Its formats list is
 * the set of papers the printer asks for, and each document produced is recorded.
 */
#include <QImage>
#include <gtest/gtest.h>

#include "app/file/print/saved_text_print.h"
#include "tests/app/file/viewer_fixture.h"

namespace marrowvane {
namespace {

using test::Await;
using namespace saved_text_print;

class SavedTextPrintTest : public test::ViewerFixture {
 protected:
  // Builds a SavedText with id 1 and the name "Garden notes". Folders are empty by default and the
  // type is "normal"; the "list" and "signed" types change how it prints.
  static SavedText file(QList<QuonContentBlock> blocks, QString folder = {}, QString folder2 = {},
                        QString type = QStringLiteral("normal")) {
    return SavedText(SavedText::Fields{.id = 1,
                                       .name = QStringLiteral("Garden notes"),
                                       .folder = std::move(folder),
                                       .folder2 = std::move(folder2),
                                       .blocks = std::move(blocks),
                                       .fileType = std::move(type)});
  }
  // Runs the async builder to completion through Await, on A4 unless another paper is given.
  static QByteArray built(const SavedText& f, PdfPageFormat format = PdfPageFormat::a4()) {
    return Await(_buildSavedTextPrintPdf(f, format));
  }
  // The page's size in points, as pdfinfo gives it ("595.28 x 841.89 pts (A4)").
  static std::pair<double, double> pageSize(const QByteArray& pdf) {
    // The pdfinfo value splits on spaces into width, "x", height and the rest, so index 0 is the
    // width and index 2 the height. A missing entry gives empty parts, which read as 0.0.
    const QStringList parts = pdfInfo(pdf).value(QStringLiteral("Page size")).split(u' ');
    return {parts.value(0).toDouble(), parts.value(2).toDouble()};
  }
};

TEST_F(SavedTextPrintTest, DocumentInformationAndPageSizes) {
  const SavedText notes = file({QuonContentBlock::textBlock(QStringLiteral("Water twice a week."))});
  const QByteArray a4 = built(notes);
  const QMap<QString, QString> info = pdfInfo(a4);
  EXPECT_EQ(info.value(QStringLiteral("Title")), QStringLiteral("Garden notes"));
  EXPECT_EQ(info.value(QStringLiteral("Author")), QStringLiteral("Marrowvane"));
  EXPECT_EQ(info.value(QStringLiteral("Creator")), QStringLiteral("Marrowvane"));
  // The producer comes from Qt's PDF writer. Only its prefix is checked, since the full string
  // carries a version.
  EXPECT_TRUE(info.value(QStringLiteral("Producer")).startsWith(QLatin1String("Qt"))) << info.value("Producer").toStdString();
  EXPECT_FALSE(info.value(QStringLiteral("CreationDate")).isEmpty());
  EXPECT_EQ(info.value(QStringLiteral("Pages")), QStringLiteral("1"));
  const auto [width, height] = pageSize(a4);
  // A4 is 210 by 297 mm, which is 595.28 by 841.89 points.
  EXPECT_NEAR(width, 595.28, 1);
  EXPECT_NEAR(height, 841.89, 1);

  const auto [letterWidth, letterHeight] = pageSize(built(notes, PdfPageFormat::letter()));
  // Letter, 8.5 by 11 inches at 72 points per inch, is exactly 612 by 792 points.
  EXPECT_NEAR(letterWidth, 612, 0.01);
  EXPECT_NEAR(letterHeight, 792, 0.01);
}

TEST_F(SavedTextPrintTest, TitleThenFoldersThenBlocks) {
  const QString text = pdfText(built(file({QuonContentBlock::textBlock(QStringLiteral("First block")),
                                           QuonContentBlock::textBlock(QStringLiteral("")),
                                           QuonContentBlock::textBlock(QStringLiteral("Second block"))},
                                          QStringLiteral("Home"), QStringLiteral("Spring"))));
  // The order is checked by text offsets. indexOf returns -1 for a missing piece, which then fails
  // the comparisons after it.
  const qsizetype title = text.indexOf(QLatin1String("Garden notes"));
  const qsizetype folder1 = text.indexOf(QLatin1String("Folder 1: Home"));
  const qsizetype folder2 = text.indexOf(QLatin1String("Folder 2: Spring"));
  const qsizetype first = text.indexOf(QLatin1String("First block"));
  const qsizetype second = text.indexOf(QLatin1String("Second block"));
  ASSERT_GE(title, 0) << text.toStdString();
  EXPECT_LT(title, folder1);
  EXPECT_LT(folder1, folder2);
  EXPECT_LT(folder2, first);
  EXPECT_LT(first, second);

  // Without folders there are no folder lines.
  const QString plain = pdfText(built(file({QuonContentBlock::textBlock(QStringLiteral("Only text"))})));
  EXPECT_FALSE(plain.contains(QLatin1String("Folder")));
  EXPECT_TRUE(plain.contains(QLatin1String("Only text")));
  // Only the folder that is set.
  const QString second2 = pdfText(built(file({}, {}, QStringLiteral("Spring"))));
  EXPECT_FALSE(second2.contains(QLatin1String("Folder 1")));
  EXPECT_TRUE(second2.contains(QLatin1String("Folder 2: Spring")));
}

TEST_F(SavedTextPrintTest, LongTextGoesOnOverSeveralPages) {
  QStringList lines;
  for (int i = 1; i <= 300; ++i) lines.append(QStringLiteral("Line number %1 of the long text").arg(i));
  const QByteArray pdf = built(file({QuonContentBlock::textBlock(lines.join(u'\n'))}));
  // 300 lines cannot fit on one page, so the text flows onto at least 5 pages.
  EXPECT_GE(pdfInfo(pdf).value(QStringLiteral("Pages")).toInt(), 5);
  const QString text = pdfText(pdf);
  EXPECT_TRUE(text.contains(QLatin1String("Line number 1 of")));
  EXPECT_TRUE(text.contains(QLatin1String("Line number 300 of")));
  // No line is lost at a page break.
  for (int i = 1; i <= 300; ++i)
    EXPECT_TRUE(text.contains(QStringLiteral("Line number %1 of").arg(i))) << i;
}

// The layout says how far it has come, and stops once the person cancels.
TEST_F(SavedTextPrintTest, TheLayoutReportsItsProgressAndStopsWhenCancelled) {
  // 3000 lines of text plus one picture make a long run of work, so both the progress and the
  // cancel check have something to measure.
  const QString text = QStringLiteral("A line of words to lay out on the page.\n").repeated(3000);
  const QString picture = storedPicture(QStringLiteral("quon_1_p.png"), QSize(40, 30));
  const SavedText long_ = file({QuonContentBlock::textBlock(text), QuonContentBlock::imageBlock(picture)});
  PrintProgress progress;
  buildSavedTextPrintPdfNow(long_, PdfPageFormat::a4(), progress);
  const auto [done, total] = progress.current();
  // The total is larger than the number of characters, so it covers more than the text alone.
  EXPECT_GT(total, text.size());
  EXPECT_GE(done, total * 9 / 10) << "nearly all of it";
  EXPECT_LE(done, total);

  PrintProgress cancelled;
  // Cancelling before the build starts must stop it early: it throws PrintCancelled having done
  // less than half of the total.
  cancelled.cancel();
  EXPECT_THROW(buildSavedTextPrintPdfNow(long_, PdfPageFormat::a4(), cancelled), PrintCancelled);
  EXPECT_LT(cancelled.current().first, total / 2);
  // The async builder does not pass the cancel on as an exception; it returns empty bytes.
  EXPECT_TRUE(Await(_buildSavedTextPrintPdf(long_, PdfPageFormat::a4(), cancelled)).isEmpty());
}

TEST_F(SavedTextPrintTest, PicturesAreScaledIntoTheContentWidthAndTheHeightLimit) {
  const QString tall = storedPicture(QStringLiteral("tall.png"), QSize(200, 2000), Qt::darkGreen);
  const QString wide = storedPicture(QStringLiteral("wide.png"), QSize(3000, 300), Qt::darkBlue);
  const QByteArray pdf = built(file({QuonContentBlock::imageBlock(tall), QuonContentBlock::imageBlock(wide)}));
  const std::vector<QStringList> images = pdfImages(pdf);
  ASSERT_EQ(images.size(), 2u);
  // Columns: page num type width height color comp bpc enc interp object ID x-ppi y-ppi ...
  auto printedInches = [](const QStringList& row) {
    // Pixels divided by the image's pixels per inch give its printed size in inches, and
    // multiplying by 72 gives points. Columns 3 and 4 are pixels, and 12 and 13 are pixels per
    // inch.
    return std::pair{row[3].toDouble() / row[12].toDouble(), row[4].toDouble() / row[13].toDouble()};
  };
  // The tall one stands 55% of the page less its 2 cm margins high: 400.68 points.
  const auto [tallWidth, tallHeight] = printedInches(images[0]);
  // A4 height 841.89 less two 2 cm margins of 56.69 points leaves 728.5, and 55% of 728.5 is
  // 400.68. The 200 by 2000 picture keeps its 0.1 ratio of width to height.
  EXPECT_NEAR(tallHeight * 72, 400.68, 2);
  EXPECT_NEAR(tallWidth / tallHeight, 0.1, 0.01);
  // The wide one fills the page less 36 points on each side: 523.28 points.
  const auto [wideWidth, wideHeight] = printedInches(images[1]);
  // A4 width 595.28 less 2 × 36 leaves 523.28. The 3000 by 300 picture keeps its ratio of 10.
  EXPECT_NEAR(wideWidth * 72, 523.28, 2);
  EXPECT_NEAR(wideWidth / wideHeight, 10, 0.1);
  // Stored losslessly, not as JPEG.
  for (const QStringList& row : images) EXPECT_EQ(row[8], QStringLiteral("image")) << row.join(' ').toStdString();

  // The signing base on Letter with 72-point margins: 55% of 648 = 356.4 points.
  const auto [letterWidth, letterHeight] = printedInches(pdfImages(built(file({QuonContentBlock::imageBlock(tall)}),
                                                                          PdfPageFormat::letter()))[0]);
  // Letter height 792 less two 72-point margins leaves 648.
  EXPECT_NEAR(letterHeight * 72, 356.4, 2);
}

TEST_F(SavedTextPrintTest, PicturesThatCannotBeReadPrintANoteAndMissingOnesNothing) {
  const QString broken = storedFile(MediaKind::Image, QStringLiteral("broken.png"), "not a picture");
  const QString text = pdfText(built(file({QuonContentBlock::imageBlock(broken),
                                           QuonContentBlock::imageBlock(documents() + QStringLiteral("/gone.png")),
                                           QuonContentBlock::imageBlock(QString()),
                                           QuonContentBlock::textBlock(QStringLiteral("after"))})));
  // Exactly one note appears, for the unreadable file. The missing path and the empty path add
  // nothing, and the text block after them still prints.
  EXPECT_EQ(text.count(QLatin1String("[Image could not be printed]")), 1);
  EXPECT_TRUE(text.contains(QLatin1String("after")));
}

TEST_F(SavedTextPrintTest, ChecklistsPrintCapitalTicksInLowerCase) {
  const QString lines = QStringLiteral("[X] eggs\n[ ] milk\nbread\n[x] tea");
  // Only the "list" file type lowercases a capital tick; "[ ] milk" and the plain line "bread"
  // pass through unchanged.
  const QString list = pdfText(built(file({QuonContentBlock::textBlock(lines)}, {}, {}, QStringLiteral("list"))));
  EXPECT_TRUE(list.contains(QLatin1String("[x] eggs")));
  EXPECT_FALSE(list.contains(QLatin1String("[X]")));
  EXPECT_TRUE(list.contains(QLatin1String("[ ] milk")));
  EXPECT_TRUE(list.contains(QLatin1String("bread")));
  EXPECT_TRUE(list.contains(QLatin1String("[x] tea")));
  // A File that is not a list prints what it holds.
  EXPECT_TRUE(pdfText(built(file({QuonContentBlock::textBlock(lines)}))).contains(QLatin1String("[X] eggs")));
  // The per-item helper gives the same conversion directly, without building a PDF.
  EXPECT_EQ(_printableSavedTextForItem(file({}, {}, {}, QStringLiteral("list")), lines),
            QStringLiteral("[x] eggs\n[ ] milk\nbread\n[x] tea"));
}

TEST_F(SavedTextPrintTest, MediaBlocksLeaveNoTrace) {
  const QString pdf = storedPdf(QStringLiteral("doc.pdf"), 1);
  const QByteArray printed = built(file({QuonContentBlock::pdfBlock(pdf, QStringLiteral("A PDF title"), QStringLiteral("inline")),
                                         QuonContentBlock::audioBlock(QStringLiteral("/a.mp3")),
                                         QuonContentBlock::videoBlock(QStringLiteral("/v.mp4")),
                                         QuonContentBlock::signedSourceBlock(QStringLiteral("[]"))}));
  // Nothing but the title remains after trimming, and there are no folders, so PDF, audio, video
  // and signed-source blocks add no text and no images.
  const QString text = pdfText(printed).trimmed();
  EXPECT_EQ(text, QStringLiteral("Garden notes"));
  EXPECT_TRUE(pdfImages(printed).empty());
}

TEST_F(SavedTextPrintTest, SignedFilesPrintTheirOwnPdfWhateverThePaper) {
  const QByteArray signedBytes = letterPdf(2);
  const QString signedPath = storedFile(MediaKind::Pdf, QStringLiteral("quon_1_notes_signed.pdf"), signedBytes);
  const SavedText signedFile = file({QuonContentBlock::pdfBlock(signedPath, QStringLiteral("Garden notes"), QStringLiteral("inline")),
                                     QuonContentBlock::signedSourceBlock(QStringLiteral("[]"))},
                                    QStringLiteral("Home"), {}, QStringLiteral("signed"));
  test::FakePrintQuestions print;
  print.formats = {PdfPageFormat::a4(), PdfPageFormat::letter()};
  // A signed file prints its stored PDF as it is. Each of the two requested papers gets the same
  // signed bytes, under one job named after the file.
  Await(printSavedText(print, nullptr, signedFile));
  ASSERT_EQ(print.jobs, std::vector<QString>{QStringLiteral("Garden notes")});
  ASSERT_EQ(print.documents.size(), 2u);
  EXPECT_EQ(print.documents[0], signedBytes);
  EXPECT_EQ(print.documents[1], signedBytes);

  // Its PDF gone: the layout, title and folders only.
  QFile::remove(signedPath);
  test::FakePrintQuestions layout;
  Await(printSavedText(layout, nullptr, signedFile));
  ASSERT_EQ(layout.documents.size(), 1u);
  const QString text = pdfText(layout.documents[0]);
  EXPECT_TRUE(text.contains(QLatin1String("Garden notes")));
  EXPECT_TRUE(text.contains(QLatin1String("Folder 1: Home")));
}

TEST_F(SavedTextPrintTest, AnotherPaperRebuildsTheLayoutForIt) {
  test::FakePrintQuestions print;
  // The second paper has letter size, so a second layout is built at 612 by 792 points instead of
  // the A4 one being reused.
  print.formats = {PdfPageFormat::a4(), PdfPageFormat::withPrintMargins(612, 792)};
  Await(printSavedText(print, nullptr, file({QuonContentBlock::textBlock(QStringLiteral("x"))})));
  ASSERT_EQ(print.documents.size(), 2u);
  const auto [width, height] = pageSize(print.documents[1]);
  EXPECT_NEAR(width, 612, 0.01);
  EXPECT_NEAR(height, 792, 0.01);
}

TEST_F(SavedTextPrintTest, APdfFilesOwnBytesPrintAsDocument) {
  const QByteArray bytes = letterPdf(1);
  const QString path = storedFile(MediaKind::Pdf, QStringLiteral("own.pdf"), bytes);
  test::FakePrintQuestions print;
  Await(printPdfFile(print, nullptr, path));
  EXPECT_EQ(print.jobs, std::vector<QString>{QStringLiteral("Document")});
  EXPECT_EQ(print.documents, std::vector<QByteArray>{bytes});
  // A path that does not exist fails with this message instead of printing.
  EXPECT_EQ(test::FailureOf(printPdfFile(print, nullptr, documents() + QStringLiteral("/gone.pdf"))),
            "The PDF file could not be read.");
}

}  // namespace
}  // namespace marrowvane
