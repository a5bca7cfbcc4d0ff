#include "platform/clipboard/clipboard_file_list.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSysInfo>
#include <QUrl>

namespace marrowvane::platform {

namespace {

// The local path a "file:" URI names, or an empty text when it names no file here.
QString LocalPathOf(const QByteArray& uri) {
  const QUrl url = QUrl::fromEncoded(uri, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("file")) return {};
  const QString host = url.host();
  if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0 &&
      host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) != 0)
    return {};
  const QString path = url.path(QUrl::FullyDecoded);
  return path.startsWith(QLatin1Char('/')) ? path : QString();
}

QByteArray EncodedFileUri(const QString& absolutePath) { return QUrl::fromLocalFile(absolutePath).toEncoded(); }

}  // namespace

QStringList ParseUriList(const QByteArray& body) {
  QStringList entries;
  for (const QByteArray& line : body.split('\n')) {
    const QByteArray uri = line.trimmed();
    if (uri.isEmpty() || uri.startsWith('#')) continue;
    entries.append(LocalPathOf(uri));
  }
  return entries;
}

QByteArray UriListOf(const QString& absolutePath) { return EncodedFileUri(absolutePath) + "\r\n"; }

QByteArray GnomeCopiedFilesOf(const QString& absolutePath) { return "copy\n" + EncodedFileUri(absolutePath); }

QStringList ReadClipboardFileList() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
  if (!data || !data->hasFormat(QLatin1String(kUriListFormat))) return {};
  return ParseUriList(data->data(QLatin1String(kUriListFormat)));
}

bool WriteClipboardFile(const QString& absolutePath) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return false;
  // Set as raw formats: QMimeData::setUrls would offer the URI as plain text as well.
  auto* data = new QMimeData;
  data->setData(QLatin1String(kUriListFormat), UriListOf(absolutePath));
  data->setData(QLatin1String(kGnomeCopiedFilesFormat), GnomeCopiedFilesOf(absolutePath));
  clipboard->setMimeData(data, QClipboard::Clipboard);  // the clipboard owns it from here
  if (clipboard->mimeData(QClipboard::Clipboard) != data) return false;
  // Without a display server there is no owner to become.
  return clipboard->ownsClipboard() || QGuiApplication::platformName() == QLatin1String("offscreen");
}

}  // namespace marrowvane::platform
