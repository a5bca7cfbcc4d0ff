#pragma once

#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/media_player.h"

namespace marrowvane::test {

namespace media = marrowvane::platform::media;

inline media::TimeSpan Ms(int64_t ms) {
  return std::chrono::duration_cast<media::TimeSpan>(std::chrono::milliseconds(ms));
}

// Writes a mono 16-bit sine wave of |seconds| as a WAV file.
void WriteSineWave(const QString& path, double seconds);
// The file address of |path|, percent-encoded.
std::u16string FileAddress(const QString& path);
media::MediaPlaybackItem ItemFor(const std::u16string& address);

// Collects the events of one player and its list, in arrival order, with their threads.
// An item shows as its index in |items|.
class EventLog {
 public:
  EventLog(const media::MediaPlayer& player, const media::MediaPlaybackList& list,
           const std::vector<media::MediaPlaybackItem>& items);

  void Add(const std::string& event);
  std::vector<std::string> Events() const;
  // Only the events whose text starts with one of |prefixes|.
  std::vector<std::string> Only(std::initializer_list<const char*> prefixes) const;
  bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  bool WaitForEvent(const std::string& event, size_t count = 1,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  std::set<std::thread::id> Threads() const;

 private:
  std::string IndexOf(const media::MediaPlaybackItem& item) const;

  std::vector<media::MediaPlaybackItem> items_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> events_;
  std::set<std::thread::id> threads_;
};

}  // namespace marrowvane::test
