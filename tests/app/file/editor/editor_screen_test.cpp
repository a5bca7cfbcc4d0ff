// The editor in a real window under Xvfb: a text, an image, a PDF whose file is gone and
// an audio block, drawn as a user sees them. With MARROWVANE_SCREENSHOT set, the
// window is also saved there as a PNG.
#include <QBuffer>
#include <QGuiApplication>
#include <QWindow>
#include <QImage>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "tests/app/file/editor_page_fixture.h"
#include "tests/app/app_theme_environment.h"

namespace marrowvane {
namespace {

using Probe = TextEditorPageProbe;
using test::RunUntil;

// The app's own style, colours and icons, as the program sets them (the environment).
class EditorScreenTest : public test::EditorPageFixture {};

// A striped picture, so that it can be told from the card around it.
QByteArray stripes() {
  QImage image(600, 300, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      image.setPixel(x, y, (x / 50) % 2 ? qRgb(30, 110, 200) : qRgb(240, 180, 40));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

TEST_F(EditorScreenTest, ShowsTextImageMissingPdfAndAudio) {
  const QString picture = storedFile(MediaKind::Image, QStringLiteral("quon_1_1.png"), stripes());
  const QString song = storedFile(MediaKind::Audio, QStringLiteral("quon_1712345678901234_Evening Song.mp3"));
  const SavedText file(SavedText::Fields{
      .id = 3,
      .name = QStringLiteral("Garden notes"),
      .folder = QStringLiteral("Home"),
      .folder2 = QStringLiteral("Spring"),
      .blocks = {QuonContentBlock::textBlock(QStringLiteral("Plant the tomatoes after the last frost.\nWater twice a week.")),
                 QuonContentBlock::imageBlock(picture),
                 QuonContentBlock::pdfBlock(documents() + QStringLiteral("/quon_pdfs/gone.pdf"), QStringLiteral("Seed catalogue")),
                 QuonContentBlock::audioBlock(song)}});
  TextEditorPage& editor = open(file, {file});
  editor.resize(1280, 1040);  // tall enough for all four blocks
  editor.setWindowTitle(QStringLiteral("Marrowvane"));
  const auto cards = Probe::cards(editor);
  ASSERT_EQ(cards.size(), 4u);
  auto* image = qobject_cast<ImageCard*>(cards[1]);
  ASSERT_TRUE(RunUntil([&] { return image->view()->hasImage(); }));
  ASSERT_TRUE(RunUntil([&] { return editor.isVisible() && editor.windowHandle() && editor.windowHandle()->isExposed(); }));
  test::RunFor(std::chrono::milliseconds(300));

  const QImage shot = editor.screen()->grabWindow(editor.winId()).toImage();
  ASSERT_FALSE(shot.isNull());
  if (const char* path = std::getenv("MARROWVANE_SCREENSHOT")) shot.save(QString::fromLocal8Bit(path));
  // The picture is on screen: both stripe colours inside the image view.
  const QRect view(image->view()->mapTo(&editor, QPoint(0, 0)), image->view()->size());
  bool blue = false, yellow = false;
  for (int x = view.left(); x < view.right(); x += 5) {
    const QColor c = shot.pixelColor(x, view.center().y());
    blue = blue || (c.blue() > 180 && c.red() < 60);
    yellow = yellow || (c.red() > 220 && c.blue() < 80);
  }
  EXPECT_TRUE(blue && yellow);
  EXPECT_EQ(qobject_cast<MediaRowCard*>(cards[2])->subtitle(), QStringLiteral("PDF file is unavailable"));

  // The rest of the page, scrolled to its end.
  QScrollBar* bar = editor.findChild<QScrollArea*>(QStringLiteral("editorBody"))->verticalScrollBar();
  bar->setValue(bar->maximum());
  test::RunFor(std::chrono::milliseconds(200));
  if (const char* path = std::getenv("MARROWVANE_SCREENSHOT"))
    editor.screen()->grabWindow(editor.winId()).save(QString::fromLocal8Bit(path) + QStringLiteral(".end.png"));
}

}  // namespace
}  // namespace marrowvane
