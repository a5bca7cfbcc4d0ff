/*
 * Drives one libmpv player for a video block. createPlayer makes and configures the handle, the
 * public calls become asynchronous libmpv commands and property sets, and drainEvents turns
 * libmpv's replies and property changes back into cached state and signals. libmpv's wakeup
 * callback only signals a WakeSource, which runs drainEvents later from the event loop. A seek's
 * completion is matched to its reply through a tag kept in seeks_. The handle is shared, so a
 * holder such as VideoOutput can keep libmpv alive after the player is gone.
 */
#include "app/file/media/video_player.h"

#include <mpv/client.h>

#include <QDebug>
#include <QPointer>
#include <clocale>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/file/media/media_block_rules.h"
#include "engine/wake_source.h"
#include "platform/media/mpv_restrictions.h"
#include "platform/media/playback_backend.h"

namespace marrowvane {

namespace {

// After the program's playback restrictions, what a video needs: the picture goes to
// our own output, paused at the start, waiting at the end.
const char* const kOptions[][2] = {
    {"vo", "libmpv"},
    {"hwdec", "no"},
    {"osd-level", "0"},
    {"osd-bar", "no"},
    {"idle", "yes"},
    {"pause", "yes"},
    {"keep-open", "yes"},
};

// Switches LC_NUMERIC to "C" only when it is something else; no other locale category is touched.
void useCNumericLocale() {
  const char* current = std::setlocale(LC_NUMERIC, nullptr);
  if (!current || std::strcmp(current, "C") != 0) std::setlocale(LC_NUMERIC, "C");
}

// Converts seconds into millionths of a second, rounded: 2.5 gives 2500000. NaN, infinities, zero
// and negative values all give zero.
TimeSpan fromSeconds(double seconds) {
  return std::isfinite(seconds) && seconds > 0 ? TimeSpan(std::llround(seconds * 1e6)) : TimeSpan::zero();
}

mpv_handle* createPlayer(const VideoPlayer::Options& options) {
  // libmpv refuses to start unless numbers are formatted the C way.
  useCNumericLocale();
  mpv_handle* mpv = mpv_create();
  if (!mpv) return nullptr;
  // The restrictions go in first, then kOptions in order; the && stops at the first failure, and
  // any failure before mpv_initialize destroys the handle and yields null.
  bool ok = platform::media::ApplyPlaybackRestrictions(mpv);
  for (const auto& [name, value] : kOptions) ok = ok && mpv_set_option_string(mpv, name, value) >= 0;
  if (ok && !options.audioOutput.isEmpty())
    ok = mpv_set_option_string(mpv, "ao", options.audioOutput.toUtf8().constData()) >= 0;
  if (!ok || mpv_initialize(mpv) < 0) {
    mpv_terminate_destroy(mpv);
    return nullptr;
  }
  // All are observed with reply_userdata 0; drainEvents tells them apart by name.
  mpv_observe_property(mpv, 0, "time-pos", MPV_FORMAT_DOUBLE);
  mpv_observe_property(mpv, 0, "duration", MPV_FORMAT_DOUBLE);
  mpv_observe_property(mpv, 0, "pause", MPV_FORMAT_FLAG);
  mpv_observe_property(mpv, 0, "idle-active", MPV_FORMAT_FLAG);
  mpv_observe_property(mpv, 0, "eof-reached", MPV_FORMAT_FLAG);
  return mpv;
}

}  // namespace

VideoPlayer::VideoPlayer(Options options, QObject* parent) : QObject(parent) {
  mpv_handle* mpv = createPlayer(options);
  if (!mpv) {
    qDebug() << "Marrowvane: the video player could not start";
    return;
  }
  // libmpv's shutdown waits for its threads: never on the GUI thread.
  handle_ = std::shared_ptr<mpv_handle>(mpv, [](mpv_handle* h) {
    platform::media::detail::Reap([h] { mpv_terminate_destroy(h); });
  });
  wake_ = std::make_unique<WakeSource>([this] { drainEvents(); });
  mpv_set_wakeup_callback(
      mpv, [](void* wake) { static_cast<WakeSource*>(wake)->Signal(); }, wake_.get());
}

VideoPlayer::~VideoPlayer() {
  if (!handle_) return;
  // Once this returns libmpv calls the wake source no more (it holds its lock for it).
  mpv_set_wakeup_callback(handle_.get(), nullptr, nullptr);
  // Dropped only after the callback is cleared, so libmpv cannot signal a freed WakeSource.
  wake_.reset();
  command({"stop"});
}

void VideoPlayer::command(std::initializer_list<const char*> arguments, uint64_t tag) {
  if (!handle_) return;
  // libmpv takes a null-terminated argument array; the tag comes back as reply_userdata in the
  // command's reply.
  std::vector<const char*> args(arguments);
  args.push_back(nullptr);
  mpv_command_async(handle_.get(), tag, args.data());
}

void VideoPlayer::open(const QString& path) {
  // Each argument travels on its own, never inside a command string.
  const QByteArray address = media_block::fileAddress(path).toUtf8();
  command({"loadfile", address.constData(), "replace"});
}

void VideoPlayer::play() {
  if (!handle_) return;
  // At the end, play starts the file again.
  if (atEnd_) seek(TimeSpan::zero());
  int flag = 0;
  mpv_set_property_async(handle_.get(), 0, "pause", MPV_FORMAT_FLAG, &flag);
}

void VideoPlayer::pause() {
  if (!handle_) return;
  int flag = 1;
  mpv_set_property_async(handle_.get(), 0, "pause", MPV_FORMAT_FLAG, &flag);
}

void VideoPlayer::seek(TimeSpan position, std::function<void()> done) {
  if (!handle_) return;
  // Tags start at 1 and only grow, so the tag 0 of untagged commands never matches a stored
  // completion.
  const uint64_t tag = nextTag_++;
  if (done) seeks_[tag] = std::move(done);
  // Six decimals: a position of 1500000 gives "1.500000".
  const std::string seconds = QString::number(static_cast<double>(position.count()) / 1e6, 'f', 6).toStdString();
  command({"seek", seconds.c_str(), "absolute+exact"}, tag);
}

VideoPlayer::DropCounts VideoPlayer::dropCounts() const {
  DropCounts counts;
  if (!handle_) return counts;
  mpv_get_property(handle_.get(), "frame-drop-count", MPV_FORMAT_INT64, &counts.output);
  mpv_get_property(handle_.get(), "decoder-frame-drop-count", MPV_FORMAT_INT64, &counts.decoder);
  return counts;
}

void VideoPlayer::drainEvents() {
  if (!handle_) return;
  bool stateSeen = false;
  for (;;) {
    // A zero timeout returns at once; the loop empties libmpv's queue and stops at the first
    // MPV_EVENT_NONE.
    mpv_event* event = mpv_wait_event(handle_.get(), 0);
    if (event->event_id == MPV_EVENT_NONE) break;
    switch (event->event_id) {
      case MPV_EVENT_COMMAND_REPLY:
        if (auto it = seeks_.find(event->reply_userdata); it != seeks_.end()) {
          // Moved out and erased before running, so a completion that starts another seek cannot
          // disturb this entry; if it destroyed the player, the QPointer turns null and the loop
          // stops without touching members.
          auto done = std::move(it->second);
          seeks_.erase(it);
          QPointer<VideoPlayer> self(this);
          done();
          if (!self) return;
        }
        break;
      case MPV_EVENT_END_FILE:
        // Only an end caused by an error is reported; every other reason stays silent.
        if (static_cast<mpv_event_end_file*>(event->data)->reason == MPV_END_FILE_REASON_ERROR) emit failed();
        break;
      case MPV_EVENT_PROPERTY_CHANGE: {
        const auto* property = static_cast<mpv_event_property*>(event->data);
        const std::string_view name = property->name;
        const bool isDouble = property->format == MPV_FORMAT_DOUBLE;
        const bool isFlag = property->format == MPV_FORMAT_FLAG;
        if (name == "time-pos") {
          // A time-pos that arrives in any format but a double becomes zero.
          const TimeSpan position = isDouble ? fromSeconds(*static_cast<double*>(property->data)) : TimeSpan::zero();
          if (position != position_) {
            position_ = position;
            emit positionChanged(position_);
          }
        } else if (name == "duration") {
          const TimeSpan duration = isDouble ? fromSeconds(*static_cast<double*>(property->data)) : TimeSpan::zero();
          if (duration != duration_) {
            duration_ = duration;
            emit durationChanged(duration_);
          }
        } else if (name == "pause" && isFlag) {
          paused_ = *static_cast<int*>(property->data) != 0;
          stateSeen = true;
        } else if (name == "idle-active" && isFlag) {
          idleActive_ = *static_cast<int*>(property->data) != 0;
          stateSeen = true;
        } else if (name == "eof-reached") {
          // Anything but a true flag counts as not at the end.
          atEnd_ = isFlag && *static_cast<int*>(property->data) != 0;
        }
        break;
      }
      default:
        break;
    }
  }
  // playing is recomputed only when pause or idle-active came in this batch: paused_ false and
  // idleActive_ false give true, and the signal fires only on a change.
  if (!stateSeen) return;
  const bool playing = !paused_ && !idleActive_;
  if (playing != playing_) {
    playing_ = playing;
    emit playingChanged(playing_);
  }
}

}  // namespace marrowvane
