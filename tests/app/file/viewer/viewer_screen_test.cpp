// The viewer and the print preview in a real window under Xvfb: a checklist with a
// struck line and a link, a picture and an inline PDF, drawn as a user sees them.
// With MARROWVANE_SCREENSHOT set to a folder, the windows are also saved there.
#include <QApplication>
#include <QMouseEvent>
#include <cmath>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include "app/core/widgets/app_theme.h"
#include "app/file/print/dialog_print_questions.h"
#include "app/file/pdf/quon_inline_pdf_block.h"
#include "app/file/signing/quon_pdf_sign_page.h"
#include "app/file/print/saved_text_print.h"
#include "app/file/viewer/viewer_blocks.h"
#include "tests/app/file/viewer_fixture.h"
#include "tests/app/app_theme_environment.h"

namespace marrowvane {
namespace {

using Probe = SavedTextViewPageProbe;
using test::Await;
using test::RunUntil;

// Screenshot helpers. grab waits for the window to be on screen, save keeps a copy on request, and
// anyPixel searches part of a shot.
class ViewerScreenTest : public test::ViewerFixture {
 protected:
  // Does nothing unless MARROWVANE_SCREENSHOT is set. The image goes into that folder under
  // |name|, and the result of QImage::save is not checked.
  static void save(const QImage& shot, const char* name) {
    if (const char* folder = std::getenv("MARROWVANE_SCREENSHOT"))
      shot.save(QString::fromLocal8Bit(folder) + u'/' + QLatin1String(name));
  }
  // Waits until the native window is exposed, then runs the loop for another 300 ms so late
  // layouts and picture loads are painted. The grab takes the pixels from the screen, as a user
  // would see them.
  static QImage grab(QWidget& window) {
    EXPECT_TRUE(RunUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    test::RunFor(std::chrono::milliseconds(300));
    return window.screen()->grabWindow(window.winId()).toImage();
  }
  // Whether some pixel of |area| in |shot| passes |test|.
  static bool anyPixel(const QImage& shot, QRect area, const std::function<bool(QColor)>& test) {
    // The area is clipped to the shot, so a widget rectangle that reaches past the window reads
    // nothing outside the image. Only every second pixel on each axis is tested, and the last row
    // and column are skipped, so a feature must be more than a pixel wide to be found.
    area = area.intersected(shot.rect());
    for (int y = area.top(); y < area.bottom(); y += 2)
      for (int x = area.left(); x < area.right(); x += 2)
        if (test(shot.pixelColor(x, y))) return true;
    return false;
  }
};

// Orange and blue stripes, so that the picture can be told from the card around it.
QByteArray stripes() {
  // Columns 60 pixels wide alternate. When x/60 is even the column is orange (240,150,40), and
  // when it is odd it is blue (30,110,200); so x 0 to 59 is orange and x 60 to 119 is blue.
  QImage image(900, 300, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      image.setPixel(x, y, (x / 60) % 2 ? qRgb(30, 110, 200) : qRgb(240, 150, 40));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // The image is encoded as PNG into memory, so the bytes can be stored as a media file.
  image.save(&buffer, "PNG");
  return bytes;
}

// Builds a three-block list file: checklist text with a web address and markup, the striped
// picture, and a two-page inline PDF. The drawn window is checked for the link colour, both stripe
// colours, and the PDF's white paper and red box.
TEST_F(ViewerScreenTest, ChecklistLinkPictureAndInlinePdf) {
  const QString picture = storedFile(MediaKind::Image, QStringLiteral("quon_1_1.png"), stripes());
  const QString pdf = storedPdf(QStringLiteral("quon_1_Seed_catalogue.pdf"), 2);
  const SavedText file(SavedText::Fields{
      .id = 3,
      .name = QStringLiteral("Garden jobs"),
      .folder = QStringLiteral("Home"),
      .blocks = {QuonContentBlock::textBlock(QStringLiteral("[x] Buy the seeds\n[ ] Read the guide at www.example.com/guide\n"
                                                            "\n[ ] Water the beds <b>twice</b>")),
                 QuonContentBlock::imageBlock(picture),
                 QuonContentBlock::pdfBlock(pdf, QStringLiteral("Seed catalogue"), QStringLiteral("inline"))},
      .fileType = QStringLiteral("list")});
  test::FakeLinkOpener links;
  SavedTextViewPage::Services services;
  services.store = &store();
  services.links = &links;
  SavedTextViewPage page(file, {}, false, std::move(services));
  page.setWindowTitle(QStringLiteral("Marrowvane"));
  page.resize(1100, 1000);
  page.show();
  // The blocks are made over a few turns of the event loop.
  ASSERT_TRUE(RunUntil([&] { return page.isReady(); }));
  ASSERT_EQ(Probe::blockViews(page).size(), 3);
  // The views come back in block order. qobject_cast yields null for a view of another type, which
  // the assert below catches.
  auto* list = qobject_cast<ChecklistText*>(Probe::blockViews(page)[0]);
  auto* image = qobject_cast<ViewerImageBlock*>(Probe::blockViews(page)[1]);
  auto* inlinePdf = qobject_cast<QuonInlinePdfBlock*>(Probe::blockViews(page)[2]);
  ASSERT_TRUE(list && image && inlinePdf);
  // The picture loads after the page reports ready, so the test waits for it before grabbing.
  ASSERT_TRUE(RunUntil([&] { return image->hasPicture(); }));
  // The spy is attached before the click, so no pageDrawn emission can be missed.
  QSignalSpy drawn(inlinePdf, &QuonInlinePdfBlock::pageDrawn);
  // The inline PDF starts collapsed, and clicking its collapsed widget makes it load.
  QTest::mouseClick(inlinePdf->findChild<QWidget*>(QStringLiteral("inlinePdfCollapsed")), Qt::LeftButton);
  ASSERT_TRUE(RunUntil([&] { return inlinePdf->isLoaded(); }));

  const QImage top = grab(page);
  ASSERT_FALSE(top.isNull());
  save(top, "viewer.png");
  // The link in the theme's colour inside the checklist box, the picture's stripes.
  const QRect box(list->mapTo(&page, QPoint(0, 0)), list->size());
  const QColor primary = appColors().primary;
  // A match must be within 40 per channel of the theme's primary colour and not pure black. The
  // black guard matters when the primary colour is dark enough that plain black text would
  // otherwise match.
  EXPECT_TRUE(anyPixel(top, box, [&](QColor c) {
    return std::abs(c.red() - primary.red()) < 40 && std::abs(c.green() - primary.green()) < 40 &&
           std::abs(c.blue() - primary.blue()) < 40 && c != QColor(Qt::black);
  }));
  // The trailing underscore keeps this rectangle apart from the path string |picture| above.
  const QRect picture_(image->mapTo(&page, QPoint(0, 0)), image->size());
  // The orange stripes (red above 220, blue below 80) and the blue ones (blue above 180, red below
  // 60) must both appear inside the picture's rectangle.
  EXPECT_TRUE(anyPixel(top, picture_, [](QColor c) { return c.red() > 220 && c.blue() < 80; }));
  EXPECT_TRUE(anyPixel(top, picture_, [](QColor c) { return c.blue() > 180 && c.red() < 60; }));

  // Scrolled to the PDF's pages: white paper with its red box.
  QScrollBar* bar = page.findChild<QScrollArea*>(QStringLiteral("viewerBody"))->verticalScrollBar();
  // Sets the scroll offset to the PDF block's top within the scrolled content widget, then waits
  // for at least one pageDrawn before grabbing.
  bar->setValue(inlinePdf->mapTo(page.findChild<QWidget*>(QStringLiteral("viewerContent")), QPoint(0, 0)).y());
  ASSERT_TRUE(RunUntil([&] { return drawn.count() > 0; }));
  const QImage pages = grab(page);
  save(pages, "viewer-pdf.png");
  const QRect pdfArea(inlinePdf->mapTo(&page, QPoint(0, 0)), inlinePdf->size());
  // These look for the red box that letterPdf fills with (220,30,30), and for the pure white of
  // the paper.
  EXPECT_TRUE(anyPixel(pages, pdfArea, [](QColor c) { return c.red() > 180 && c.green() < 80 && c.blue() < 80; }));
  EXPECT_TRUE(anyPixel(pages, pdfArea, [](QColor c) { return c == QColor(Qt::white); }));
}

// Drives the real print questions. The layout builds the file's PDF, a timer finds the preview
// dialog, grabs it and rejects it.
TEST_F(ViewerScreenTest, PrintPreviewShowsTheLayout) {
  const SavedText file(SavedText::Fields{
      .id = 3,
      .name = QStringLiteral("Garden jobs"),
      .folder = QStringLiteral("Home"),
      .blocks = {QuonContentBlock::textBlock(QStringLiteral("Buy the seeds.\nWater the beds twice a week.")),
                 QuonContentBlock::imageBlock(storedFile(MediaKind::Image, QStringLiteral("quon_1_1.png"), stripes()))}});
  QWidget window;
  window.resize(800, 600);
  window.show();
  DialogPrintQuestions questions;
  QImage shot;
  int previewPages = 0;
  // The Await below does not return while the preview is up, so this 50 ms timer, firing inside
  // that wait, looks for the shown dialog.
  QTimer poll;
  poll.setInterval(50);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = window.findChild<QPrintPreviewDialog*>();
    if (!dialog || !dialog->isVisible()) return;
    // The timer is stopped first because grab spins the event loop, which would otherwise fire
    // this handler again.
    poll.stop();
    dialog->resize(900, 800);
    auto* preview = dialog->findChild<QPrintPreviewWidget*>();
    preview->fitInView();
    shot = grab(*dialog);
    previewPages = preview->pageCount();
    // Rejecting the preview lets the awaited layoutPdf finish.
    dialog->reject();
  });
  poll.start();
  const QString name = file.name();
  // The layout holds a copy of the file and builds its PDF for whatever page format the dialog
  // asks for.
  PrintQuestions::Layout layout = [file](PdfPageFormat format, PrintProgress progress) {
    return saved_text_print::_buildSavedTextPrintPdf(file, format, std::move(progress));
  };
  Await(questions.layoutPdf(&window, name, layout));
  ASSERT_FALSE(shot.isNull());
  save(shot, "print-preview.png");
  // Two short lines and one picture fit on a single page.
  EXPECT_EQ(previewPages, 1);
  // An orange stripe in the preview shows that the picture reached the layout.
  EXPECT_TRUE(anyPixel(shot, shot.rect(), [](QColor c) { return c.red() > 220 && c.blue() < 80; }));
}


// The signing page with a signature drawn on the pad by the pointer: the strokes on
// the pad and in the box that lies over the loaded page.
TEST_F(ViewerScreenTest, TheSigningPageShowsTheStrokesOnThePadAndInTheBox) {
  QuonPdfSignPage::Services services;
  services.media = media();
  QuonPdfSignPage page(storedPdf(QStringLiteral("quon_1_lease.pdf"), 2), QStringLiteral("Lease"),
                       QStringLiteral("Save Signed Copy"), QStringLiteral("Sign PDF"), false, std::move(services));
  page.setWindowTitle(QStringLiteral("Marrowvane"));
  page.resize(560, 1060);
  page.show();
  ASSERT_TRUE(RunUntil([&] { return page.loadedPage() == 1; }));
  auto* pad = page.findChild<QWidget*>(QStringLiteral("signaturePad"));
  auto* view = page.findChild<QWidget*>(QStringLiteral("pageView"));
  ASSERT_TRUE(pad && view);
  // The synthesised events go straight to the pad, with global positions mapped from pad
  // coordinates.
  auto send = [pad](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, pad->mapToGlobal(at), button, buttons, {});
    QCoreApplication::sendEvent(pad, &event);
  };
  const double w = pad->width(), h = pad->height();
  // One press, forty moves and one release make one stroke. The press and the forty moves give the
  // 41 points checked below. x steps from 0.1 to 0.9 of the width (i=40 gives 0.9), and y follows
  // a sine between 0.15 and 0.85 of the height.
  send(QEvent::MouseButtonPress, QPointF(0.1 * w, 0.7 * h), Qt::LeftButton, Qt::LeftButton);
  for (int i = 1; i <= 40; ++i) {
    const double x = 0.1 + 0.8 * i / 40.0;
    const double y = 0.5 + 0.35 * std::sin(i / 3.0);
    send(QEvent::MouseMove, QPointF(x * w, y * h), Qt::NoButton, Qt::LeftButton);
  }
  send(QEvent::MouseButtonRelease, QPointF(0.9 * w, 0.5 * h), Qt::LeftButton, Qt::NoButton);
  ASSERT_EQ(page.strokes().size(), 1);
  EXPECT_EQ(page.strokes()[0].size(), 41);
  // The box lies near the page's foot: scrolled into sight.
  if (auto* scroll = page.findChild<QScrollArea*>()) {
    // Takes the point at 80% of the page view's height in the scroll area's content coordinates;
    // ensureVisible scrolls it into sight with margins of 50 and 150 pixels.
    const QPoint box = view->mapTo(scroll->widget(), QPoint(view->width() / 2, int(0.8 * view->height())));
    scroll->ensureVisible(box.x(), box.y(), 50, 150);
  }

  const QImage shot = grab(page);
  ASSERT_FALSE(shot.isNull());
  save(shot, "sign_page.png");
  const QRect padArea(pad->mapTo(&page, QPoint(0, 0)), pad->size());
  // The pad's rectangle shrunk by 4 pixels on each side leaves out its border, so a dark pixel
  // inside is drawn ink.
  EXPECT_TRUE(anyPixel(shot, padArea.adjusted(4, 4, -4, -4), [](QColor c) { return c.lightness() < 60; }));
  const QRect viewArea(view->mapTo(&page, QPoint(0, 0)), view->size());
  const QColor primary = appColors().primary;
  // Here the tolerance is 30 per channel against the theme's primary colour, looked for anywhere
  // over the page view.
  EXPECT_TRUE(anyPixel(shot, viewArea, [&](QColor c) {
    return std::abs(c.red() - primary.red()) < 30 && std::abs(c.green() - primary.green()) < 30 &&
           std::abs(c.blue() - primary.blue()) < 30;
  }));
}

}  // namespace
}  // namespace marrowvane
