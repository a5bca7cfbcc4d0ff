/*
 * Tests the signing path, where _createSignedPdf renders each page of a stored PDF, stamps the
 * drawn strokes on one chosen page inside a box, and writes every page back as a picture. The
 * pieces it uses (signatureRect, _pageNumber, signatureImage and storeSignedCopy) are also checked
 * on their own. Fixture tests build letter-size PDFs through ViewerFixture and compare pages
 * rendered at kCopyDpi, so only the signature's pixels may differ. Failures are read either as the
 * message of a rejected result or as a thrown SigningError.
 */
#include "app/file/signing/pdf_signing.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "tests/app/core/await.h"
#include "tests/app/file/viewer_fixture.h"

namespace marrowvane {
namespace {

using namespace pdf_signing;
using test::Await;
using test::FailureOf;

class PdfSigningTest : public test::ViewerFixture {};

// How page |index| (from 1) of |pdf| looks at the copy's resolution.
QImage pageOf(const QByteArray& pdf, int index) { return test::ViewerFixture::renderedPage(pdf, index, kCopyDpi); }

// The pixels of |a| and |b| that differ by more than a rounding step in any channel.
QList<QPoint> differences(const QImage& a, const QImage& b) {
  QList<QPoint> points;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      // A pixel counts as changed only when some channel moves by 3 or more. For example, a red of
      // 200 against 202 is equal, while 200 against 203 is a change.
      if (std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2 || std::abs(qBlue(p) - qBlue(q)) > 2)
        points.append(QPoint(x, y));
    }
  return points;
}

TEST_F(PdfSigningTest, SignedCopyOfLetterPdfIsThreeLosslessPagePicturesSignedOnlyInsideTheBox) {
  // The reference bytes and the stored file are built with the same page count, and the test
  // relies on them rendering alike page by page.
  const QByteArray original = letterPdf(3);
  const QString source = storedPdf(QStringLiteral("three.pdf"), 3);
  // The fields are left, top and width as fractions of the page. On a 1224 by 1584 page this gives
  // about 367, 950 and 490 pixels, with a height of 490/3.2 ≈ 153.
  const SignatureBox box{0.3, 0.6, 0.4};
  std::vector<std::pair<int, int>> progress;
  // The call asks for the signature on page 2 (counted from 1), and the callback records each
  // (done, total) report in order.
  const QByteArray copy = Await(_createSignedPdf(source, test::Zigzag(), 2, box, QStringLiteral("none"),
                                                 [&](int done, int total) { progress.emplace_back(done, total); }));

  const QMap<QString, QString> info = pdfInfo(copy);
  EXPECT_EQ(info.value(QStringLiteral("Pages")), QStringLiteral("3"));
  // 612 by 792 points is 8.5 by 11 inches at 72 points per inch, so the copy keeps the letter page
  // size.
  EXPECT_TRUE(info.value(QStringLiteral("Page size")).startsWith(QStringLiteral("612 x 792 pts")))
      << info.value(QStringLiteral("Page size")).toStdString();
  const std::vector<QStringList> images = pdfImages(copy);
  ASSERT_EQ(images.size(), 3u);
  for (const QStringList& row : images) {
    // page num type width height color comp bpc enc ...
    EXPECT_EQ(row[2], QStringLiteral("image"));
    // The picture is twice the point size, which is 144 pixels per inch on an 8.5 by 11 inch page.
    EXPECT_EQ(row[3], QStringLiteral("1224"));
    EXPECT_EQ(row[4], QStringLiteral("1584"));
    EXPECT_NE(row[8], QStringLiteral("jpeg")) << "pages must be stored losslessly";
  }
  // pdffonts prints two header lines and then one line per font, so exactly two lines means no
  // text is left as text.
  const QStringList fontLines = run("pdffonts", {}, copy).split(u'\n', Qt::SkipEmptyParts);
  EXPECT_EQ(fontLines.size(), 2) << "only the header, no fonts";

  // Each page drawn, then each written.
  ASSERT_EQ(progress.size(), 6u);
  // Entries 0 to 2 report drawing and entries 3 to 5 report writing. Each phase ends at (3, 3).
  EXPECT_EQ(progress[2], std::make_pair(3, 3));
  EXPECT_EQ(progress[5], std::make_pair(3, 3));

  // The rect is computed at the same pixel size as the rendered pages, so changed pixels can be
  // tested against it directly.
  const QRect place = signatureRect(QSize(1224, 1584), box);
  for (int page = 1; page <= 3; ++page) {
    const QList<QPoint> changed = differences(pageOf(original, page), pageOf(copy, page));
    if (page != 2) {
      EXPECT_TRUE(changed.isEmpty()) << "page " << page << " changed at " << changed.size() << " pixels";
      continue;
    }
    EXPECT_GT(changed.size(), 1000) << "the signature is on page 2";
    // ASSERT stops at the first pixel outside the box, rather than reporting thousands of them.
    for (const QPoint& point : changed) ASSERT_TRUE(place.contains(point)) << point.x() << "," << point.y();
  }
}

TEST_F(PdfSigningTest, PageNumberBeyondTheCopyLeavesItUnsigned) {
  const QByteArray original = letterPdf(2);
  const QString source = storedPdf(QStringLiteral("two.pdf"), 2);
  // Page 5 does not exist in a 2-page file, and no progress callback is passed, so the callback is
  // optional.
  const QByteArray copy = Await(_createSignedPdf(source, test::Zigzag(), 5, SignatureBox{}, QStringLiteral("none")));
  for (int page = 1; page <= 2; ++page) EXPECT_TRUE(differences(pageOf(original, page), pageOf(copy, page)).isEmpty());
}

TEST_F(PdfSigningTest, CopyFailsRatherThanComingOutShorterOrEmpty) {
  EXPECT_EQ(FailureOf(_createSignedPdf(QStringLiteral("/nowhere.pdf"), test::Zigzag(), 1, {}, QStringLiteral("none"))),
            "The PDF file could not be read.");
  const QString notPdf = storedFile(MediaKind::Pdf, QStringLiteral("text.pdf"), "not a pdf at all");
  EXPECT_EQ(FailureOf(_createSignedPdf(notPdf, test::Zigzag(), 1, {}, QStringLiteral("none"))),
            "The file is not a readable PDF.");
  // An empty stroke list is rejected before any page is drawn.
  EXPECT_EQ(FailureOf(_createSignedPdf(storedPdf(QStringLiteral("a.pdf"), 1), {}, 1, {}, QStringLiteral("none"))),
            "Draw a signature first.");

  const QImage signature = signatureImage(test::Zigzag());
  QByteArray goodPage;
  {
    // The block ends the buffer's life before goodPage is used, and the PNG bytes are written
    // straight into goodPage.
    QBuffer buffer(&goodPage);
    buffer.open(QIODevice::WriteOnly);
    QImage white(200, 100, QImage::Format_RGB32);
    white.fill(Qt::white);
    white.save(&buffer, "PNG");
  }
  try {
    // The second entry is not an image, and the message names it as page 2, counting from 1.
    buildSignedPdfNow({goodPage, QByteArray("broken"), goodPage}, signature, 1, {}, QStringLiteral("none"));
    FAIL() << "a page that does not decode must fail the copy";
  } catch (const SigningError& e) {
    EXPECT_STREQ(e.what(), "Page 2 could not be read.");
  }
  try {
    // With an empty page list there is nothing to sign, and the error says no page could be read.
    buildSignedPdfNow({}, signature, 1, {}, SigningTexts::forPdf().noUsablePage);
    FAIL();
  } catch (const SigningError& e) {
    EXPECT_STREQ(e.what(), "The PDF contains no readable pages.");
  }
}

// Left and top are fractions of the page, and width is a fraction of the page width. Height is
// width/3.2, and every value is rounded. The rect is at least 40 by 15 and is shifted or shrunk to
// stay on the page. For example, in the 41 by 20 case the width clamps to 41, and the height
// 41/3.2 ≈ 12.8 rises to 15, so top 18 moves back to 20 − 15 = 5.
TEST(SignatureRect, ClampsIntoThePageAndFailsWhereNoSignatureFits) {
  struct Case {
    QSize page;
    SignatureBox box;
    QRect expected;
  };
  const Case cases[] = {
      {{1224, 1584}, {0.12, 0.72, 0.55}, QRect(147, 1140, 673, 210)},  // 146.88 -> 147; 673/3.2 = 210.3
      {{1000, 1000}, {0.5, 0.5, 0.9}, QRect(100, 500, 900, 281)},      // pulled back inside the width
      {{1000, 1000}, {0.1, 0.95, 0.55}, QRect(100, 828, 550, 172)},    // moved up to end at the lower edge
      {{1000, 1000}, {0.0, 0.0, 0.01}, QRect(0, 0, 40, 15)},           // never below 40 by 15
      {{41, 20}, {0.9, 0.9, 2.0}, QRect(0, 5, 41, 15)},                // as wide as the page at most
      {{1001, 400}, {0.0005, 0.0, 0.5}, QRect(1, 0, 501, 157)},        // halves round away from zero
  };
  for (const Case& c : cases) EXPECT_EQ(signatureRect(c.page, c.box), c.expected) << c.page.width();

  // A page narrower than 40 or lower than 15 cannot hold the smallest signature.
  EXPECT_THROW(signatureRect(QSize(39, 1000), {}), SigningError);
  EXPECT_THROW(signatureRect(QSize(1000, 14), {}), SigningError);
}

// The field is trimmed, and it may carry a sign and a 0x prefix in either case. Zero and negatives
// pass through unchanged. Anything unparsed or out of int range, such as a decimal, trailing words
// or 99999999999, falls back to page 1.
TEST(PageNumber, ReadsTheFieldAsAWholeNumber) {
  const std::pair<const char*, int> cases[] = {
      {"1", 1},     {" 3 ", 3},    {"+4", 4},     {"0", 0},          {"-2", -2}, {"0x10", 16}, {"0XfF", 255},
      {"", 1},      {"abc", 1},    {"3.5", 1},    {"2 pages", 1},    {"0x", 1},  {"-0x2", -2}, {"99999999999", 1},
  };
  for (const auto& [field, expected] : cases) EXPECT_EQ(_pageNumber(QString::fromUtf8(field)), expected) << field;
}

TEST(SignatureImage, SingleTapsPaintNothingAndStrokesPaintBlack) {
  const QImage taps = signatureImage({{QPointF(0.5, 0.5)}, {QPointF(0.2, 0.2)}});
  // The canvas is 1200 by 375, the same 3.2 ratio that signatureRect uses for the height.
  ASSERT_EQ(taps.size(), QSize(1200, 375));
  bool anyInk = false;
  for (int y = 0; y < taps.height() && !anyInk; ++y)
    for (int x = 0; x < taps.width(); ++x)
      if (qAlpha(taps.pixel(x, y)) != 0) anyInk = true;
  EXPECT_FALSE(anyInk);
  const QImage line = signatureImage({{QPointF(0.0, 0.5), QPointF(1.0, 0.5)}});
  // A stroke along y = 0.5 crosses row 187 (375 × 0.5 = 187.5) in opaque black, while row 10 stays
  // fully transparent.
  EXPECT_EQ(line.pixel(600, 187), qRgba(0, 0, 0, 255));
  EXPECT_EQ(qAlpha(line.pixel(600, 10)), 0);
  EXPECT_FALSE(_signaturePng(test::Zigzag()).isEmpty());
}

TEST_F(PdfSigningTest, CopyIsNamedAfterTheTitleInTheStore) {
  const std::pair<const char*, const char*> names[] = {
      {"Report.PDF", "Report_signed.pdf"},
      {"Lease", "Lease_signed.pdf"},
      {"a/b: c  d.pdf", "a_b__c_d_signed.pdf"},
      {"Café.pdf.pdf", "Caf_.pdf_signed.pdf"},
  };
  // As the cases show, one trailing .pdf is stripped whatever its case, runs of spaces collapse to
  // one, and every other character outside plain letters and digits becomes an underscore.
  for (const auto& [title, expected] : names) {
    const QString path = Await(storeSignedCopy(*media(), QByteArray("%PDF"), QString::fromUtf8(title)));
    const QString name = QFileInfo(path).fileName();
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(documents()).filePath(QStringLiteral("quon_pdfs")));
    EXPECT_TRUE(name.startsWith(QStringLiteral("quon_"))) << name.toStdString();
    // section(u'_', 2) skips the "quon" field and the one field after it, so only the part built
    // from the title is compared.
    EXPECT_EQ(name.section(u'_', 2), QString::fromUtf8(expected)) << title;
    // Each copy is removed so it does not remain in the documents folder after the test.
    QFile::remove(path);
  }
}

}  // namespace
}  // namespace marrowvane
