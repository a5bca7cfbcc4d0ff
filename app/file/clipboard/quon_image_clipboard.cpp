#include "app/file/clipboard/quon_image_clipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoro/QCoroFuture>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QtConcurrent/QtConcurrentRun>

#include "app/file/editor/editor_images.h"

namespace marrowvane {

namespace {

struct DecodedImage {
  QByteArray bytes;
  QByteArray format;  // as the reader named it ("png", "jpeg", ...)
  QImage picture;
  bool read = false;
};

DecodedImage decodeFile(const QString& path) {
  DecodedImage decoded;
  const std::optional<QByteArray> bytes = editor_images::readFile(path);
  if (!bytes) return decoded;
  decoded.read = true;
  decoded.bytes = *bytes;
  QBuffer input(&decoded.bytes);
  if (!input.open(QIODevice::ReadOnly)) return decoded;
  QImageReader reader(&input);
  reader.setAutoTransform(true);
  decoded.format = reader.format();
  decoded.picture = reader.read();
  return decoded;
}

}  // namespace

QCoro::Task<> copyQuonImageToClipboard(QString path) {
  editor_images::prepareImageCodecs();
  auto decode = [path] { return decodeFile(path); };
  const DecodedImage decoded = co_await QtConcurrent::run(decode);
  if (!decoded.read) throw ImageClipboardError("The image file could not be read.");
  if (decoded.picture.isNull()) throw ImageClipboardError("The file does not hold a picture.");

  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) throw ImageClipboardError("The clipboard is not available.");
  auto* data = new QMimeData;
  // Offered in every image format on request, upright.
  data->setImageData(decoded.picture);
  // A PNG file as it is, so that pasting it needs no encoding; other formats may carry
  // an orientation that a paste would apply again.
  if (decoded.format == "png") data->setData(QStringLiteral("image/png"), decoded.bytes);
  clipboard->setMimeData(data, QClipboard::Clipboard);
  if (clipboard->mimeData(QClipboard::Clipboard) != data ||
      (!clipboard->ownsClipboard() && QGuiApplication::platformName() != QLatin1String("offscreen")))
    throw ImageClipboardError("The clipboard could not be taken over.");
}

}  // namespace marrowvane
