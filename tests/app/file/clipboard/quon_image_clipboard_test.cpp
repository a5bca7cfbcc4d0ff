/*
 * Tests copyQuonImageToClipboard on files written into a temporary folder. Each test encodes a
 * generated picture with QImageWriter, writes the bytes to a file, awaits the function and reads
 * the system clipboard back through QGuiApplication. SetUp puts text on the clipboard first, so a
 * test can tell whether a call replaced it. The cases cover PNG bytes offered unchanged beside the
 * image, other encodings offered only as an image, a turned JPEG offered upright, and files that
 * fail with a message.
 */
#include "app/file/clipboard/quon_image_clipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QMimeData>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/app/core/await.h"

namespace marrowvane {
namespace {

using test::Await;
using test::FailureOf;

class CopyQuonImageToClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    // This text is the marker: a successful copy must replace it (hasText false), and a failed one
    // must leave it.
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier text"));
  }

  QString write(const QString& name, const QByteArray& bytes) {
    const QString path = folder_.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  // The red block in the top-left gives an orientation marker: for width 64 it covers x 0 to 31 on
  // rows 0 to 5, and everything else is white.
  static QImage picture(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    // Marks the left half of the top rows.
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < size.width() / 2; ++x) image.setPixel(x, y, qRgb(220, 0, 0));
    return image;
  }

  // The turn is stored with the encoded bytes rather than applied to the pixels; the upright test
  // expects width and height swapped when the image is read back.
  static QByteArray encode(const QImage& image, const char* format,
                           QImageIOHandler::Transformations turn = QImageIOHandler::TransformationNone) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setTransformation(turn);
    EXPECT_TRUE(writer.write(image));
    return bytes;
  }

  QTemporaryDir folder_;
};

TEST_F(CopyQuonImageToClipboardTest, PutsThePictureOnTheClipboardAndAPngAsItIs) {
  const QByteArray png = encode(picture(QSize(64, 32)), "png");
  Await(copyQuonImageToClipboard(write(QStringLiteral("quon_1_2.png"), png)));
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(data);
  EXPECT_TRUE(data->hasImage());
  EXPECT_FALSE(data->hasText());
  // The PNG file's bytes are offered under image/png exactly as they were written.
  EXPECT_EQ(data->data(QStringLiteral("image/png")), png);
  EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(64, 32));

  // Stored images end in ".png" whatever they hold: the bytes say what they are.
  Await(copyQuonImageToClipboard(write(QStringLiteral("quon_1_3.png"), encode(picture(QSize(40, 30)), "jpeg"))));
  data = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(data);
  // JPEG content under a .png name is offered only as Qt's generic image format, with no image/png
  // entry.
  EXPECT_EQ(data->formats(), QStringList{QStringLiteral("application/x-qt-image")});
  EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(40, 30));
}

TEST_F(CopyQuonImageToClipboardTest, ATurnedPhotographIsOfferedUpright) {
  const QString path = write(QStringLiteral("photo.jpg"),
                             encode(picture(QSize(64, 32)), "jpeg", QImageIOHandler::TransformationRotate90));
  Await(copyQuonImageToClipboard(path));
  const QImage pasted = QGuiApplication::clipboard()->image();
  // A 64×32 picture turned 90 degrees becomes 32×64.
  EXPECT_EQ(pasted.size(), QSize(32, 64));
  // Turned clockwise, the left half of the top row is the top half of the right column.
  EXPECT_GT(qRed(pasted.pixel(29, 10)), 150);
  EXPECT_LT(qGreen(pasted.pixel(29, 10)), 80);
  EXPECT_GT(qGreen(pasted.pixel(29, 50)), 150);
}

TEST_F(CopyQuonImageToClipboardTest, FailuresReachTheCallerAndLeaveTheClipboard) {
  // A missing file and a directory both fail as unreadable, while readable text under a .png name
  // fails as not a picture.
  EXPECT_EQ(FailureOf(copyQuonImageToClipboard(folder_.filePath(QStringLiteral("gone.png")))),
            "The image file could not be read.");
  EXPECT_EQ(FailureOf(copyQuonImageToClipboard(folder_.path())), "The image file could not be read.");
  EXPECT_EQ(FailureOf(copyQuonImageToClipboard(write(QStringLiteral("notes.png"), "just some text"))),
            "The file does not hold a picture.");
  // After the three failures the marker text is still there.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("earlier text"));
}

}  // namespace
}  // namespace marrowvane
