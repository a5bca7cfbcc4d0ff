/*
 * Public wrappers over one shared PlayerState, which the player, its command manager and its
 * playback session all hold. Each call takes the layer-wide mutex, then reads a field or forwards
 * to a PlayerState method; the setters defined here check for a closed player before they log and
 * store. Close differs: it takes the backend out under the lock and closes it after releasing the
 * lock.
 */
#include "platform/media/media_player.h"

#include "platform/media/playback_state.h"

namespace marrowvane::platform::media {

using detail::LayerMutex;

// The state is made with the engine current now and keeps it; its name tags the log lines.
MediaPlayer::MediaPlayer() : state_(detail::PlayerState::Create(CurrentMediaEngine())) {
  if (state_->engine->Records()) state_->engine->Record(state_->name + " = MediaPlayer()");
  state_->engine->Created(*this);
}

// The manager shares this player's state, so its switch is part of the player.
MediaPlaybackCommandManager MediaPlayer::CommandManager() const { return MediaPlaybackCommandManager(state_); }

MediaPlaybackSession MediaPlayer::PlaybackSession() const { return MediaPlaybackSession(state_); }

bool MediaPlaybackCommandManager::IsEnabled() const {
  std::lock_guard lock(LayerMutex());
  return state_->commandManagerEnabled;
}

// The getter has no closed check, so reading still works after Close, while setting throws.
void MediaPlaybackCommandManager::IsEnabled(bool value) {
  std::lock_guard lock(LayerMutex());
  state_->ThrowIfClosed();
  state_->Record(std::string("CommandManager.IsEnabled(") + (value ? "true" : "false") + ")");
  state_->commandManagerEnabled = value;
}

bool MediaPlayer::AutoPlay() const {
  std::lock_guard lock(LayerMutex());
  return state_->autoPlay;
}

void MediaPlayer::AutoPlay(bool value) {
  std::lock_guard lock(LayerMutex());
  state_->ThrowIfClosed();
  state_->Record(std::string("AutoPlay(") + (value ? "true" : "false") + ")");
  state_->autoPlay = value;
}

double MediaPlayer::Volume() const {
  std::lock_guard lock(LayerMutex());
  return state_->volume;
}

void MediaPlayer::Volume(double value) {
  std::lock_guard lock(LayerMutex());
  state_->SetVolume(value);
}

bool MediaPlayer::IsLoopingEnabled() const {
  std::lock_guard lock(LayerMutex());
  return state_->looping;
}

void MediaPlayer::IsLoopingEnabled(bool value) {
  std::lock_guard lock(LayerMutex());
  state_->SetLooping(value);
}

MediaPlaybackList MediaPlayer::Source() const {
  std::lock_guard lock(LayerMutex());
  return MediaPlaybackList(state_->source);
}

void MediaPlayer::Source(const MediaPlaybackList& list) {
  std::lock_guard lock(LayerMutex());
  // A null list passes a null state.
  state_->SetSource(list.State());
}

void MediaPlayer::Play() {
  std::lock_guard lock(LayerMutex());
  state_->Play();
}

void MediaPlayer::Pause() {
  std::lock_guard lock(LayerMutex());
  state_->Pause();
}

// The backend is closed after the lock is released, so engine threads that take the layer mutex
// while it shuts down are not blocked by this call. When BeginClose hands over nothing, nothing
// more is done.
void MediaPlayer::Close() {
  std::unique_ptr<detail::PlaybackBackend> closing;
  {
    std::lock_guard lock(LayerMutex());
    closing = state_->BeginClose();
  }
  if (closing) closing->Close();
}

EventToken MediaPlayer::MediaOpened(Handler handler) const {
  std::lock_guard lock(LayerMutex());
  return state_->mediaOpened.Add(std::move(handler));
}
void MediaPlayer::MediaOpened(EventToken token) const {
  std::lock_guard lock(LayerMutex());
  state_->mediaOpened.Remove(token);
}
EventToken MediaPlayer::MediaEnded(Handler handler) const {
  std::lock_guard lock(LayerMutex());
  return state_->mediaEnded.Add(std::move(handler));
}
void MediaPlayer::MediaEnded(EventToken token) const {
  std::lock_guard lock(LayerMutex());
  state_->mediaEnded.Remove(token);
}
EventToken MediaPlayer::MediaFailed(FailedHandler handler) const {
  std::lock_guard lock(LayerMutex());
  return state_->mediaFailed.Add(std::move(handler));
}
void MediaPlayer::MediaFailed(EventToken token) const {
  std::lock_guard lock(LayerMutex());
  state_->mediaFailed.Remove(token);
}

MediaPlaybackState MediaPlaybackSession::PlaybackState() const {
  std::lock_guard lock(LayerMutex());
  return state_->state;
}

TimeSpan MediaPlaybackSession::Position() const {
  std::lock_guard lock(LayerMutex());
  // Computed by CurrentPosition rather than read from a stored field.
  return state_->CurrentPosition();
}

void MediaPlaybackSession::Position(TimeSpan value) {
  std::lock_guard lock(LayerMutex());
  state_->Seek(value);
}

TimeSpan MediaPlaybackSession::NaturalDuration() const {
  std::lock_guard lock(LayerMutex());
  return state_->duration;
}

double MediaPlaybackSession::PlaybackRate() const {
  std::lock_guard lock(LayerMutex());
  return state_->rate;
}

void MediaPlaybackSession::PlaybackRate(double value) {
  std::lock_guard lock(LayerMutex());
  state_->SetRate(value);
}

double MediaPlaybackSession::BufferingProgress() const {
  std::lock_guard lock(LayerMutex());
  return state_->bufferingProgress;
}

double MediaPlaybackSession::DownloadProgress() const {
  std::lock_guard lock(LayerMutex());
  return state_->downloadProgress;
}

// Defines the add and remove pair for each session event, tying the public name to a member of
// PlayerState; for example, PlaybackStateChanged adds to and removes from stateChanged.
#define MARROWVANE_SESSION_EVENT(Name, member)                        \
  EventToken MediaPlaybackSession::Name(Handler handler) const {            \
    std::lock_guard lock(LayerMutex());                               \
    return state_->member.Add(std::move(handler));                    \
  }                                                                   \
  void MediaPlaybackSession::Name(EventToken token) const {                 \
    std::lock_guard lock(LayerMutex());                               \
    state_->member.Remove(token);                                     \
  }

MARROWVANE_SESSION_EVENT(PlaybackStateChanged, stateChanged)
MARROWVANE_SESSION_EVENT(NaturalDurationChanged, durationChanged)
MARROWVANE_SESSION_EVENT(BufferingProgressChanged, bufferingChanged)
MARROWVANE_SESSION_EVENT(DownloadProgressChanged, downloadChanged)
MARROWVANE_SESSION_EVENT(SeekCompleted, seekCompleted)

#undef MARROWVANE_SESSION_EVENT

}  // namespace marrowvane::platform::media
