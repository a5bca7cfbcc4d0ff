/*
 * Reads clipboard content for a transfer and puts received content back on the clipboard.
 * SystemTransferClipboard connects the abstract TransferClipboard to a shared clipboard file
 * service client, an image source and QGuiApplication's clipboard. readClipboardForTransfer tries
 * three sources in order: the service's typed entry, then the image clipboard, then plain text. It
 * returns the first one that gives content. Its failed flag is set only when a file the service
 * named exists but cannot be read.
 */
#include "app/exchange/transfer/transfer_clipboard.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <stdexcept>

#include "app/core/store/background.h"
#include "app/file/clipboard/clipboard_image_source.h"
#include "app/file/clipboard/quon_image_clipboard.h"

namespace marrowvane {

namespace transfer_clipboard_internal {

// The clipboard service's entry |key| when it is a string; empty otherwise.
QString clipboardStringEntry(const QuonClipboard::Content& content, const char* key) {
  // A missing key and a value that is not a string both give an empty string, so callers treat
  // "absent" and "not text" alike.
  const auto found = content.find(QLatin1String(key));
  if (found == content.end()) return {};
  if (const auto* text = found->Get<std::string>()) return QString::fromStdString(*text);
  return {};
}

// A file the clipboard file service named: its bytes, or none when it is missing or
// empty. A file that is there but cannot be read throws.
std::optional<QByteArray> namedFileBytes(const QString& path) {
  // A missing path or an empty file gives none rather than throwing, so the caller falls through
  // to the image clipboard. Only an existing file that cannot be read throws.
  if (path.isEmpty() || !QFileInfo::exists(path)) return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("unreadable");
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) throw std::runtime_error("unreadable");
  if (bytes.isEmpty()) return std::nullopt;
  return bytes;
}

QClipboard& systemClipboard() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) throw std::runtime_error("The clipboard is not available.");
  return *clipboard;
}

}  // namespace transfer_clipboard_internal

using namespace transfer_clipboard_internal;

SystemTransferClipboard::SystemTransferClipboard(BinaryMessenger* messenger, ClipboardImageSource* images)
    : service_(std::make_shared<QuonClipboard>(messenger)),
      images_(images ? *images : SystemClipboardImageSource::shared()) {}

QCoro::Task<QuonClipboard::Content> SystemTransferClipboard::serviceContent() {
  // The client stays alive for the call even if this object goes.
  std::shared_ptr<QuonClipboard> service = service_;
  co_return co_await service->getContent();
}

QCoro::Task<std::optional<QByteArray>> SystemTransferClipboard::image() { return images_.readImage(); }

QString SystemTransferClipboard::text() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // Unlike putText, a missing clipboard reads as empty text instead of throwing, so the last
  // fallback simply finds nothing.
  return clipboard ? clipboard->text() : QString();
}

QCoro::Task<> SystemTransferClipboard::putText(QString text) {
  QClipboard& clipboard = systemClipboard();
  clipboard.setText(text, QClipboard::Clipboard);
  co_return;
}

QCoro::Task<> SystemTransferClipboard::putImageFile(QString path) { return copyQuonImageToClipboard(std::move(path)); }

QCoro::Task<> SystemTransferClipboard::putFile(QString path) {
  // As in serviceContent, the local shared_ptr keeps the client alive while the copy is awaited.
  std::shared_ptr<QuonClipboard> service = service_;
  co_await service->copyFile(std::move(path));
}

QCoro::Task<ClipboardRead> readClipboardForTransfer(TransferClipboard& clipboard) {
  ClipboardRead read;
  // 1. The clipboard file service; any failure of the channel goes on to the image.
  std::optional<QuonClipboard::Content> service;
  try {
    service = co_await clipboard.serviceContent();
  } catch (...) {
    // A failed or absent service is treated like an empty one, so the read goes on to the image
    // clipboard.
    service.reset();
  }
  if (service) {
    const QString type = clipboardStringEntry(*service, "type");
    // Any other "type" value, or none, skips straight to the image clipboard.
    if (type == u"image" || type == u"file") {
      const QString path = clipboardStringEntry(*service, "path");
      std::optional<QByteArray> bytes;
      try {
        auto load = [path] { return namedFileBytes(path); };
        // The file is read on a background thread. If it throws, the named file exists but is
        // unreadable, so the read stops with failed set and no later source is tried.
        bytes = co_await runInBackground(std::move(load));
      } catch (...) {
        read.failed = true;
        co_return read;
      }
      // A missing or empty named file leaves bytes as none and falls through to the image
      // clipboard.
      if (bytes) {
        ClipboardContent content;
        content.bytes = std::move(*bytes);
        if (type == u"image") {
          content.kind = ClipboardContent::Kind::Image;
          content.extension = clipboard_transfer::imageExtensionOfPath(path);
        } else {
          content.kind = ClipboardContent::Kind::File;
          content.fileName = clipboard_transfer::bareFileName(path, QStringLiteral("Clipboard File"));
        }
        read.content = std::move(content);
        co_return read;
      }
    } else if (type == u"text") {
      const QString text = clipboardStringEntry(*service, "text");
      // Empty service text is not sent; the image and system text are tried instead.
      if (!text.isEmpty()) {
        read.content = ClipboardContent{ClipboardContent::Kind::Text, {}, {}, {}, text};
        co_return read;
      }
    }
  }
  // 2. The image clipboard, as PNG.
  std::optional<QByteArray> image;
  try {
    image = co_await clipboard.image();
  } catch (...) {
    image.reset();
  }
  // An empty byte array counts the same as no image.
  if (image && !image->isEmpty()) {
    read.content = ClipboardContent{ClipboardContent::Kind::Image, std::move(*image), QStringLiteral(".png"), {}, {}};
    co_return read;
  }
  // 3. The system clipboard's text.
  const QString text = clipboard.text();
  if (!text.isEmpty()) read.content = ClipboardContent{ClipboardContent::Kind::Text, {}, {}, {}, text};
  co_return read;
}

}  // namespace marrowvane
