#include "media_fixture.h"

#include <QFile>
#include <QUrl>
#include <QtEndian>
#include <algorithm>
#include <cmath>

#include "platform/media/uri.h"

namespace marrowvane::test {

void WriteSineWave(const QString& path, double seconds) {
  const int rate = 8000;
  const auto samples = static_cast<uint32_t>(seconds * rate);
  QByteArray data;
  auto put32 = [&data](uint32_t v) {
    char b[4];
    qToLittleEndian(v, b);
    data.append(b, 4);
  };
  auto put16 = [&data](uint16_t v) {
    char b[2];
    qToLittleEndian(v, b);
    data.append(b, 2);
  };
  data.append("RIFF");
  put32(36 + samples * 2);
  data.append("WAVEfmt ");
  put32(16);
  put16(1);  // PCM
  put16(1);  // mono
  put32(rate);
  put32(rate * 2);
  put16(2);
  put16(16);
  data.append("data");
  put32(samples * 2);
  for (uint32_t i = 0; i < samples; ++i)
    put16(static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * i / rate))));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) std::abort();
}

std::u16string FileAddress(const QString& path) {
  return QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded()).toStdU16String();
}

media::MediaPlaybackItem ItemFor(const std::u16string& address) {
  return media::MediaPlaybackItem(media::MediaSource::CreateFromUri(media::Uri(address)));
}

EventLog::EventLog(const media::MediaPlayer& player, const media::MediaPlaybackList& list,
                   const std::vector<media::MediaPlaybackItem>& items)
    : items_(items) {
  player.MediaOpened([this](const media::MediaPlayer&) { Add("opened"); });
  player.MediaEnded([this](const media::MediaPlayer&) { Add("ended"); });
  player.MediaFailed([this](const media::MediaPlayer&, const media::MediaPlayerFailedEventArgs& args) {
    Add("failed " + std::to_string(args.ExtendedErrorCode()));
  });
  auto session = player.PlaybackSession();
  session.PlaybackStateChanged([this](const media::MediaPlaybackSession& s) {
    Add("state " + std::to_string(static_cast<int>(s.PlaybackState())));
  });
  session.NaturalDurationChanged([this](const media::MediaPlaybackSession&) { Add("duration"); });
  session.SeekCompleted([this](const media::MediaPlaybackSession&) { Add("seeked"); });
  list.CurrentItemChanged([this](const media::MediaPlaybackList&,
                                 const media::CurrentMediaPlaybackItemChangedEventArgs& args) {
    Add("current " + IndexOf(args.NewItem()) + " " + std::to_string(static_cast<int>(args.Reason())));
  });
  list.ItemFailed([this](const media::MediaPlaybackList&, const media::MediaPlaybackItemFailedEventArgs& args) {
    Add("item failed " + IndexOf(args.Item()) + " " + std::to_string(args.Error().ExtendedError()));
  });
}

std::string EventLog::IndexOf(const media::MediaPlaybackItem& item) const {
  if (!item) return "none";
  auto at = std::find(items_.begin(), items_.end(), item);
  return at == items_.end() ? "?" : std::to_string(at - items_.begin());
}

void EventLog::Add(const std::string& event) {
  std::lock_guard lock(mutex_);
  events_.push_back(event);
  threads_.insert(std::this_thread::get_id());
  changed_.notify_all();
}

std::vector<std::string> EventLog::Events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> EventLog::Only(std::initializer_list<const char*> prefixes) const {
  std::vector<std::string> kept;
  for (const auto& event : Events())
    for (const char* prefix : prefixes)
      if (event.rfind(prefix, 0) == 0) {
        kept.push_back(event);
        break;
      }
  return kept;
}

bool EventLog::WaitFor(const std::function<bool(const std::vector<std::string>&)>& done,
                       std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return done(events_); });
}

bool EventLog::WaitForEvent(const std::string& event, size_t count, std::chrono::milliseconds timeout) const {
  return WaitFor([&](const std::vector<std::string>& events) {
    return static_cast<size_t>(std::count(events.begin(), events.end(), event)) >= count;
  }, timeout);
}

std::set<std::thread::id> EventLog::Threads() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

}  // namespace marrowvane::test
