/*
 * Turns a Uri into a source state the engine can open. File addresses become an absolute local
 * path and set isFile, http and https addresses keep their encoded form without the fragment, and
 * any other scheme raises UnsupportedAddress. The name is drawn before any check, so a refused
 * address still uses one up.
 */
#include "platform/media/media_source.h"

#include <QByteArray>

#include "platform/media/playback_state.h"

namespace marrowvane::platform::media {

namespace {

[[noreturn]] void Refuse(const char* why) { throw PlatformError(MediaErrorCode::UnsupportedAddress, why); }

}  // namespace

MediaSource MediaSource::CreateFromUri(const Uri& uri) {
  auto engine = CurrentMediaEngine();
  auto state = std::make_shared<detail::SourceState>(detail::SourceState{engine, engine->NextName("source"), uri, false, {}});
  const QUrl& url = uri.Url();
  // Lowered so FILE: and file: match alike.
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("file")) {
    // A file address becomes a path here, so the engine never parses it as an address.
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
      Refuse("A file address must name a file on this computer.");
    if (url.hasQuery() || url.hasFragment()) Refuse("A file address cannot have a query or a fragment.");
    // Decoded to raw bytes: /My%20Song.mp3 gives "/My Song.mp3". A %00 decodes to a NUL byte and
    // is refused below.
    const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toUtf8());
    if (!path.startsWith('/') || path.contains('\0')) Refuse("A file address must hold an absolute path.");
    state->isFile = true;
    state->location = path.toStdString();
  } else if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
    if (url.host().isEmpty()) Refuse("A web address must name a host.");
    // The query stays, and only the fragment is removed.
    state->location = url.toEncoded(QUrl::RemoveFragment).toStdString();
  } else {
    Refuse("");
  }
  if (engine->Records())
    engine->Record(state->name + " = MediaSource.CreateFromUri(" + QString::fromStdU16String(uri.RawUri()).toStdString() + ")");
  return MediaSource(std::move(state));
}

}  // namespace marrowvane::platform::media
