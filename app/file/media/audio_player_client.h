#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/file/media/media_block_rules.h"
#include "engine/encodable_value.h"

namespace marrowvane {

class BinaryMessenger;
class EventStreamListener;
class MethodChannel;
struct MethodReply;

// A call of the audio channels that did not succeed: the library's error code
// ("1", "abort", "argument_error", "disposed", ...), "not_implemented" when nobody
// serves the channel, or "no_channel" without a messenger. what() is the message.
class AudioPlayerError : public std::runtime_error {
 public:
  AudioPlayerError(std::string code, const std::string& message) : std::runtime_error(message), code_(std::move(code)) {}
  const std::string& code() const { return code_; }

 private:
  std::string code_;
};

// One player of the program's audio library, driven over the audio channels: the
// global channel "com.tessmar.soundline.methods", the player's own method channel
// (that name, ".", the player's id) and its two event channels
// ("com.tessmar.soundline.events." and "com.tessmar.soundline.data." with the id).
//
// The native player is made lazily, by the first setFilePath ("init", then listening
// to both event channels, then "load"); a client that never loaded sends nothing at
// all. Destroying the client disposes it.
//
// GUI thread only. Awaited calls that are still out when the client is destroyed end
// with AudioPlayerError "disposed"; callers check their own lifetime after each await.
//
//   AudioPlayerClient player(home->messenger());
//   co_await player.setFilePath("/home/ada/Documents/quon_audio/quon_1_Song.mp3");
//   player.play();                        // answered only when playback stops
//   co_await player.seek(std::chrono::seconds(30));
class AudioPlayerClient : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kMethodsChannel = "com.tessmar.soundline.methods";
  static constexpr const char* kEventsChannelPrefix = "com.tessmar.soundline.events.";
  static constexpr const char* kDataChannelPrefix = "com.tessmar.soundline.data.";

  // The library's processing states, as its event maps number them.
  enum class ProcessingState { Idle = 0, Loading = 1, Buffering = 2, Ready = 3, Completed = 4 };
  struct PlayerState {
    bool playing = false;  // asked to play; stays true at the end of the file
    ProcessingState processingState = ProcessingState::Idle;
  };

  // |messenger| is the app's side of the channels; null makes every call fail with
  // "no_channel".
  explicit AudioPlayerClient(BinaryMessenger* messenger, QObject* parent = nullptr);
  ~AudioPlayerClient() override;

  // A random version-4 UUID, fixed for the client's life.
  const QString& id() const { return id_; }

  // The file that was loaded last; none before the first load succeeded.
  const std::optional<QString>& source() const { return source_; }
  // Makes the native player when there is none yet, and loads |path| as its one
  // source (a progressive item under a concatenating root). Ends when the file is
  // open; throws AudioPlayerError when it could not be.
  QCoro::Task<> setFilePath(QString path);

  // Starts playing. Not awaited: the library answers it only when playback stops.
  void play();
  QCoro::Task<> pause();
  QCoro::Task<> seek(TimeSpan position);
  // Releases the native player ("disposePlayer") when one was made; later calls fail
  // with "disposed". Runs by itself on destruction.
  void dispose();

  // Whether the player-state stream has delivered a value yet; playerState() holds the
  // current values either way.
  bool hasPlayerState() const { return hasState_; }
  PlayerState playerState() const { return state_; }
  // None until the library reports one.
  std::optional<TimeSpan> duration() const { return duration_; }
  // The reported position, carried forward by the clock while the file plays; none
  // before the first report.
  std::optional<TimeSpan> position() const;

  // How often position() moves while playing (a timer only runs then).
  static constexpr std::chrono::milliseconds kPositionTick{200};

 signals:
  void playerStateChanged();
  void durationChanged();
  void positionChanged();
  // A setFilePath ended, one way or the other (lets a second one wait for the first).
  void loadSettled();

 private:
  QCoro::Task<> ensurePlayer();
  QCoro::Task<EncodableValue> call(MethodChannel* channel, const char* method, EncodableValue arguments);
  void listen();
  void onEvent(const EncodableValue& event);
  void onData(const EncodableValue& data);
  void updateTicker();

  BinaryMessenger* messenger_;
  QString id_;
  std::unique_ptr<MethodChannel> methods_;
  std::unique_ptr<MethodChannel> player_;
  std::unique_ptr<EventStreamListener> events_;
  std::unique_ptr<EventStreamListener> data_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool initSent_ = false;
  bool initialized_ = false;
  bool loading_ = false;
  bool disposed_ = false;
  std::optional<QString> source_;

  bool hasState_ = false;
  PlayerState state_;
  std::optional<TimeSpan> duration_;
  std::optional<TimeSpan> reportedPosition_;
  qint64 reportedAtMs_ = 0;  // the report's "updateTime"
  double speed_ = 1.0;
  QTimer ticker_;
};

}  // namespace marrowvane
