/*
 * Reads the picture on the system clipboard as encoded bytes for pasting. readImage first returns
 * the bytes of the first listed encoded format that is offered and non-empty. Failing that, it
 * takes the clipboard's decoded image and encodes it as PNG on a worker thread, awaiting the
 * result so the GUI thread is not blocked. shared() hands out one instance, made on first use.
 */
#include "app/file/clipboard/clipboard_image_source.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoro/QCoroFuture>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QtConcurrent/QtConcurrentRun>

namespace marrowvane {

QCoro::Task<std::optional<QByteArray>> SystemClipboardImageSource::readImage() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
  if (!data) co_return std::nullopt;
  // Encoded forms first, in the order a pasted picture keeps the most.
  static const char* const encoded[] = {"image/png", "image/jpeg", "image/webp", "image/gif", "image/bmp"};
  for (const char* format : encoded) {
    const QString mime = QLatin1String(format);
    if (!data->hasFormat(mime)) continue;
    QByteArray bytes = data->data(mime);
    // A format that is offered with empty bytes is skipped, so the next format in the list is
    // tried.
    if (!bytes.isEmpty()) co_return bytes;
  }
  if (!data->hasImage()) co_return std::nullopt;
  const QImage image = qvariant_cast<QImage>(data->imageData());
  if (image.isNull()) co_return std::nullopt;
  // The lambda holds its own copy of the image, which it encodes on the worker thread.
  auto encode = [image] {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
  };
  QByteArray png = co_await QtConcurrent::run(encode);
  // Saving as PNG produced nothing: this is thrown, unlike a clipboard without a picture, which
  // gives nullopt.
  if (png.isEmpty()) throw std::runtime_error("the image could not be encoded");
  co_return png;
}

SystemClipboardImageSource& SystemClipboardImageSource::shared() {
  static SystemClipboardImageSource source;
  return source;
}

}  // namespace marrowvane
