/*
 * Provides the window-free helpers behind the audio and video blocks: time formatting, display
 * names, the slider mapping, position clamping, and the check that picks which stored video file
 * may be opened. Times arrive as microsecond spans and are cut to whole seconds or milliseconds as
 * each use needs.
 */
#include "app/file/media/media_block_rules.h"

#include "app/file/media/media_store.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <limits>

namespace marrowvane::media_block {

namespace {

// Truncates toward zero and floors negative spans at 0, so -1.5 s formats as 0:00.
qint64 wholeSeconds(TimeSpan span) { return std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(span).count()); }

QString twoDigits(qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

}  // namespace

QString formatAudioDuration(TimeSpan span) {
  const qint64 seconds = wholeSeconds(span);
  // Minutes are not wrapped into hours: 3725 s gives 62:05.
  return QString::number(seconds / 60) + QLatin1Char(':') + twoDigits(seconds % 60);
}

QString formatVideoDuration(TimeSpan span) {
  const qint64 seconds = wholeSeconds(span);
  const qint64 hours = seconds / 3600;
  const QString minutesAndSeconds = twoDigits(seconds / 60 % 60) + QLatin1Char(':') + twoDigits(seconds % 60);
  return hours == 0 ? minutesAndSeconds : twoDigits(hours) + QLatin1Char(':') + minutesAndSeconds;
}

QString displayName(const QString& path) {
  // Stored paths may come from a Windows installation: either separator ends a folder.
  QString name = MediaStore::baseName(path);
  // quon_12_Song.mp3 shows as Song.mp3; a name that is only the prefix, such as quon_7_, is left
  // empty and shows as Audio.
  static const QRegularExpression storedPrefix(QStringLiteral("^quon_[0-9]+_"));
  name.remove(storedPrefix);
  return name.isEmpty() ? QStringLiteral("Audio") : name;
}

SliderSpan sliderSpan(TimeSpan position, TimeSpan duration) {
  using std::chrono::milliseconds;
  constexpr qint64 largest = std::numeric_limits<int>::max();
  const qint64 durationMs = std::chrono::duration_cast<milliseconds>(duration).count();
  const qint64 positionMs = std::chrono::duration_cast<milliseconds>(position).count();
  SliderSpan span;
  // The maximum is at least 1, so the range is never empty, and at most the int limit in
  // milliseconds, about 24.8 days.
  span.maximum = static_cast<int>(std::clamp<qint64>(durationMs, 1, largest));
  // The value is clamped into 0..maximum: a 5 s position with an unknown duration gives value 1 on
  // a range of 0..1.
  span.value = static_cast<int>(std::clamp<qint64>(positionMs, 0, span.maximum));
  span.enabled = duration > TimeSpan::zero();
  return span;
}

TimeSpan sliderPosition(int milliseconds) { return std::chrono::milliseconds(std::max(0, milliseconds)); }

TimeSpan shownAudioPosition(std::optional<TimeSpan> position, std::optional<TimeSpan> duration) {
  const TimeSpan shownDuration = duration.value_or(TimeSpan::zero());
  const TimeSpan shown = position.value_or(TimeSpan::zero());
  // An unknown or zero duration leaves the position unclamped.
  return shownDuration > TimeSpan::zero() && shown > shownDuration ? shownDuration : shown;
}

TimeSpan relativeSeekTarget(TimeSpan position, TimeSpan duration, int seconds) {
  TimeSpan target = position + std::chrono::seconds(seconds);
  if (target < TimeSpan::zero()) target = TimeSpan::zero();
  // With no known duration only the lower bound applies: 5 s minus 10 s gives 0.
  if (duration > TimeSpan::zero() && target > duration) target = duration;
  return target;
}

QString storedVideoFile(const QString& path, const QString& videoFolder) {
  // Relative paths are refused, so the result does not depend on the working directory.
  if (path.isEmpty() || videoFolder.isEmpty() || !QDir::isAbsolutePath(path)) return {};
  // Canonical paths resolve links and dot segments, and come out empty for paths that do not
  // exist.
  const QString folder = QFileInfo(videoFolder).canonicalFilePath();
  const QFileInfo file(QFileInfo(path).canonicalFilePath());
  if (folder.isEmpty() || file.filePath().isEmpty() || !file.isFile()) return {};
  // The trailing separator keeps a sibling such as quon_videos_old from passing as inside
  // quon_videos.
  if (!file.filePath().startsWith(folder + QLatin1Char('/'))) return {};
  return file.filePath();
}

// Makes a default media store only to read its video folder path.
QString defaultVideoFolder() { return MediaStore().folderPath(MediaKind::Video); }

QString fileAddress(const QString& path) { return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded); }

}  // namespace marrowvane::media_block
